// KvoTovani::ChatTextSlices: the chat history's handling of "?chat-text"
// replies, a few lines at a time. Each line's text is bounded for the layout
// and its plain text made once; a reply of megabytes would hold the GUI
// thread for seconds in one go, so the lines are handled in slices, each
// ending once it has read sliceUnits units of line text or, past sliceFloor
// units, spent sliceTime, and the next slice runs on a later turn of the
// event loop. Replies are
// handled in the order they arrived; ready() hands over each one whole, with
// its lines in their order, exactly as handling it in one go would.
//
// A reply waiting for its slices can be dropped (a newer reply of its chat,
// a chat dropped from the caches, a new retrieval): nothing of its rest is
// handed over then. The relay that brought a reply is held past its
// request's end until the reply is handed over or dropped, so that
// whoever waits for the relay's end finds the lines at hand.
//
// Owned by the chat history widget (Qt child). GUI thread only; throws
// nothing but std::bad_alloc.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <chrono>
#include <deque>

namespace KvoTovani {

class ChatTextRequest;

class ChatTextSlices : public QObject {
    Q_OBJECT

public:
    using Record = QMap<QString, QString>;

    // About a hundredth of a second of the GUI thread for ordinary lines.
    static constexpr qsizetype sliceUnits = 64 * 1024;
    static constexpr std::chrono::milliseconds sliceTime{20};
    // What a slice reads however long it takes, so that how busy the
    // machine is never decides whether a small reply is handed over at once.
    static constexpr qsizetype sliceFloor = 4 * 1024;
    // Longer lines' plain text is read as the layout gate reads it.
    static constexpr qsizetype plainImportLength = 2048;

    explicit ChatTextSlices(QObject* parent);
    ~ChatTextSlices() override;

    // Takes the reply of the chat in place of one of the chat still waiting,
    // and handles its first slice at once: a reply of one line, or of at most
    // sliceFloor units, is handed over before this returns when none waits
    // before it. The relay, when given, is held until then.
    void add(const QString& chat, QList<Record> lines, ChatTextRequest* relay);
    // Drops the reply of the chat still waiting, if any.
    void drop(const QString& chat);
    void clear();

    bool waiting() const { return !m_replies.empty(); }
    bool waiting(const QString& chat) const;

signals:
    // One reply, handled: its lines with their texts bounded, and the plain
    // text of each.
    void ready(QString chat, QList<Record> lines, QStringList plain);

private:
    struct Reply {
        QString chat;
        QList<Record> lines;
        QStringList plain;
        QPointer<ChatTextRequest> relay;
    };

    void slice();
    void release(Reply& reply);

    std::deque<Reply> m_replies;
    QTimer m_next;
};

}  // namespace KvoTovani
