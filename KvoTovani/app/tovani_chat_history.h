// KvoTovani::ChatHistoryWidget: the chat history panel - the past chats of
// one connection in a time range, filtered by search words that must occur
// in a chat's record or lines, with actions on the selected chat (join,
// save, e-mail, delete its content, its information link).
//
// It lists the reply of "?chat-history-from-to" and caches the lines of
// chats ("?chat-text") for the details pane (PastChats) and the search. A
// history request starts at most once per second after the previous one
// ended; while it runs the panel is disabled. Search words are applied only
// once the texts of all listed chats are at hand, fetched ten at a time.
// Both caches belong to one retrieval and count in the ledger of its
// connection (ByteLedger): a list or a chat's lines past the budget are
// refused (the chat's lines then cached empty), and the next retrieval gives
// their bytes back. A chat's lines are cached once all of them are handled
// (ChatTextSlices): till then its download counts as running.
//
// KvoTovani::ChatHistoryDock (tovani_docks.h) holds it. Owns its form, its
// models, its throttles, its text-request relays and the slices of their
// replies (Qt children). GUI thread only; throws nothing.
#pragma once

#include "app/tovani_chat_history_model.h"
#include "app/tovani_past_chats.h"
#include "model/tovani_byte_ledger.h"
#include "model/tovani_word_index.h"

#include "core/qtutils_throttled_signal.h"

#include <QtCore/QHash>
#include <QtCore/QItemSelection>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <chrono>
#include <memory>
#include <vector>

class QAction;
class QToolButton;
class Ui_TovaniChatHistory;

namespace QtUtils {
class TimeRange;
class VisualDebuggerInspect;
}  // namespace QtUtils

namespace KvoTovani {

class ChatTextRequest;
class ChatTextSlices;

// The search words of a search text: the parts between runs of non-word
// characters (Unicode-aware), without empty ones.
QStringList chatSearchWords(const QString& text);

// Orders chat ids by "createdTime" of their records, read as signed 64-bit
// seconds (missing or unreadable: 0), ties by chat id.
// The times are read once, when it is made.
class SortChatsByTime {
public:
    explicit SortChatsByTime(const QMap<QString, QMap<QString, QString>>& records);

    bool operator()(const QString& left, const QString& right) const;

private:
    QHash<QString, qint64> m_times;
};

class ChatHistoryWidget : public QWidget, public PastChats {
    Q_OBJECT

public:
    explicit ChatHistoryWidget(QWidget* parent = nullptr);
    ~ChatHistoryWidget() override;

    // Shows the history of the chat's client (or, without one, its first
    // supporter) over the time range `range` (a key of QtUtils::TimeRange);
    // false when the chat names nobody.
    bool chatHistory(int connection, QString chat, int range);
    bool getChatMetaData(int connection, const QString& chat, Record* record) override;
    // Without the cached lines, a download starts when a receiver and slot
    // ("name()", no SLOT() mark) are given; the slot is invoked, queued,
    // once it is over.
    bool getChatText(int connection, const QString& chat, QList<Record>* lines, QObject* receiver,
                     const char* slot) override;
    bool chatTextRunning(int connection, const QString& chat) const override;
    void getTimeRanges(QMap<int, QString>& ranges) const;
    // The least time from the end of a history request to the start of the
    // next: a second unless set. A spacing already running starts again
    // with the new one.
    void setRetrievalSpacing(std::chrono::milliseconds spacing);

    std::unique_ptr<Ui_TovaniChatHistory> m_ui;
    QPointer<QToolButton> m_actionsButton;
    QPointer<QAction> m_showPrivate;
    QPointer<QAction> m_deleteAction;
    QPointer<QAction> m_joinAction;
    QPointer<QAction> m_saveAction;
    QPointer<QAction> m_emailAction;
    QPointer<ChatHistoryModel> m_model;
    QtUtils::TimeRange* m_timeRange = nullptr;
    int m_list_connection = -1;

public slots:
    void retrieve();
    void retrieveClicked();
    void receivedChats(QVariant reply);
    // The lines of a chat: cached once all of them are handled, which may
    // take some turns of the event loop.
    void receivedText(QString chat, QVariant reply);
    void textError(QString chat);
    void clearSearch();
    void deleteChat();
    void actionChat();
    void actionChatInfo();
    void actionEmail();
    void actionSave();
    void refresh();
    void refreshModel();
    void timeRangeChanged();
    void activated(const QModelIndex& index);
    void selected(const QItemSelection& selection);
    void deselectExcept(QWidget* widget);
    void retranslateUi();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private slots:
    void removeTextRequest(QObject* request);
    void textReady(QString chat, QList<QMap<QString, QString>> lines, QStringList plain);

private:
    using CachedChat = ChatHistoryModel::Chat;

    int selected_connection() const;
    QStringList filtered_chat_list() const;
    // Private chats (no client) are listed only with the option on.
    bool listed(const QMap<QString, QString>& record) const;
    void refresh_model();
    // Downloads still running or replies still handled in slices.
    bool textRequestsRunning() const;
    void takeText(const QString& chat, const QVariant& reply, ChatTextRequest* relay);
    // The places in m_chats_by_time of the chats that hold `word` in a value
    // of their record or in a cached line, ascending.
    std::vector<int> chatsHolding(const QString& word) const;
    void countTextless();
    // What the cached lines of the chat and their plain text hold, as the
    // ledger counts them; 0 when none are cached.
    qint64 cachedTextBytes(const QString& chat) const;
    // Puts the chat's record and cached lines into m_words again.
    void indexChat(const QString& chat);

    QtUtils::ThrottledSignal m_searchThrottle{500, true};
    QtUtils::ThrottledSignal m_refreshThrottle{10, true};
    QtUtils::ThrottledSignal m_retrieveThrottle{10, true};
    QStringList m_appliedWords;
    bool m_rebuild = false;
    // Runs for the spacing after a history request ends; a retrieval asked
    // for meanwhile waits for its end.
    QTimer m_pacing;
    std::chrono::milliseconds m_spacing{1000};
    bool m_retrieveWhenPaced = false;
    QPointer<QObject> m_historyRequest;
    QMap<QString, QMap<QString, QString>> m_chat_list_cache;
    // The chats of m_chat_list_cache sorted with SortChatsByTime, made when
    // the cache is, each with its record there (the cache does not change
    // until this list is made again): a rebuild walks this list instead of
    // sorting and looking each chat up again, work that grew faster than
    // the list.
    QList<CachedChat> m_chats_by_time;
    QList<QPointer<QObject>> m_text_requests;
    ChatTextSlices* m_slices = nullptr;
    QMap<QString, QList<QMap<QString, QString>>> m_chat_text_cache;
    // The plain text of each cached line, made once per reply so that a
    // search does not convert the HTML again.
    QHash<QString, QStringList> m_chat_plain_cache;
    // The place of each chat in m_chats_by_time, and the words of each place
    // (record values and cached lines): a search reads the chats listed
    // under the words that hold its word, not every chat.
    QHash<QString, int> m_slot_of_chat;
    WordIndex m_words;
    // What the list and the cached lines (with their plain text) hold, in
    // the ledger of m_list_connection.
    LedgerShare m_listShare;
    LedgerShare m_textShare;
    // The chats of m_chat_list_cache without lines in m_chat_text_cache: a
    // search looks for the lines it must fetch only while some lack.
    qsizetype m_textless = 0;
};

}  // namespace KvoTovani
