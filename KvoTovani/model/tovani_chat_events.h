// Two helpers of the chat lifecycle that the model itself uses.
//
// ChatEventBuffer collects the chats one command (or one clearing of the
// model) touched, so that each is announced once with chatEvent(connection,
// chat) at the end; an empty chat id is never collected. A plain value that
// lives for one such step.
//
// PreventAloneInChat is the repeating 10 s timer, child of one
// ConnectionState, that expires the model's join deadlines: every check()
// drops the deadlines reached on the bruk::relative_time clock and emits the
// model's chatEvent for each of those chats, so that whatever judges whether
// the supporter is alone in a chat judges again. A timer whose parent is no
// longer a ConnectionState deletes itself.
//
// GUI thread only; nothing throws but allocation.
#pragma once

#include <QtCore/QString>
#include <QtCore/QTimer>

#include <set>

namespace KvoTovani {

class ConnectionState;

class ChatEventBuffer {
public:
    explicit ChatEventBuffer(int connection);

    void add(const QString& chat);
    // The client's chat ("chatsid"); nothing for a client the model lacks.
    void addClient(const ConnectionState* state, const QString& client);
    // Every chat the user is in.
    void addUser(const ConnectionState* state, const QString& user);

    // Calls (object->*member)(connection, chat) once per collected chat.
    template <class Object, class Member>
    void notify(Object* object, Member member) const
    {
        for (const QString& chat : m_chats)
            (object->*member)(m_connection, chat);
    }

    const std::set<QString>& chats() const { return m_chats; }

private:
    int m_connection;
    std::set<QString> m_chats;
};

class PreventAloneInChat : public QTimer {
    Q_OBJECT

public:
    static constexpr int intervalMs = 10000;

    explicit PreventAloneInChat(ConnectionState* state);

public slots:
    void check();
};

}  // namespace KvoTovani
