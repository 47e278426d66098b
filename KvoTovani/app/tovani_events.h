// The ten notification events, one class per kind, each with its own
// translation context (its class name). The base (tovani_event.h) says how
// an event lives; each kind says its level, texts, icon, unique id, when it
// still holds and what a click on its pop-up does.
//
// Texts from servers and visitors go into the pop-up as plain text; a chat
// line's HTML is shown as its plain text. Ownership and threading as for the
// base: made with new, no parent, GUI thread only; nothing throws.
#pragma once

#include "app/tovani_event.h"

namespace KvoTovani {

class EventClientWaiting : public Event {
    Q_OBJECT
public:
    EventClientWaiting(int connection, const QString& client);
    int level() const override;
    QString message() const override;
    QString popupMessage() const override;
    QIcon icon() const override;
    bool valid() const override;
    void uniqueId(QString& id, bool& cancel) const override;
    void accept() override;

    const QString m_client;
};

class EventStartChat : public Event {
    Q_OBJECT
public:
    EventStartChat(int connection, const QString& chat, const QString& user);
    int level() const override;
    QString message() const override;
    QString popupMessage() const override;
    QIcon icon() const override;
    bool valid() const override;
    void uniqueId(QString& id, bool& cancel) const override;
    void accept() override;

    const QString m_chat;
    const QString m_user;
};

class EventInvited : public Event {
    Q_OBJECT
public:
    EventInvited(int connection, const QString& chat, const QString& user);
    int level() const override;
    QString message() const override;
    bool allowHide() const override;
    QString popupMessage() const override;
    QIcon icon() const override;
    bool valid() const override;
    void uniqueId(QString& id, bool& cancel) const override;
    void accept() override;

    const QString m_chat;
    const QString m_user;
};

class EventTransferChat : public Event {
    Q_OBJECT
public:
    EventTransferChat(int connection, const QString& chat, const QString& user);
    int level() const override;
    QString message() const override;
    bool allowHide() const override;
    QString popupMessage() const override;
    QIcon icon() const override;
    bool valid() const override;
    void uniqueId(QString& id, bool& cancel) const override;
    void accept() override;

    const QString m_chat;
    const QString m_user;
};

class EventChatMessage : public Event {
    Q_OBJECT
public:
    EventChatMessage(int connection, const QString& chat, const QString& html);
    int level() const override;
    QString message() const override;
    QString popupMessage() const override;
    QIcon icon() const override;
    bool valid() const override;
    void uniqueId(QString& id, bool& cancel) const override;
    bool showOnlyIfHidden() const override;
    void accept() override;

    const QString m_chat;
    const QString m_html;
};

class EventAutoInactive : public Event {
    Q_OBJECT
public:
    explicit EventAutoInactive(int connection);
    int level() const override;
    QString message() const override;
    QString popupMessage() const override;
    QIcon icon() const override;
    bool valid() const override;
    void uniqueId(QString& id, bool& cancel) const override;
    void accept() override;
};

class EventServerMessage : public Event {
    Q_OBJECT
public:
    EventServerMessage(int connection, const QString& id, const QString& text, const QString& link);
    // Asks the server to delete the message.
    ~EventServerMessage() override;
    int level() const override;
    QString message() const override;
    bool allowHide() const override;
    QString popupMessage() const override;
    QIcon icon() const override;
    void uniqueId(QString& id, bool& cancel) const override;
    void accept() override;

    const QString m_id;
    const QString m_text;
    const QString m_link;
};

// A server dialog that found the limit of message boxes open at once
// reached: it waits in the events list and opens its box when accepted. The
// same dialog again replaces it, so a repeated one waits once.
class EventServerDialog : public Event {
    Q_OBJECT
public:
    EventServerDialog(int connection, int kind, const QString& title, const QString& text);
    int level() const override;
    QString message() const override;
    bool allowHide() const override;
    QString popupMessage() const override;
    QIcon icon() const override;
    void uniqueId(QString& id, bool& cancel) const override;
    void accept() override;

    const int m_kind;
    const QString m_title;
    const QString m_text;
};

class EventProgramUpdate : public Event {
    Q_OBJECT
public:
    // Also tells the registry that an offer came (thereWereUpdates()).
    EventProgramUpdate(int connection, const QString& program, const QString& description);
    int level() const override;
    QString message() const override;
    bool allowHide() const override;
    QString popupMessage() const override;
    QIcon icon() const override;
    bool valid() const override;
    void uniqueId(QString& id, bool& cancel) const override;
    void accept() override;

    const QString m_program;
    const QString m_description;
};

class EventWouldLikeToJoin : public Event {
    Q_OBJECT
public:
    EventWouldLikeToJoin(int connection, const QString& chat, const QString& user);
    int level() const override;
    QString message() const override;
    bool allowHide() const override;
    QString popupMessage() const override;
    QIcon icon() const override;
    bool valid() const override;
    void uniqueId(QString& id, bool& cancel) const override;
    void accept() override;

    const QString m_chat;
    const QString m_user;
};

}  // namespace KvoTovani
