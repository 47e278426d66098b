// KvoTovani::ChatsWidget: the main window's centre, one tab per open chat.
//
// Tabs follow the registry's chat signals: a joined chat opens a tab, a left
// chat closes it. Each tab's page owns one ChatWidgetData (object name
// "KvoTovani::ChatWidgetData") naming the connection and chat; a page
// without one is no chat tab. The page is an empty widget until the chat
// pane takes its place. The focused chat is published as the global
// selection (an open chat) and through chatFocusChanged().
//
// Owned by the main window (its central widget). GUI thread only; throws
// nothing.
#pragma once

#include "core/qtutils_throttled_signal.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QTabWidget>

namespace KvoTovani {

class ChatWidgetData : public QObject {
    Q_OBJECT

public:
    ChatWidgetData(int connection, const QString& chat);

    const int connection_id;
    const QString id;
};

class ChatsWidget : public QTabWidget {
    Q_OBJECT

public:
    explicit ChatsWidget(QWidget* parent = nullptr);

    // False when no chat tab is current; otherwise fills both.
    bool getFocusedChat(int& connection, QString& chat) const;
    // False when no tab is current; otherwise leaves its chat.
    bool tryLeaveCurrentChat();
    // The text typed in the current chat's input; empty without a chat tab.
    QString currentText() const;

    // Coalesces refresh requests; its output runs refresh().
    QtUtils::ThrottledSignal m_refresh{100, false};
    // "connection:chat" of the chat focused at the last refresh.
    QString m_last_focus;

signals:
    void chatFocusChanged();

public slots:
    void openChat(int connection, QString chat);
    void openChatNoFocus(int connection, QString chat);
    void focusChat(int connection, QString chat);
    void focusChatTab(int index);
    void closeChat(int connection, QString chat);
    void leaveCurrentChat();
    // Puts text into the current chat's input and focuses it; nothing
    // without a chat tab.
    void insertTextAndFocus(QString text);
    void refresh();
    // -2 first place, -1 one left, 1 one right, 2 last place.
    void moveCurrentTab(int how);

private:
    ChatWidgetData* dataAt(int index) const;
    int indexOf(int connection, const QString& chat) const;
    void findOrCreate(int connection, const QString& chat, bool focus);
};

}  // namespace KvoTovani
