/*
 * Slots taking a request's bare outcome emit the same-named signals with the chat added.
 */
#include "app/tovani_chat_text_request.h"

namespace KvoTovani {

ChatTextRequest::ChatTextRequest(const QString& chat, QObject* parent) : QObject(parent), m_chat(chat) {}

ChatTextRequest::~ChatTextRequest()
{
    // Members still exist here, but a queued receiver would get a dangling pointer.
    emit dead(this);
}

void ChatTextRequest::receivedText(QVariant data)
{
    emit receivedText(m_chat, data);
}

void ChatTextRequest::textError()
{
    emit textError(m_chat);
}

void ChatTextRequest::requestEnded()
{
    if (!m_held)
        deleteLater();
}

}  // namespace KvoTovani
