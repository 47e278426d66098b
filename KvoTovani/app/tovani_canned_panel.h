// The canned responses panel: the widget of the main window's canned dock.
//
// CannedSwitcher holds one CannedWidget page per configured connection (a
// chooser above them only when there are several), follows the registry's
// changes (a page disabled while its connection is offline, dropped when the
// connection is removed) and switches to the connection of the chat that
// gets the focus. CannedWidget is one connection's page: a create button, a
// search line and a CannedTextView, which shows the responses matching the
// search grouped under their category paths, rebuilt from the connection's
// canned map on every search change, canned change and change of language.
//
// Each widget owns its children (Qt parents); a rebuild takes the old inner
// widget out of the scroll area and deletes it from the event loop, since a
// slot of one of its buttons may be running. GUI thread only; nothing
// throws.
#pragma once

#include "core/qtutils_throttled_signal.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class CannedTextView;

class CannedSwitcher : public QWidget {
    Q_OBJECT

public:
    explicit CannedSwitcher(QWidget* parent = nullptr);

public slots:
    void init();
    void refresh();
    void changeIndex();
    void chatFocusChanged();
    void retranslateUi();

private:
    QPointer<QLabel> m_label;
    QPointer<QComboBox> m_combo;
    QPointer<QStackedWidget> m_stack;
};

class CannedWidget : public QWidget {
    Q_OBJECT

public:
    CannedWidget(QWidget* parent, int connectionId);

    int connectionId() const { return m_connection_id; }

public slots:
    void refreshEnabled();
    void refreshSearch();
    void clearSearch();
    void setSearch(QString search);
    void create();
    void retranslateUi();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    // Passes typing on to the view at most once per 100 ms.
    QtUtils::ThrottledSignal m_throttle{100, false};
    int m_connection_id;
    QPointer<QLabel> m_searchLabel;
    QPointer<QLineEdit> m_search;
    QPointer<QPushButton> m_clear;
    QPointer<QToolButton> m_create;
    QPointer<CannedTextView> m_view;
};

class CannedTextView : public QScrollArea {
    Q_OBJECT

public:
    CannedTextView(CannedWidget* parent, int connectionId);

public slots:
    void setSearch(QString search);
    void rebuild();
    void retranslateUi();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    // One rebuild for all the changes of one pass of the event loop.
    void scheduleRebuild();

    int m_connection_id;
    QString m_search;
    bool m_rebuildScheduled = false;
};

}  // namespace KvoTovani
