// The tunnel attempts of the list, and the credentials source each tunnel
// gets: the preset proxy account of the settings once, then the application's
// provider.
#include "transport/bruk_autotransport_tunnel.h"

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
        // The preset goes out only on a first request; a retry means credentials were already
        // refused, so it goes to the provider, as does an empty preset user name.
        if (!retry && !user.empty()) {
            fmt_dbg("AutoTransport", true).fmt_verbose("trying forced account [%1%]", user);
            user_out = user;
            password_out = password;
            // Emptying the user name is what marks the preset as used: the next request falls
            // through to the provider even when its retry flag is false.
            user.clear();
            password.clear();
            return;
        }
        // A retry that arrives before the preset was offered discards it for good.
        user.clear();
        password.clear();
        provider->httpt_password_event(retry, realm, user_out, password_out);
    }

private:
    std::string user;
    std::string password;
    object<httpt_password> provider;
};

object<httpt> new_tunnel(const proxy_account& account, const attempt_setup& setup)
{
    // Each tunnel gets its own cached_pwd, so an account used up by one attempt is offered afresh
    // by the next, while the provider behind it is shared.
    const object<httpt_password> provider(new cached_pwd(account.user, account.password, setup.provider));
    return object<httpt>(new httpt(setup.sink, provider, setup.mtu));
}

}  // namespace

object<rptTransport> make_attempt(const attempt_kind::httpt_direct& kind, const attempt_setup& setup)
{
    const object<httpt> tunnel = new_tunnel(kind.account, setup);
    // The empty proxy name makes the legs go straight to the target.
    tunnel->connect(setup.timeout, kind.port, kind.target, "", kind.original);
    return object<rptTransport>(tunnel);
}

object<rptTransport> make_attempt(const attempt_kind::httpt_proxy& kind, const attempt_setup& setup)
{
    const object<httpt> tunnel = new_tunnel(kind.account, setup);
    tunnel->connect(setup.timeout, kind.port, kind.target, kind.proxy, kind.original);
    return object<rptTransport>(tunnel);
}

object<rptTransport> make_attempt(const attempt_kind::https_proxy& kind, const attempt_setup& setup)
{
    const object<httpt> tunnel = new_tunnel(kind.account, setup);
    // cconnect takes the proxy before the target, the reverse of connect, and the port is part of
    // the target text.
    tunnel->cconnect(setup.timeout, kind.proxy, kind.target);
    return object<rptTransport>(tunnel);
}

}  // namespace bruk
