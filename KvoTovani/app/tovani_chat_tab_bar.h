// KvoTovani::ChatTabBar: the bar of the chat tabs, which remembers the size
// of each look of a tab it has measured.
//
// QTabBar lays every tab out again whenever one tab's text or icon is set,
// asking the style for the size of each tab: with a thousand chats open, one
// visitor's new name made two thousand measurements. This bar answers
// tabSizeHint and minimumTabSizeHint from what QTabBar measured before for a
// tab that looks the same (text, with or without icon, enabled, current or
// not, first, last or neither, next to the current tab or not), so such a
// layout costs little per tab and comes out as before. The sizes are
// forgotten when the style, the font or the screen changes (QTabBar forgets
// its own text sizes then), when a layout finds the bar's icon size, shape,
// elide mode or document mode changed (a layout asks from the first tab on,
// and the settings are checked there), and when they grow well past the
// number of tabs. It assumes the tabs carry no buttons of their own and are
// all visible (the chat tabs are).
//
// Owned by its tab widget. GUI thread only; throws nothing but allocation.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtWidgets/QTabBar>

class QEvent;
class QWidget;

namespace KvoTovani {

class ChatTabBar : public QTabBar {
    Q_OBJECT

public:
    explicit ChatTabBar(QWidget* parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    bool event(QEvent* event) override;

private:
    // What a tab's size may depend on besides the bar's settings.
    struct Look {
        QString text;
        int state = 0;
        friend bool operator==(const Look& a, const Look& b) { return a.state == b.state && a.text == b.text; }
        friend size_t qHash(const Look& look, size_t seed) { return qHashMulti(seed, look.text, look.state); }
    };
    // The bar's settings the sizes were measured with.
    struct Settings {
        QSize iconSize;
        int shape = 0;
        int elideMode = 0;
        bool documentMode = false;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    Look lookOf(int index, int measure) const;
    Settings settings() const;
    // The size of the tab's look (`measure` 0, or the flag of the minimum
    // size), from `measured` when not known.
    template <typename Measure>
    QSize sizeOf(int index, int measure, Measure measured) const;

    mutable QHash<Look, QSize> m_sizes;
    mutable Settings m_measuredWith;
};

}  // namespace KvoTovani
