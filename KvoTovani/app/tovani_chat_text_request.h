// KvoTovani::ChatTextRequest: the chat history's relay of one "?chat-text"
// request. It names the chat in the request's outcome (receivedText or
// textError) and announces its own end with dead(this), so the history knows
// which downloads still run. It ends with its request, or, once held, when
// its holder deletes it: a reply handled in slices is still running.
//
// Owned by the chat history widget (Qt parent); the history ties it to its
// request so that each deletes the other. GUI thread only; throws nothing.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace KvoTovani {

class ChatTextRequest : public QObject {
    Q_OBJECT

public:
    ChatTextRequest(const QString& chat, QObject* parent);
    ~ChatTextRequest() override;

    const QString m_chat;

    // From now on the end of the request no longer ends it.
    void holdPastRequest() { m_held = true; }

signals:
    void receivedText(QString chat, QVariant data);
    void textError(QString chat);
    void dead(QObject* self);

public slots:
    void receivedText(QVariant data);
    void textError();
    void requestEnded();

private:
    bool m_held = false;
};

}  // namespace KvoTovani
