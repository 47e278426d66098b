// The plug-in records written from a hostile model, and hostile packets read
// as records. A fresh logged-in connection gets visitors, supporters and
// their chat and filter lists named and valued by the fuzzer's bytes; one
// event is then forwarded to a recording plug-in. What the plug-in got pops
// back with the runtime's own packet pop, name first, to exactly the records
// the handler builds from the same model, leaving no byte behind; every id
// field is the id sent. The bytes not used for the model are then popped as
// each record type: a packet that does not parse throws the runtime's
// exception and nothing else, and a record that parses pushes and pops back
// to itself.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "base/bruk_exception.h"
#include "base/bruk_packet.h"
#include "base/bruk_rpc_plugin.h"
#include "core/qtutils_strings.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_plugin_records.h"
#include "model/tovani_plugins.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using KvoTovani::ChatInfo;
using KvoTovani::ClientInfo;
using KvoTovani::ConnectionInfo;
using KvoTovani::ConnectionState;
using KvoTovani::HandleEventsForPlugins;
using KvoTovani::MessageInfo;
using KvoTovani::PluginSender;
using KvoTovani::UserInfo;

// Shared between the plug-in, which appends, and forwardOne(), which clears the list before its
// event and reads it afterwards. The list outlives one input, so without that clearing the count
// of one message per event would include earlier runs.
std::vector<netbuf>& received()
{
    static std::vector<netbuf> messages;
    return messages;
}

class RecordingPlugin : public bruk::rpc_plugin_i {
public:
    void send(const netbuf& request,
              bruk::refc_obj<bruk::rpc_plugin_handle_reply_i, bruk::refc_obj_default_destroy>) override
    {
        // The request is copied into the list, so forwardOne() can read it after this call has
        // returned. The reply handle is dropped unused.
        received().push_back(request);
    }
};

// Built on the first call and kept for the whole process: the static is a plain pointer, so no
// destructor runs at exit. The plug-in is added before initializePlugins() runs. Since later
// inputs share these connections, each run has to remove the one it added.
KvoTovani::Connections& registry()
{
    static KvoTovani::Connections* made = [] {
        auto* r = new KvoTovani::Connections(fuzz::silent_secret_store());
        KvoTovani::addPlugin("recorder", KvoTovani::PluginHandle(new RecordingPlugin));
        KvoTovani::initializePlugins(*r);
        return r;
    }();
    return *made;
}

// The same() overloads compare records field by field. The larger records call the overloads of
// the records nested in them, so a difference at any depth makes the whole comparison false.
bool same(const ConnectionInfo& a, const ConnectionInfo& b)
{
    return a.info == b.info;
}

bool same(const ClientInfo& a, const ClientInfo& b)
{
    return a.info == b.info && a.customFields == b.customFields;
}

bool same(const UserInfo& a, const UserInfo& b)
{
    return a.info == b.info && a.status == b.status && a.me == b.me && a.chats == b.chats && a.filters == b.filters;
}

bool same(const ChatInfo& a, const ChatInfo& b)
{
    return a.info == b.info && a.member == b.member && a.alone == b.alone && a.operators == b.operators &&
        a.visitors == b.visitors;
}

// A sender is a visitor record, a supporter record or null. Both sides must hold the same kind
// before their contents are compared, so a visitor never equals a supporter even when their info
// fields match. Two nulls are equal.
bool same(const PluginSender& a, const PluginSender& b)
{
    if (a.holds<ClientInfo>())
        return b.holds<ClientInfo>() && same(a.get<ClientInfo>(), b.get<ClientInfo>());
    if (a.holds<UserInfo>())
        return b.holds<UserInfo>() && same(a.get<UserInfo>(), b.get<UserInfo>());
    return a.holds<bruk::svar_null>() && b.holds<bruk::svar_null>();
}

bool same(const MessageInfo& a, const MessageInfo& b)
{
    return a.info == b.info && a.kind == b.kind && same(a.chat, b.chat) && same(a.connection, b.connection) &&
        same(a.sender, b.sender);
}

// UTF-8 text as a server sends it, or (after a 1) UTF-16 that may hold lone
// surrogates, which no server text decodes to but a model edit can.
QString text(fuzz::input& in)
{
    const bool wide = in.byte() == 1;
    const std::string bytes = in.field();
    if (!wide)
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Two bytes make one unit and an odd last byte is dropped: 5 bytes give 2 units, and the copy
    // below then takes 4 bytes, never more than the field holds.
    std::u16string units(bytes.size() / 2, u'\0');
    // Copying avoids reading the bytes through a char16_t pointer, for which they need not be
    // aligned.
    std::memcpy(units.data(), bytes.data(), units.size() * sizeof(char16_t));
    return QString::fromStdU16String(units);
}

// Keys the record writer maps, the one it parses, and the fuzzer's own.
QString key(fuzz::input& in)
{
    static const char* const known[] = {
        "nick", "email", "start-time", "location", "referrer", "browser", "country",       "city",
        "ip",   "intip", "rdns",       "chatsid",  "face",     "status",  "custom_fields", "country_code"};
    // Picks 0 to 15 name one of the sixteen known keys; 16 and above read a free text, which may
    // still spell a known key or be empty.
    const uint8_t pick = in.byte();
    if (pick < std::size(known))
        return QString::fromLatin1(known[pick]);
    return text(in);
}

QString id(fuzz::input& in)
{
    // Few ids, so that lists, senders and chats meet the same people.
    const uint8_t pick = in.byte();
    // Picks 0 to 3 give "me" and 4 to 127 give "0" to "3", so 6 gives "2". From 128 on, the id is
    // free text.
    if (pick < 4)
        return QStringLiteral("me");
    if (pick < 128)
        return QString::number(pick % 4);
    return text(in);
}

// Adds up to eleven entries straight to the model's containers. Entries may hit the same person
// and key again, in which case the later value replaces the earlier one.
void fillModel(fuzz::input& in, ConnectionState& state)
{
    const int entries = in.byte() % 12;
    for (int i = 0; i < entries; ++i) {
        switch (in.byte() % 5) {
        case 0: {
            // Id and key are read into locals, one statement each, so the order in which the
            // input's bytes are used is fixed and an input always builds the same model.
            const QString who = id(in);
            const QString name = key(in);
            state.clients[who][name] = text(in);
            break;
        }
        case 1: {
            const QString who = id(in);
            const QString name = key(in);
            state.users[who][name] = text(in);
            break;
        }
        case 2: {
            const QString who = id(in);
            // The first id is read beforehand because the order in which call arguments are
            // evaluated is unspecified; two id(in) arguments could swap roles between compilers.
            state.user_chats.addChat(who, id(in));
            break;
        }
        case 3: {
            const QString who = id(in);
            // value() returns a copy, or an empty set for a new person, so the grown set has to be
            // stored back below.
            QSet<QString> filters = state.user_filters.value(who);
            filters.insert(text(in));
            state.user_filters.insert(who, filters);
            break;
        }
        default:
            state.was_client_chat.insert(id(in));
        }
    }
}

// Takes one value off the front of the message and leaves the rest, so calls must follow the order
// in which the fields were written.
template <class T>
T popped(netbuf& message)
{
    T value;
    xstd::packet_pop(message, value);
    return value;
}

// Field 1000 carries the id. It is compared as UTF-8 because the records hold encoded text. A null
// sender matches neither branch and has no id to check.
void checkIds(const PluginSender& sender, const QString& who)
{
    const std::string expected = QtUtils::toUtf8(who);
    if (sender.holds<ClientInfo>())
        fuzz::expect(sender.get<ClientInfo>().info.at(1000) == expected, "a visitor record has another id");
    if (sender.holds<UserInfo>())
        fuzz::expect(sender.get<UserInfo>().info.at(1000) == expected, "a supporter record has another id");
}

// Forwards one event and checks what the plug-in got against the handler's
// own records of the model as it stands.
void forwardOne(fuzz::input& in, HandleEventsForPlugins& handler, int connection)
{
    received().clear();
    // The low two bits choose the kind of event and event / 4 % 3 the variant. For example 9 gives
    // 9 % 4 = 1, a supporter event, and 9 / 4 % 3 = 2, userGone, so the message must carry the
    // number 2.
    const uint8_t event = in.byte();
    const QString who = id(in);
    const QString chat = id(in);
    // Taken before the event is sent; the connection record in the message is later held against
    // this one.
    const ConnectionInfo conn = handler.connection_info(connection);
    std::string expectedName;
    MessageInfo line;
    switch (event % 4) {
    case 0:
        (handler.*
         (std::array{&HandleEventsForPlugins::clientNew, &HandleEventsForPlugins::clientUpdate,
                     &HandleEventsForPlugins::clientGone}[event / 4 % 3]))(connection, who);
        expectedName = "client_event";
        break;
    case 1:
        (handler.*
         (std::array{&HandleEventsForPlugins::userNew, &HandleEventsForPlugins::userUpdate,
                     &HandleEventsForPlugins::userGone}[event / 4 % 3]))(connection, who);
        expectedName = "user_event";
        break;
    case 2:
        handler.chatEvent(connection, chat);
        expectedName = "chat_event";
        break;
    default:
        expectedName = "message_event";
        // Bit 4 turns a message event into a clear, and bit 8 says which: 7 calls clearChatDone
        // and 15 calls clearChat. With bit 4 unset, as in 3 or 11, a chat line is sent.
        if (event & 4) {
            (handler.*(event & 8 ? &HandleEventsForPlugins::clearChat : &HandleEventsForPlugins::clearChatDone))(
                connection, chat);
            break;
        }
        const int kind = static_cast<int8_t>(in.byte());
        // The first byte is signed and four more follow, giving a signed 40-bit number, so moments
        // before 1970 occur too. Bytes 0, 0, 0, 1, 2 give 258; a first byte of 255 with four zeros
        // gives -4294967296.
        qint64 seconds = static_cast<int8_t>(in.byte());
        for (int i = 0; i < 4; ++i)
            seconds = seconds * 256 + in.byte();
        const QString html = text(in);
        handler.chatMessage(connection, chat, QDateTime::fromSecsSinceEpoch(seconds), html, who, kind);
        // The expected line is put together here from the handler's basic record, the text, the
        // seconds and the sender, so that the popped record can be compared with something built
        // outside chatMessage().
        handler.message_info_basic(line, connection, chat, kind);
        line.info[0] = QtUtils::toUtf8(html);
        line.info[1] = std::to_string(seconds);
        // Kind 0 is sent by a visitor, 1 and 2 by a supporter. For other kinds, negative ones
        // included, the expected sender stays as message_info_basic() left it.
        if (kind == 0)
            line.sender.assign_from(handler.client_info(connection, who));
        else if (kind == 1 || kind == 2)
            line.sender.assign_from(handler.user_info(connection, who));
    }

    // Nothing is waited for between the event and this check, so the plug-in must have been called
    // before the handler returned.
    fuzz::expect(received().size() == 1, "one event did not make exactly one message");
    netbuf message = received().front();
    fuzz::expect(popped<std::string>(message) == expectedName, "a message has another name");
    const int sentEvent = event / 4 % 3;
    switch (event % 4) {
    case 0:
        fuzz::expect(popped<int>(message) == sentEvent, "a visitor event has another number");
        fuzz::expect(same(popped<ConnectionInfo>(message), conn), "a connection record reads back changed");
        // The expected record is built after the event, so it shows the model as the event left
        // it.
        fuzz::expect(same(popped<ClientInfo>(message), handler.client_info(connection, who)),
                     "a visitor record reads back changed");
        break;
    case 1:
        fuzz::expect(popped<int>(message) == sentEvent, "a supporter event has another number");
        fuzz::expect(same(popped<ConnectionInfo>(message), conn), "a connection record reads back changed");
        fuzz::expect(same(popped<UserInfo>(message), handler.user_info(connection, who)),
                     "a supporter record reads back changed");
        break;
    case 2: {
        fuzz::expect(same(popped<ConnectionInfo>(message), conn), "a connection record reads back changed");
        const ChatInfo info = popped<ChatInfo>(message);
        fuzz::expect(same(info, handler.chat_info(connection, chat)), "a chat record reads back changed");
        fuzz::expect(info.info.at(1000) == QtUtils::toUtf8(chat), "a chat record has another id");
        break;
    }
    default: {
        const MessageInfo info = popped<MessageInfo>(message);
        if (event & 4) {
            // A clear leaves the expected line unfilled until here. Kind -2 stands for clearChat
            // and -1 for clearChatDone, matching the choice made by bit 8 above.
            handler.message_info_basic(line, connection, chat, event & 8 ? -2 : -1);
            fuzz::expect(same(info, line), "a clear reads back changed");
            break;
        }
        fuzz::expect(info.kind == line.kind && same(info.chat, line.chat) && same(info.connection, line.connection),
                     "a chat line's chat or connection reads back changed");
        fuzz::expect(same(info.sender, line.sender), "a chat line's sender reads back changed");
        // Field 0 is the text and field 1 the seconds in decimal. The size check also catches a
        // field that was added or lost.
        fuzz::expect(info.info.at(0) == line.info.at(0) && info.info.at(1) == line.info.at(1) && info.info.size() == 3,
                     "a chat line's own fields changed");
        checkIds(info.sender, who);
    }
    }
    fuzz::expect(message.empty(), "a message has bytes left after its records");
}

template <class T>
void popHostile(const std::string& bytes)
{
    // Popping consumes its packet, so each record type works on its own copy and starts at the
    // same first byte.
    std::string packet = bytes;
    T value;
    try {
        // Only the runtime's exception counts as a refusal; any other type escapes the handler.
        // Bytes left over after the record are accepted here.
        bruk_packet_pop(packet, value);
    } catch (const bruk::exception&) {
        return;
    }
    std::string again;
    bruk_packet_push(again, value);
    // This second pop is outside the try block, so a record the runtime wrote itself but cannot
    // read is a failure, not a refusal.
    T back;
    bruk_packet_pop(again, back);
    fuzz::expect(again.empty() && same(back, value), "a parsed record does not read back to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start_console_in_private_home("plugin_records");
    KvoTovani::Connections& r = registry();
    fuzz::input in(data, size);

    const QString server = text(in);
    // The server text is read in its own statement to keep the byte order fixed. From here on, id
    // is the connection's number and hides the id() function.
    const int id = fuzz::add_logged_in_connection(r, server, text(in));
    fillModel(in, *r.connection_state(id));

    HandleEventsForPlugins handler(r);
    forwardOne(in, handler, id);
    // The registry outlives this input, so the connection must go before the next one; the console
    // is settled after the removal.
    r.removeConnection(id);
    fuzz::settle_console();

    const std::string rest = in.rest();
    popHostile<ConnectionInfo>(rest);
    popHostile<ClientInfo>(rest);
    popHostile<UserInfo>(rest);
    popHostile<ChatInfo>(rest);
    popHostile<MessageInfo>(rest);
    return 0;
}
