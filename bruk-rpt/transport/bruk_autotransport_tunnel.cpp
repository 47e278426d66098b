// The tunnel attempts of the list ("httpt-direct", "httpt-proxy",
// "https-proxy"), and the credentials source each tunnel gets: the preset
// proxy account of the settings once, then the application's provider.
#include "transport/bruk_autotransport.h"

#include "base/bruk_errlog.h"
#include "transport/bruk_httpt.h"

namespace bruk {

namespace {

class cached_pwd : public httpt_password {
public:
    cached_pwd(std::string preset_user, std::string preset_password, const object<httpt_password>& fallback)
        : user(std::move(preset_user)), password(std::move(preset_password)), provider(fallback)
    {
    }

    void httpt_password_event(bool retry, const std::string& realm, std::string& user_out,
                              std::string& password_out) override
    {
        if (!retry && !user.empty()) {
            fmt_dbg("AutoTransport", true).fmt_verbose("trying forced account [%1%]", user);
            user_out = user;
            password_out = password;
            user.clear();
            password.clear();
            return;
        }
        user.clear();
        password.clear();
        provider->httpt_password_event(retry, realm, user_out, password_out);
    }

private:
    std::string user;
    std::string password;
    object<httpt_password> provider;
};

const std::string& text(const AutoTransport::cmd& c, size_t index)
{
    if (index >= c.strings.size())
        throw exception::function("get_next");
    return c.strings[index];
}

uint16_t port(const AutoTransport::cmd& c)
{
    if (c.ports.empty())
        throw exception::function("get_next");
    return c.ports.front();
}

}  // namespace

object<rptTransport> AutoTransport::tunnel_attempt(const cmd& c, const object<rptTransportSink>& sink, long timeout)
{
    const bool proxied = c.type == "httpt-proxy";
    const size_t account = proxied ? 3 : 2;
    const object<httpt_password> provider(new cached_pwd(text(c, account), text(c, account + 1), password));
    const object<httpt> tunnel(new httpt(sink, provider, mtu));
    // A tunnel whose connect fails has disconnected itself before throwing.
    if (c.type == "httpt-direct")
        tunnel->connect(timeout, port(c), text(c, 0), "", text(c, 1));
    else if (proxied)
        tunnel->connect(timeout, port(c), text(c, 1), text(c, 0), text(c, 2));
    else
        tunnel->cconnect(timeout, text(c, 0), text(c, 1));
    return object<rptTransport>(tunnel);
}

}  // namespace bruk
