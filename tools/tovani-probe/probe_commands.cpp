/*
 * Turns input lines into calls on the connection registry and answers with JSON lines. run parses
 * a line and picks a handler by the first array element. The handlers check argument counts and
 * kinds before they change anything, with connectionId, time and statusWord giving nullopt for a
 * value they cannot use. Answers are written at once, except that request also connects to the
 * object it gets back, so a reply or failure is printed later. quit sets m_quitting, which makes
 * run refuse further arrays, and a timer then drives pollShutDown until the process ends.
 */
#include "probe_commands.h"

#include "probe_call.h"
#include "probe_dump.h"
#include "probe_json.h"

#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "model/tovani_request.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonParseError>
#include <QtCore/QJsonValue>
#include <QtCore/QStringList>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unistd.h>

namespace TovaniProbe {

namespace {

using KvoTovani::ConnectionState;

constexpr int pollIntervalMs = 100;
constexpr int maxPolls = 100;  // 10 s

void answerError(const QString& text)
{
    writeLine(QJsonObject{{"error", text}});
}

void answerOk(const QString& what)
{
    writeLine(QJsonObject{{"ok", what}});
}

// JSON numbers arrive as doubles, so the value must be whole and within the range of int before
// the cast; casting an out-of-range double is undefined behaviour. 7 gives 7, while 7.5,
// 3000000000 and the string "7" give nullopt.
std::optional<int> connectionId(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

// Seconds since 1970 as a JSON number; whole seconds only.
std::optional<QDateTime> time(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Up to this magnitude, on either side of zero, a double holds each whole number exactly and
    // the cast below fits a qint64. Negative values pass: -60 is one minute before the start of
    // 1970.
    if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(number), Qt::UTC);
}

// Only the status words the console itself writes; the model reads any
// other text as offline, which a script would not notice.
std::optional<ConnectionState::Status> statusWord(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString word = value.toString();
    const ConnectionState::Status status = ConnectionState::statusFromString(word);
    // The round trip is the check: an unknown text becomes the offline status, whose own word
    // differs from that text, so it is refused. The real offline word comes back unchanged and
    // passes.
    if (ConnectionState::statusToString(status) != word)
        return std::nullopt;
    return status;
}

}  // namespace

Commands::Commands(KvoTovani::Connections& registry) : m_registry(registry)
{
    // Only prepares the timer. It is started in quit, so no poll runs before the registry has been
    // told to shut down.
    m_shutDownPoll.setInterval(pollIntervalMs);
    connect(&m_shutDownPoll, &QTimer::timeout, this, &Commands::pollShutDown);
}

void Commands::run(const QByteArray& line)
{
    // Blank lines are skipped without an answer, so a script cannot count on one answer per line
    // sent.
    if (line.trimmed().isEmpty())
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        answerError(QStringLiteral("not a JSON array"));
        return;
    }
    const QJsonArray command = document.array();
    // An empty array or a first element that is not a string leaves word empty. That matches no
    // command and ends in the unknown-command answer.
    const QString word = command.isEmpty() ? QString() : command.at(0).toString();
    // The event loop keeps delivering lines while the shut-down is polled, and this keeps their
    // commands away from the registry. It comes after the parse, so a malformed line still gets
    // the JSON error, while a second ["quit"] gets this one.
    if (m_quitting) {
        answerError(QStringLiteral("shutting down"));
        return;
    }
    if (word == QLatin1String("call"))
        call(command);
    else if (word == QLatin1String("status"))
        status(command);
    else if (word == QLatin1String("add"))
        add(command);
    else if (word == QLatin1String("edit"))
        edit(command);
    else if (word == QLatin1String("remove"))
        remove(command);
    else if (word == QLatin1String("request"))
        request(command);
    else if (word == QLatin1String("dump"))
        dump(command);
    else if (word == QLatin1String("quit") && command.size() == 1)
        quit();
    else
        answerError(QStringLiteral("unknown command"));
}

void Commands::call(const QJsonArray& command)
{
    if (command.size() < 2 || !command.at(1).isString()) {
        answerError(QStringLiteral("call needs a slot name"));
        return;
    }
    const QString slot = command.at(1).toString();
    QJsonArray args;
    // Elements from index 2 on are the slot's arguments, in order: ["call","x",1,true] passes
    // [1,true] to slot x. With no such elements the list is empty.
    for (qsizetype i = 2; i < command.size(); ++i)
        args.append(command.at(i));
    // callSlot reports through its text: empty means success, anything else is printed as the
    // error.
    const QString failure = callSlot(&m_registry, slot, args);
    if (failure.isEmpty())
        answerOk(slot);
    else
        answerError(failure);
}

void Commands::status(const QJsonArray& command)
{
    // Two elements set the status through the registry's overload without an id; three elements
    // name one connection first. Both forms take the word through statusWord.
    if (command.size() == 2) {
        const auto word = statusWord(command.at(1));
        if (!word) {
            answerError(QStringLiteral("unknown status word"));
            return;
        }
        m_registry.setStatus(*word);
        answerOk(QStringLiteral("status"));
        return;
    }
    if (command.size() != 3) {
        answerError(QStringLiteral("status needs a word, or an id and a word"));
        return;
    }
    const auto id = connectionId(command.at(1));
    const auto word = statusWord(command.at(2));
    if (!id || !word) {
        // When both arguments are unusable, only the id is reported, because the id is tested
        // first here.
        answerError(id ? QStringLiteral("unknown status word") : QStringLiteral("not a connection id"));
        return;
    }
    // The id may be a valid int and still name no connection, so it is looked up before setStatus
    // is called with it.
    if (!m_registry.connection_state(*id)) {
        answerError(QStringLiteral("no connection"));
        return;
    }
    m_registry.setStatus(*id, *word);
    answerOk(QStringLiteral("status"));
}

void Commands::add(const QJsonArray& command)
{
    if (command.size() != 2 || !command.at(1).isObject()) {
        answerError(QStringLiteral("add needs an object"));
        return;
    }
    const QJsonObject fields = command.at(1).toObject();
    // All fields are checked before anything is allocated or registered, so one bad field leaves
    // no half-made connection behind.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        if (!it.value().isString()) {
            answerError(QStringLiteral("field %1 is not a string").arg(it.key()));
            return;
        }
    }
    // As the new-connection page fills a connection from its form.
    auto* holder = new KvoTovani::ConnectionStatus();
    auto* connection = new KvoTovani::Connection(holder);
    // A missing key yields an empty string here, so {} adds a connection with four empty fields.
    // The password alone is not trimmed, since spaces at its ends may belong to it.
    connection->server = fields.value("server").toString().trimmed();
    connection->user = fields.value("user").toString().trimmed();
    connection->password = fields.value("password").toString();
    connection->description = fields.value("description").toString().trimmed();
    const int id = m_registry.addConnection(connection, -1);
    // The id is known only once addConnection has returned, so the holder receives it here, before
    // the status is set under that id and the settings are saved.
    holder->setId(id);
    m_registry.setStatus(id, ConnectionState::Status::Available);
    m_registry.saveSettings();
    writeLine(QJsonObject{{"added", id}});
}

void Commands::edit(const QJsonArray& command)
{
    // The size is tested first, so at(2) and at(1) are never read from a shorter array. Each of
    // the three faults ends in the same error below.
    const auto id = command.size() == 3 && command.at(2).isObject() ? connectionId(command.at(1)) : std::nullopt;
    if (!id) {
        answerError(QStringLiteral("edit needs a connection id and an object"));
        return;
    }
    KvoTovani::Connection* connection = m_registry.connection(*id);
    if (!connection) {
        answerError(QStringLiteral("no connection"));
        return;
    }
    const QJsonObject fields = command.at(2).toObject();
    // The whole object is checked before the first assignment, so a bad field leaves the
    // connection as it was. Unlike add, this also refuses keys outside the four names.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        if (!it.value().isString() || !QStringList{"server", "user", "password", "description"}.contains(it.key())) {
            answerError(QStringLiteral("field %1 is not a string of the connection form").arg(it.key()));
            return;
        }
    }
    // As the connection page applies its form on the settings' OK.
    if (fields.contains("server"))
        connection->server = fields.value("server").toString().trimmed();
    // A key that is absent leaves its field alone, while one with an empty string clears it:
    // {"user":""} empties the user and keeps the server.
    if (fields.contains("user"))
        connection->user = fields.value("user").toString().trimmed();
    if (fields.contains("password"))
        connection->password = fields.value("password").toString();
    if (fields.contains("description"))
        connection->description = fields.value("description").toString().trimmed();
    m_registry.saveSettings();
    answerOk(QStringLiteral("edit"));
}

void Commands::remove(const QJsonArray& command)
{
    const auto id = command.size() == 2 ? connectionId(command.at(1)) : std::nullopt;
    if (!id) {
        answerError(QStringLiteral("remove needs a connection id"));
        return;
    }
    // Looked up first so that an unknown id is answered with an error instead of "remove".
    if (!m_registry.connection(*id)) {
        answerError(QStringLiteral("no connection"));
        return;
    }
    m_registry.removeConnection(*id);
    answerOk(QStringLiteral("remove"));
}

void Commands::request(const QJsonArray& command)
{
    // The size test also guards the read of element 2 in the next condition: a short array gives
    // no id, and the || stops there.
    const auto id = command.size() >= 3 ? connectionId(command.at(1)) : std::nullopt;
    if (!id || !command.at(2).isString()) {
        answerError(QStringLiteral("request needs a connection id and a name"));
        return;
    }
    const QString name = command.at(2).toString();
    QObject* started = nullptr;
    // Stays null for chatHistory, whose answers therefore carry "chat":null; the other requests
    // put their chat id here.
    QJsonValue chat;
    if (name == QLatin1String("chatHistory")) {
        // Five elements are needed, as in ["request",3,"chatHistory",1700000000,1700003600] for
        // one hour. Any other count gives nullopt for both ends and so the same error as a bad
        // time.
        const auto from = command.size() == 5 ? time(command.at(3)) : std::nullopt;
        const auto to = command.size() == 5 ? time(command.at(4)) : std::nullopt;
        if (!from || !to) {
            answerError(QStringLiteral("chatHistory needs a start and an end in seconds"));
            return;
        }
        started = m_registry.chatHistory(*id, *from, *to);
    } else if (name == QLatin1String("chatText") || name == QLatin1String("chatHtml4") ||
               name == QLatin1String("chatPlain")) {
        if (command.size() != 4 || !command.at(3).isString()) {
            answerError(QStringLiteral("%1 needs a chat id").arg(name));
            return;
        }
        chat = command.at(3);
        const QString chatId = chat.toString();
        if (name == QLatin1String("chatText"))
            started = m_registry.chatText(*id, chatId);
        else if (name == QLatin1String("chatHtml4"))
            started = m_registry.chatHtml4(*id, chatId);
        else
            started = m_registry.chatPlain(*id, chatId);
    } else {
        answerError(QStringLiteral("unknown request"));
        return;
    }
    // The cast gives null both for a null result and for an object that is not a Request. The line
    // then says "started":false and no reply will follow.
    auto* pending = qobject_cast<KvoTovani::Request*>(started);
    writeLine(QJsonObject{{"request", name}, {"started", pending != nullptr}});
    if (!pending)
        return;
    // The handlers are connected after the "started" line is written, so a reply is printed below
    // it. They capture name and chat by value because these locals are gone when the signal
    // arrives, and passing this as context ends the connections with this object.
    connect(pending, &KvoTovani::Request::data, this, [name, chat](const QVariant& value) {
        writeLine(QJsonObject{{"reply", name}, {"chat", chat}, {"value", toJson(value)}});
    });
    connect(pending, &KvoTovani::Request::error, this, [name, chat](const QString& text) {
        writeLine(QJsonObject{{"failed", name}, {"chat", chat}, {"text", text}});
    });
}

void Commands::dump(const QJsonArray& command)
{
    const auto id = command.size() == 2 ? connectionId(command.at(1)) : std::nullopt;
    // A missing or unusable id gives two null pointers, so it shares the "no connection" answer
    // with an id the registry does not know.
    KvoTovani::ConnectionState* state = id ? m_registry.connection_state(*id) : nullptr;
    KvoTovani::Connection* connection = id ? m_registry.connection(*id) : nullptr;
    if (!state || !connection) {
        answerError(QStringLiteral("no connection"));
        return;
    }
    QJsonObject model = dumpState(*state);
    model.insert("connected", connection->connected());
    model.insert("loggedIn", m_registry.loggedIn(*id));
    // effectiveStatus gets this variable by address to report its reason, so the call must come
    // before the insert that reads it. The "effective" member is a pair: the status word, then the
    // reason as a number.
    KvoTovani::Connections::EffectiveType why = KvoTovani::Connections::EffectiveType::Chosen;
    const ConnectionState::Status effective = m_registry.effectiveStatus(*id, &why);
    model.insert("effective", QJsonArray{ConnectionState::statusToString(effective), static_cast<int>(why)});
    writeLine(QJsonObject{{"dump", model}});
}

void Commands::quit()
{
    if (m_quitting)
        return;
    // Set before shutDown is called, so a second quit, such as the end of input after a "quit"
    // command, returns above and does not restart the sequence.
    m_quitting = true;
    m_registry.shutDown();
    m_shutDownPoll.start();
}

void Commands::pollShutDown()
{
    ++m_polls;
    // The count is raised first, so the 100th poll finds 100 < 100 false and ends the wait even if
    // the registry is not done. A registry that is done at once still waits for the first tick,
    // 100 ms after quit.
    if (!m_registry.shutDownComplete() && m_polls < maxPolls)
        return;
    m_shutDownPoll.stop();
    writeLine(QJsonObject{{"quit", true}});
    // _exit does not flush stdio buffers. writeLine has already flushed standard output, so only
    // stderr is left to do here.
    std::fflush(stderr);
    // A normal quit ends without destructors, as the console's does.
    _exit(0);
}

}  // namespace TovaniProbe
