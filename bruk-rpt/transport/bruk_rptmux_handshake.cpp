// The multiplexer's handshake: the client head, the server's reply, the
// pinned certificate and the exchange of the grid's connection keys.
#include "transport/bruk_rptmux.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_fmt.h"
#include "base/bruk_lock.h"
#include "base/bruk_packet.h"
#include "base/bruk_storage.h"
#include "base/bruk_time.h"
#include "base/xstd-text-b64.h"
#include "base/xstd-text.h"
#include "transport/bruk_destination.h"
#include "transport/bruk_server_memory.h"

namespace bruk {

namespace {

// Remembers which grid a configured server address belongs to.
std::string grid_binding_key(const std::string& original)
{
    return "AutoTransport/Grid of target/" + original;
}

}  // namespace

// Besides building the text, this clears georeconnect_allowed for targets that cannot use it;
// check_public_ip reads that flag when the reply arrives, so the head has to be built first.
std::string rptMux::build_head()
{
    global_lock guard;
    std::string head = "MUXV2 / HTTP/1.0\r\nConnection-Data: 1\r\n";
    if (!georeconnect_allowed) {
        log().fmt_verbose("georeconnect is disabled");
    } else if (target.find('*') == std::string::npos) {
        log().fmt_verbose("not using georeconnect, target [%1%] has no wildcard", target);
        georeconnect_allowed = false;
    } else if (starts_with(target, "server") && target.size() > 6 && target[6] >= '0' && target[6] <= '9') {
        // The size test keeps target[6] in range; a target starting "server7" is caught here,
        // while "servers" goes on to the branch below.
        log().fmt_verbose("not using georeconnect, target [%1%] is a server address", target);
        georeconnect_allowed = false;
    } else {
        std::string last_ip = my_saved_ip(original);
        // With no usable saved address the field is still sent, holding "?".
        if (!is_dotted_quad(last_ip))
            last_ip = "?";
        head += "Check-Last-Public-Ip: " + last_ip + "\r\n";
        log().fmt_verbose("sending last public IP [%1%] to be checked for georeconnect", last_ip);
    }
    // parse_additional strips the text it is given, so it works on a copy and the member keeps its
    // full form. From "12:abc/x,y" only the service "abc" is sent.
    std::string list = additional;
    int64_t age = 0;
    std::string service;
    if (parse_additional(age, service, list))
        head += "Service: " + service + "\r\n";
    head += "Connection-Target-Original: " + original + "\r\n";
    head += "Connection-Target: " + target + "\r\n\r\n";
    return head;
}

// Sends the head, waits for read_reply to signal, asks for the connection keys on channel 0 and
// then waits until keys_settled has run. Any failure disconnects before the exception leaves.
void rptMux::start_and_wait(const object<rptTransport>& pipe, long timeout)
{
    try {
        {
            // Held only for the assignment, so that other threads can take the lock while this one
            // sends and waits.
            global_lock guard;
            transport = pipe;
        }
        pipe->send(netbuf::from_string(build_head()));
        reply_signal.wait(timeout);
        {
            global_lock guard;
            // The result of the wait is not looked at; after a timeout reply_seen is still false
            // and the handshake fails here.
            if (!reply_seen || !reply_ok)
                throw exception::function("start_and_wait");
            if (georeconnect_pending)
                throw georeconnect();
            // A key_hash already in keys wins over the one stored for the grid; if both are empty,
            // the request carries an empty hash.
            std::string key_hash = xstd::take(keys, "key_hash");
            if (key_hash.empty() && def)
                key_hash = def->get_grid_setting("key_hash");
            netbuf request;
            xstd::packet_push(request, std::string("connection-keys"), key_hash);
            send(0, request, false);
        }
        wait_for_keys();
    } catch (const georeconnect&) {
        // Passed on unchanged so that the caller can tell a requested reconnect from a failure,
        // which the next handler turns into a plain function exception.
        disconnect();
        throw;
    } catch (const std::exception& e) {
        log().fmt_verbose("handshake failed: %1%", e.what());
        disconnect();
        throw exception::function("start_and_wait");
    }
}

// Each round waits at most one ping interval and then looks at keys_ready, so the flag and not the
// signal decides. The lock is taken after the wait and released at the end of the round.
void rptMux::wait_for_keys()
{
    const long long start = relative_time();
    for (;;) {
        keys_signal.wait_ms(timing.ping_interval_ms);
        const long long now = relative_time();
        global_lock guard;
        if (keys_ready)
            return;
        if (transport.empty())
            throw exception::function("start_and_wait");
        // Arriving data pushes back the silence limit but not the total one: with start 1000 and
        // limit_ms 500, the first check after 1500 fails however busy the connection is.
        if (now > transport->last_received() + timing.silence_ms || now > start + timing.limit_ms) {
            log().fmt_verbose("SSL handshake timeout");
            throw exception::function("start_and_wait");
        }
        log().fmt_verbose("waiting for SSL handshake to complete...");
        netbuf ping;
        xstd::packet_push(ping, std::string("ping-stealth"));
        send(0, ping, true);
    }
}

// Can be called with pieces of the head; nothing happens until reply_head is complete. Bytes
// behind the head are already frames and move on to frame_buffer.
void rptMux::read_reply(const netbuf& data)
{
    netbuf rest;
    if (!reply_head.push(data, rest))
        return;
    log().fmt_verbose("received response: [%1%]", reply_head.pop_redacted());
    reply_seen = true;
    reply_ok = reply_head.status >= 200 && reply_head.status <= 299 && reply_head.get_field("Protocol") == "MUXV2";
    log().fmt_verbose("response is %1%", reply_ok ? "OK" : "FAILURE");
    // accept_reply may still clear reply_ok when the grid does not match, which is why the flag is
    // tested again below.
    if (reply_ok)
        accept_reply();
    // Posted on failure too, so start_and_wait need not sit out its timeout, and only after
    // accept_reply, so that def and georeconnect_pending are settled when it wakes.
    reply_signal.post();
    if (!reply_ok)
        return;
    frame_buffer.append(rest);
    unpack_frames();
}

void rptMux::accept_reply()
{
    std::string packed = reply_head.get_field("Connection-Data");
    xstd::decode_base64(packed, xstd::base64_encoding);
    std::map<std::string, std::string> connection_data;
    bruk_packet<std::map<std::string, std::string>>::pop(packed, connection_data);
    const std::string grid_name = xstd::take(connection_data, "grid_name");
    // Comes before anything is taken over from the reply, so a refused server leaves def, the
    // certificate and to_store as they were.
    if (grid_bound_elsewhere(grid_name)) {
        reply_ok = false;
        return;
    }
    // pin_certificate reads the grid's settings through def, so def has to exist before that call.
    def = std::make_unique<connection_def>(xstd::take(connection_data, "grid_id"), grid_name,
                                           xstd::take(connection_data, "cp_protocol"), storage_location);
    pin_certificate(xstd::take(connection_data, "key_cs"));
    // Done before the reply is signalled, so channel 0 is in the set by the time start_and_wait
    // sends its key request there.
    secure_channels.insert(0);
    // Only collected here; keys_settled writes it out once the keys have arrived, so a handshake
    // that breaks off earlier stores none of it.
    to_store.pending = true;
    to_store.grid_name = grid_name;
    to_store.additional = reply_head.get_field("Additional");
    server = get_server_from_serverfield(reply_head);
    check_public_ip();
}

// An address without a stored binding accepts the grid the server names. keys_settled then records
// that name, and a later reply naming another grid is refused.
bool rptMux::grid_bound_elsewhere(const std::string& grid_name)
{
    if (original.empty())
        return false;
    const std::string key = grid_binding_key(original);
    const std::string bound = xstd::get_config_string_ex(storage_location, key);
    if (bound.empty() || bound == grid_name)
        return false;
    log().fmt_verbose(
        "refusing server: [%1%] belongs to grid [%2%], but the server names grid [%3%]; to accept the change, "
        "remove the file [%4%]",
        original, bound, grid_name, xstd::get_config_path(storage_location, key));
    return true;
}

// The order is a certificate already in keys, then the one stored for the grid, then the server's
// offer, so the offer counts only when neither of the others exists.
void rptMux::pin_certificate(const std::string& offered)
{
    if (!xstd::take(keys, "key_cs").empty()) {
        log().fmt_verbose("using saved server certificate");
        return;
    }
    const std::string saved = def->get_grid_setting("key_cs");
    keys["key_cs"] = saved.empty() ? offered : saved;
    log().fmt_verbose(saved.empty() ? "saving server provided certificate" : "using saved server certificate");
}

void rptMux::check_public_ip()
{
    const std::string public_ip = reply_head.get_field("Public-Ip");
    // An unchanged or malformed address ends the check, and a georeconnect suggestion that came
    // with it is ignored.
    if (!is_dotted_quad(public_ip) || public_ip == my_saved_ip(original))
        return;
    to_store.public_ip = public_ip;
    if (reply_head.get_field("Georeconnect").empty())
        return;
    if (georeconnect_allowed) {
        log().fmt_verbose("signalling georeconnect");
        // Only a flag is set here; start_and_wait throws the georeconnect on its own thread after
        // it wakes.
        georeconnect_pending = true;
    } else {
        log().fmt_verbose("ignoring server's georeconnect suggestion!");
    }
}

void rptMux::take_keys(netbuf& payload)
{
    netbuf packed;
    xstd::packet_pop(payload, packed);
    std::map<std::string, std::string> offered;
    bruk_packet<std::map<std::string, std::string>>::pop(packed, offered);
    if (offered.size() > max_key_entries) {
        log().fmt_verbose("refusing %1% connection keys", offered.size());
        throw exception::function("handle");
    }
    // Sizes are checked in a pass of their own, so a refused set has changed nothing in keys.
    for (const auto& [name, value] : offered) {
        if (value.size() > max_key_bytes) {
            log().fmt_verbose("refusing connection key [%1%] of %2% bytes", name, value.size());
            throw exception::function("handle");
        }
    }
    for (const auto& [name, value] : offered) {
        // The certificate was settled by pin_certificate, and the key exchange must not replace
        // it.
        if (name != "key_cs")
            keys[name] = value;
    }
    keys_settled();
}

void rptMux::keys_settled()
{
    if (def)
        save_connection_keys(*def, keys);
    // Clearing the flag makes this part run once per accepted reply; a later set of keys saves
    // only the keys.
    if (to_store.pending) {
        to_store.pending = false;
        if (!original.empty() && !to_store.grid_name.empty())
            xstd::set_config_string_ex(storage_location, grid_binding_key(original), to_store.grid_name,
                                       xstd::persistent);
        if (!to_store.public_ip.empty()) {
            log().fmt_verbose("saving new public IP [%1%]", to_store.public_ip);
            save_my_ip(original, to_store.public_ip);
        }
        save_additional(original, to_store.additional);
    }
    // Set after the saving and before the post, because wait_for_keys returns only when it sees
    // the flag.
    keys_ready = true;
    keys_signal.post();
}

void rptMux::save_connection_keys(const connection_def& grid, const std::map<std::string, std::string>& key_map)
{
    for (const auto& [name, value] : key_map) {
        // key_cs passes this test, so the certificate pinned now is the stored one that
        // pin_certificate finds next time.
        if (!starts_with(name, "key_"))
            continue;
        log().fmt_verbose("saving key [%1%]", name);
        grid.set_grid_setting(name, value);
    }
}

}  // namespace bruk
