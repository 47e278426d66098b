// KvoTovani::ChatsWidget: the main window's centre, one tab per open chat.
//
// Tabs follow the registry's chat signals: a joined chat opens a tab (in
// the background or focused), a chat joined again is focused, a left chat
// closes its tab. One turn of the event loop builds at most panesPerTurn
// panes: the joins beyond wait, in order, for the next turns, so a burst of
// a thousand chats never holds the window for long; what arrives for a
// waiting chat (lines, clearing, typing notices) is kept and given to its
// pane in order once built, a focus asked for it is done then, and a chat
// left while waiting gets no tab. A chat the registry says was joined (or
// joined again) is focused on a later turn of the event loop, so that a burst
// of joins switches the tab once, to the last of them (each switch walks every
// pane's widgets), and only at a pause in the supporter's typing
// (QtUtils::runAtTypingPause): a join that comes while the supporter types
// elsewhere never takes the rest of their words. Nor does a pause in the
// middle of a sentence: while the keyboard is in the current chat's pane and
// its input holds a draft (ChatWidget::holdsDraft), such a focus waits until
// that input is empty (sent or cleared, or the tab no longer current), then
// for the next pause, and the chat's tab meanwhile shows the new-text mark
// (Connections::markChatUnseen). Any other focus (focusChat,
// a moved tab, a clicked tab) is immediate and drops the pending one; live
// lines, clearing and typing notices go to the pane of
// their chat and are dropped for a chat without a tab; a typist's line ends
// their typing notice. A live line is measured first
// (model/tovani_layout_gate.h); while it waits there it counts in its
// connection's queue (WaitingLines), which holds back the connection's
// batches once full. Each tab's page is the chat's pane (ChatWidget),
// which owns one ChatWidgetData (object name "KvoTovani::ChatWidgetData")
// naming the connection and chat; a page without one is no chat tab.
// Titles ("&" doubled), icons and colours follow the model; the focused
// chat is told to the registry as seen (window in front), published as the
// global selection (an open chat) once per change and announced through
// chatFocusChanged().
//
// A refresh works out the look only of the tabs whose chat each model noted
// as changed since the last refresh (see ViewChanges), of tabs opened or
// moved since, and of every tab of a model whose record no longer reaches
// back that far, or after a change of language or palette; it keeps one
// roster of chat members per model across refreshes. So one visitor's change
// costs about as much among a thousand open chats as among ten. It holds its
// place in each model's record until it is destroyed.
//
// Owned by the main window (its central widget); a pane and its data are
// deleted later, never inside one of their own slots. GUI thread only;
// throws nothing.
#pragma once

#include "model/tovani_chat_roster.h"

#include "core/qtutils_throttled_signal.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtWidgets/QTabWidget>

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QColor;
class QEvent;
class QIcon;

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class ChatWidget;
class ConnectionState;

class ChatWidgetData : public QObject {
    Q_OBJECT

public:
    ChatWidgetData(int connection, const QString& chat);

    const int connection_id;
    const QString id;
    QPointer<ChatWidget> pane;

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
};

class ChatsWidget : public QTabWidget {
    Q_OBJECT

public:
    // The mode of the tab search: find only, find or create and focus, find
    // or create without focus.
    enum class Make { Find = 0, Focus = 1, NoFocus = 2 };
    // The panes one turn of the event loop builds at most.
    static constexpr int panesPerTurn = 50;

    explicit ChatsWidget(QWidget* parent = nullptr);
    ~ChatsWidget() override;

    // False when no chat tab is current; otherwise fills both.
    bool getFocusedChat(int& connection, QString& chat) const;
    // False when no tab is current; otherwise leaves its chat.
    bool tryLeaveCurrentChat();
    // The lines the current chat's input would send, joined by "\n"; empty
    // without a chat tab.
    QString currentText() const;
    // The pane of the chat's tab, or null.
    ChatWidget* paneOf(int connection, const QString& chat) const;

    // Coalesces refresh requests; its output runs refresh().
    QtUtils::ThrottledSignal m_refresh{100, false};
    // "connection:chat" of the chat focused at the last refresh.
    QString m_last_focus;
    // How many times the refreshes have worked out a tab's look (title,
    // icon, colour) since construction: what a change costs, for the tests.
    long long m_tabsLookedAt = 0;

signals:
    void chatFocusChanged();

private slots:
    void init();

public slots:
    void openChat(int connection, QString chat);
    void openChatNoFocus(int connection, QString chat);
    void focusChat(int connection, QString chat);
    void focusChatTab(int index);
    void closeChat(int connection, QString chat);
    void chatLine(int connection, QString chat, QDateTime time, QString html, QString sender, int kind);
    void clearChat(int connection, QString chat);
    void typing(bool supporter, int connection, QString chat, QString who, QString text);
    void clientTyping(int connection, QString chat, QString client, QString text);
    void supporterTyping(int connection, QString chat, QString supporter, QString text);
    void focusInput(int index);
    void leaveCurrentChat();
    void refresh();
    // -2 first place, -1 one left, 1 one right, 2 last place.
    void moveCurrentTab(int how);
    void setTextAndFocus(QString text);
    // Puts text into the current chat's input and focuses it; nothing
    // without a chat tab.
    void insertTextAndFocus(QString text);
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

protected:
    void changeEvent(QEvent* event) override;

private:
    // What the tabs of one connection show, as of the last refresh.
    struct Shown {
        QPointer<ConnectionState> state;
        unsigned long long position = 0;
        std::optional<ChatRoster> roster;
    };

    ChatWidgetData* dataAt(int index) const;
    ChatWidgetData* currentData() const;
    int indexOf(int connection, const QString& chat) const;
    void removeChatTab(int index);
    // Works out the look of the changed tabs of one connection, or of all
    // its tabs when its record does not reach back to the last refresh.
    void refreshConnection(int connection);
    // Works out the look of the tab at index (nothing for -1) from its
    // connection's model and roster.
    void showChat(int index, const ChatWidgetData& chatData, const ConnectionState& state, const ChatRoster& roster);
    // Has the next refresh work out every tab's look, and asks for it.
    void showAllTabs();
    // Sets what the tab shows, each value only when it differs from what it
    // shows now.
    void showTab(int index, const QString& text, const QIcon& icon, const QColor& color);
    void releaseAll();
    ChatWidgetData* search(int connection, const QString& chat, Make make);
    // Builds the chat's pane and tab.
    ChatWidgetData* build(int connection, const QString& chat, bool focus);
    // Gives what arrived for a chat to its pane, after the chat's lines
    // being measured (model/tovani_layout_gate.h), through deliverNow.
    void deliver(int connection, const QString& chat, std::function<void(ChatWidget&)> arrived);
    // Gives it now when the pane is built, else once it is; nothing for a
    // chat neither built nor waiting.
    void deliverNow(int connection, const QString& chat, std::function<void(ChatWidget&)> arrived);
    // Builds the next waiting panes, at most panesPerTurn in this turn.
    void nextTurn();
    // Has the next turn of the event loop focus the chat, in place of what
    // was asked before.
    void focusSoon(ChatWidgetData* chatData);
    void focusRequested();
    // A chat the registry says was joined again.
    void focusJoinedChat(int connection, const QString& chat);
    // The current pane when it has the keyboard and a draft in its input,
    // which hold back a focus of another chat; else null.
    ChatWidget* draftInTheWay(const ChatWidgetData& chatData) const;
    // Marks the chat and has the focus wait until the pane's draft is gone.
    void holdFocus(ChatWidget& pane, const ChatWidgetData& chatData);
    // The held focus goes on to the pause once the holding pane has no
    // draft or is no longer current.
    void draftChanged();

    // The chat tabs by connection and chat.
    QHash<int, QHash<QString, QPointer<ChatWidgetData>>> m_tabs;
    std::map<int, Shown> m_shown;
    // Tabs opened or moved since the last refresh, whose look is not set.
    QList<QPointer<ChatWidgetData>> m_unshown;
    // The next refresh works out every tab's look.
    bool m_showAll = true;
    // The joined chat to focus on the next turn of the event loop.
    QPointer<ChatWidgetData> m_focusRequested;
    QTimer m_focusTimer;
    // A focus waits for a pause in the typing (focusRequested).
    bool m_focusAtPause = false;
    // The pane whose draft holds the focus back, and the watch on its input.
    QPointer<ChatWidget> m_draftHolder;
    QMetaObject::Connection m_draftWatch;

    using ChatKey = std::pair<int, QString>;
    // A joined chat whose pane is not built yet, and what arrived for it.
    struct Waiting {
        ChatKey key;
        std::vector<std::function<void(ChatWidget&)>> arrived;
    };
    std::list<Waiting> m_waiting;
    QHash<ChatKey, std::list<Waiting>::iterator> m_waitingAt;
    // The waiting chat to focus once built.
    std::optional<ChatKey> m_focusWaiting;
    int m_builtThisTurn = 0;
    // Ends the turn's count of built panes and builds the next waiting ones.
    QTimer m_turnTimer;
};

}  // namespace KvoTovani
