// Proxy authentication of the HTTP tunnel's requests.
//
// httpt_password is the credentials provider the application supplies (held
// through bruk::object handles). auth_param is one tunnel's authentication
// state: the cached credentials and the NTLM names; the tunnel owns it and its
// legs share it. make_auth sends one request head, answers 407 challenges
// (Digest, then NTLM, then Basic) until the proxy accepts, and returns the
// answer.
//
// Threads: make_auth holds auth_param::mutex for the whole call, so the legs
// of one tunnel authenticate one at a time and the provider is never asked
// twice at once; fetch and pwd_was_ok are called with that mutex held.
// Failures throw bruk::exception (see make_auth). Credentials are never
// logged: heads are logged with their authorization values redacted.
#pragma once

#include "base/bruk_lock.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "http/xstd-http.h"
#include "net/bruk_procid.h"
#include "net/bruk_socket.h"

#include <atomic>
#include <string>

namespace bruk {

class httpt_password {
public:
    virtual ~httpt_password() = default;
    // Fills user and password for the realm, or throws bruk::exception to
    // refuse. retry is set when the credentials handed out last for this
    // tunnel were not accepted.
    virtual void httpt_password_event(bool retry, const std::string& realm, std::string& user,
                                      std::string& password) = 0;
};

struct auth_param {
    // The last GET needed proxy authentication: a POST first goes out as a
    // zero-length probe.
    bool probe_post = false;
    // Set only while the provider is being asked (a person may be typing a
    // password), and auth_ended (relative_time) when it last answered: a
    // waiting connect reads both without the record's mutex, so that only a
    // dialogue, never a slow proxy, extends its wait.
    std::atomic<bool> auth_started = false;
    std::atomic<long long> auth_ended = 0;
    bool asked = false;
    std::string domain;
    std::string host;
    object<httpt_password> provider;
    // Seconds for each request/answer exchange and each new connection.
    long timeout = 0;
    // The bound a new connection to the proxy gets (bruk::set_mtu; 0 for none).
    int mtu = 0;
    rec_mutex mutex;
    std::string user;
    std::string password;
    std::string realm;

    // Reuses the cached credentials once for the same realm, else asks the
    // provider (its exception leaves fetch with `asked` unchanged).
    void fetch(const std::string& for_realm);
    void pwd_was_ok();
};

// Sends the request on the socket (connected to proxy) and answers 407
// challenges until the proxy answers 200; may replace the socket by a new
// connection to proxy, bounded by ap->mtu. Each request and its answer (head
// and drained body) get ap->timeout seconds in all. Returns the final answer,
// or an empty answer for a POST with a body (sent at once, not read). Bytes
// after the answer's head stay in buffer. Throws on no answer in time, a
// redirect, another status, no provider or known scheme, the provider's
// refusal and encoder errors.
xstd::http make_auth(auth_param* ap, const tIProcessId& proxy, object<socket>& sock, xstd::http request,
                     netbuf& buffer);

}  // namespace bruk

namespace xstd {

// The machine's name split at its first "." into host and domain.
// Throws ":Error in 'get_hostname'" when the name cannot be read.
void get_hostname(std::string& host, std::string& domain);

}  // namespace xstd
