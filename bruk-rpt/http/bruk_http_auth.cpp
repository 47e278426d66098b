/*
 * Gets one request head accepted by a proxy, sending it again with credentials after each 407.
 * make_auth runs the loop and edits the same request from round to round; answer_challenge picks
 * the scheme, and auth_param::fetch supplies the user and password from the cache or the provider.
 * Most rounds start on a new connection, but the last NTLM message stays on the one that brought
 * its challenge. The credentials, the asked flag and probe_post live in auth_param and so carry
 * over to the tunnel's next request.
 */
#include "http/bruk_http_auth.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_time.h"
#include "http/bruk_http_response.h"
#include "http/xnet-http-auth.h"
#include "http/xnet-http-ntlm.h"
#include "net/bruk_set_mtu.h"

namespace bruk {

namespace {

const fmt_dbg log_auth("HTTP tunnel", true);

// Where the NTLM handshake stands between two answers of the proxy.
enum class ntlm_step {
    none,
    // A type-1 message went out: the next 407 carries the type-2 challenge.
    negotiated,
    // A type-3 message went out: a 407 now means it was rejected.
    answered,
    // The rejected handshake starts again from the unauthenticated request.
    restarted,
};

// Marks the provider's question as a dialogue under way, and its end, however
// it ends.
class dialogue {
public:
    explicit dialogue(auth_param& ap) : m_ap(ap) { m_ap.auth_started = true; }
    ~dialogue()
    {
        // The end time is stored before the flag drops, so a waiting thread that sees auth_started
        // false already finds the new auth_ended.
        m_ap.auth_ended = relative_time();
        m_ap.auth_started = false;
    }
    dialogue(const dialogue&) = delete;
    dialogue& operator=(const dialogue&) = delete;

private:
    auth_param& m_ap;
};

// Splits "user@domain" or "domain\user" into the NTLM account and domain;
// a "." domain keeps the machine's domain.
void split_ntlm_user(auth_param& ap)
{
    // "ann@corp" and "corp\ann" both give user "ann" and domain "corp"; "@" is looked for first. A
    // bare name changes nothing, so cached credentials that were split earlier keep their domain.
    const size_t at = ap.user.find('@');
    if (at != std::string::npos) {
        ap.domain = ap.user.substr(at + 1);
        ap.user = ap.user.substr(0, at);
        return;
    }
    const size_t slash = ap.user.find('\\');
    if (slash == std::string::npos)
        return;
    const std::string prefix = ap.user.substr(0, slash);
    if (prefix != ".")
        ap.domain = prefix;
    ap.user = ap.user.substr(slash + 1);
}

// Chooses a scheme from the challenges and authorises the request with it.
// Returns the NTLM step that follows.
ntlm_step answer_challenge(auth_param& ap, const tIProcessId& proxy, const xstd::http& response, xstd::http& request)
{
    const auto challenges = xnet::get_http_auth(response, true);
    const std::string realm = addr_as_string(proxy);
    const auto digest = challenges.find("digest");
    // A Digest challenge that can_digest_auth turns down falls through to NTLM and Basic instead
    // of ending the attempt.
    if (digest != challenges.end() && xnet::can_digest_auth(digest->second, false)) {
        log_auth.fmt_verbose("Trying Digest");
        ap.fetch(realm);
        xnet::set_digest_auth(request, true, digest->second, ap.user, ap.password, false, "");
        return ntlm_step::none;
    }
    if (challenges.count("ntlm")) {
        log_auth.fmt_verbose("Trying NTLM");
        ap.fetch(realm);
        split_ntlm_user(ap);
        log_auth.fmt_verbose("NTLM user=[%1%] host=[%2%] domain=[%3%]", ap.user, ap.host, ap.domain);
        xnet::set_ntlm_auth1(request, true, ap.host, ap.domain);
        return ntlm_step::negotiated;
    }
    if (challenges.count("basic")) {
        log_auth.fmt_verbose("Trying Basic");
        ap.fetch(realm);
        xnet::set_basic_auth(request, true, ap.user, ap.password);
        return ntlm_step::none;
    }
    log_auth.fmt_verbose("No known authentication algorithm");
    throw exception::function("make_auth");
}

template <typename F>
auto logged_exchange(F&& exchange)
{
    try {
        return exchange();
    } catch (const exception& e) {
        log_auth.fmt_verbose("No response: %1%", e.description());
        throw;
    } catch (...) {
        // Anything else (out of memory) is logged and passed on as it is.
        log_auth.fmt_verbose("No response");
        throw;
    }
}

}  // namespace

void auth_param::fetch(const std::string& for_realm)
{
    // asked means the current credentials were already tried without success. With a cached user,
    // the first 407 reuses it and sets asked; a second 407 drops it and asks the provider with
    // retry true. pwd_was_ok clears the flag, which makes the cache usable again.
    if (!asked && !user.empty() && realm == for_realm) {
        asked = true;
        return;
    }
    user.clear();
    password.clear();
    realm.clear();
    const dialogue asking(*this);
    provider->httpt_password_event(asked, for_realm, user, password);
    // Set only after the provider has returned, so a refusal does not leave the cache marked as
    // valid for this realm.
    realm = for_realm;
    asked = true;
}

void auth_param::pwd_was_ok()
{
    asked = false;
}

xstd::http make_auth(auth_param* ap, const tIProcessId& proxy, object<socket>& sock, xstd::http request,
                     netbuf& buffer)
{
    const bool is_post = request.method == "POST";
    const bool is_get = request.method == "GET";
    // Kept aside because a probe overwrites the field with "0".
    const std::string post_length = is_post ? request.get_field("Content-Length") : std::string();

    rec_lock lock(ap->mutex);
    if (is_get)
        ap->probe_post = false;
    if (is_post && ap->probe_post) {
        log_auth.fmt_verbose("Using null POST probe to retrieve server challenge");
        request.set_field("Content-Length", "0");
    }
    // Copied after the probe change, so an NTLM restart of a POST also begins with zero length.
    const xstd::http unauthenticated = request;
    ntlm_step ntlm = ntlm_step::none;

    while (true) {
        // A POST that announces a body gets no answer before the body is sent, so only its head
        // goes out and the credentials count as accepted. Only a zero-length POST goes on to read
        // an answer and can meet a challenge.
        if (is_post && request.get_field("Content-Length") != "0") {
            logged_exchange([&] {
                send_head(true, sock, request);
                return 0;
            });
            log_auth.fmt_verbose("Assuming OK for POST");
            ap->pwd_was_ok();
            xstd::http empty;
            empty.is_request = false;
            return empty;
        }
        const exchange_deadline deadline(ap->timeout);
        xstd::http response =
            logged_exchange([&] { return get_response(true, deadline, sock, request, buffer, netbuf()); });

        if (response.status == 200) {
            log_auth.fmt_verbose("OK");
            ap->pwd_was_ok();
            // Only a CONNECT answer is finished here; for other methods the rest of the answer is
            // left to the caller.
            if (request.method == "CONNECT")
                finish_resp(true, deadline, response, sock, buffer, nullptr);
            return response;
        }
        if (response.status >= 300 && response.status <= 399) {
            const std::string location = response.get_field("Location");
            log_auth.fmt_verbose("Redirect (error): %1%", location);
            throw exception::function("make_auth");
        }
        if (response.status != 407)
            throw exception::function("make_auth");

        log_auth.fmt_verbose("Proxy authorization required for %1%", request.method);
        if (is_get)
            ap->probe_post = true;
        if (ap->provider.empty())
            throw exception::function("make_auth");
        // A failed NTLM login runs none, negotiated, answered, restarted and back to none. The
        // next challenge then reaches fetch with asked still set, so the provider is asked for new
        // credentials.
        if (ntlm == ntlm_step::answered) {
            log_auth.fmt_verbose("NTLM authentication failed, restarting process");
            request = unauthenticated;
            ntlm = ntlm_step::restarted;
        } else if (ntlm == ntlm_step::negotiated) {
            log_auth.fmt_verbose("NTLM 2->3");
            xnet::set_ntlm_auth3(request, true, response, ap->host, ap->domain, ap->user, ap->password);
            ntlm = ntlm_step::answered;
        } else {
            ntlm = answer_challenge(*ap, proxy, response, request);
        }
        // The real length returns once the request carries its final credentials, and the next
        // round then sends the head and leaves. After a type-1 message or a restart the length
        // stays "0", because another challenge has to be read first.
        if (is_post && (ntlm == ntlm_step::none || ntlm == ntlm_step::answered))
            request.set_field("Content-Length", post_length);

        if (ntlm == ntlm_step::answered) {
            // The type-3 message must travel on the connection that carried
            // the challenge, which only works when this answer's end is known.
            if (!finish_resp(true, deadline, response, sock, buffer, nullptr)) {
                log_auth.fmt_verbose("NTLM challenge on a connection that cannot be kept");
                throw exception::function("make_auth");
            }
            continue;
        }
        log_auth.fmt_verbose("Resetting connection to [%1%] ...", addr_as_string(proxy));
        // Bytes left in the buffer belong to the connection being replaced and would be taken for
        // the start of the next answer.
        buffer.clear();
        sock = connect_tcp(proxy, ap->mtu, ap->timeout);
        if (ntlm == ntlm_step::restarted)
            ntlm = ntlm_step::none;
    }
}

}  // namespace bruk
