// KvoTovani::ChatHover: the "Actions" button beside the chat line under the
// mouse in a text view, whose menu creates a canned response from that
// line's canned-response candidate: plainly, in a category or with a
// keyword of the hover's connection.
//
// The button sits 9 pixels right of the end of the line's last visual line,
// centred on it; it follows the mouse (not while a button is held) and,
// once the mouse left every line, hides at the first tick of a one-second
// timer that finds the mouse off the button. The candidate is frozen when
// the menu opens. The submenus are filled when the menu opens (and at once
// while it is open), not at every change of the responses: each entry is an
// action, and a set of thousands would otherwise be built again for every
// chat pane at every change. Submenus appear with their first entry and
// stay, empty or not. The line under the mouse is found from the blocks at
// its height, so a move costs the same in a long chat as in a short one.
//
// Ownership: a child of the view; the button (a child of the viewport) and
// the menu (no parent), built when first needed, are deleted later with it.
// The cursor position is read through a replaceable source (QCursor::pos by
// default). GUI thread only; nothing throws out of a slot or the event
// filter.
#pragma once

#include "app/tovani_chat_text_lookup.h"

#include "core/qtutils_throttled_signal.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QTextBlock>

#include <functional>

class QAction;
class QMenu;
class QTextEdit;
class QTimer;
class QToolButton;

namespace KvoTovani {

class ChatHover : public QObject {
    Q_OBJECT

public:
    // The mouse position in global coordinates.
    using CursorSource = std::function<QPoint()>;

    ChatHover(QTextEdit* view, int connection);
    ~ChatHover() override;

    void setCursorSource(CursorSource source);
    // The button and the menu, each built when first asked for: most panes
    // are never hovered. The button is null once the view is gone.
    QToolButton* button();
    QMenu* menu();

public slots:
    void retranslateUi();

private slots:
    void redraw();
    void showMenu();
    // The responses changed: the submenus are filled again when next shown.
    void rebuildMenu();
    void fillMenu();
    void cannedCreate();
    void cannedCreateWithCategory(QString category);
    void cannedCreateWithKeyword(QString keyword);
    void hideTimer();
    void onContentsChange(int position, int removed, int added);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sets the texts of the parts built so far.
    void showTexts();
    void set_rect(QRect rect);
    void set_rect_from_cursor(QPoint pos);
    // The block under a point of the viewport, as cursorForPosition finds it.
    QTextBlock blockAt(QPoint pos) const;
    // Clears or creates the submenu and fills it with one entry per text,
    // each calling create with its text.
    void fillSubmenu(QPointer<QMenu>& submenu, void (ChatHover::*create)(QString), const QStringList& texts,
                     const QString& title);

    int m_connection;
    QPointer<QMenu> m_menu;
    QPointer<QMenu> m_category_menu;
    QPointer<QMenu> m_keyword_menu;
    bool m_menuStale = true;
    QPointer<QTextEdit> m_view;
    QtUtils::ThrottledSignal m_hover{50, false};
    QRect m_rect;
    QPointer<QToolButton> m_button;
    QString m_hovered_candidate;
    QString m_menu_candidate;
    QPointer<QTimer> m_hide_timer;
    QPointer<QAction> m_create_action;
    CursorSource m_cursor;
    // Once a floating object arrived, the view's full lookup finds lines.
    bool m_hasFloats = false;
    mutable BlockHint m_blockHint;
};

}  // namespace KvoTovani
