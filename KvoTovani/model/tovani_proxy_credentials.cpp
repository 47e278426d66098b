#include "model/tovani_proxy_credentials.h"

#include "transport/bruk_autotransport_c.h"

namespace KvoTovani {

// No credentials dialog yet: a proxy that asks for an account is refused.
void installProxyCredentials(autotransport* handle)
{
    autotransport_set_http_password(handle, nullptr, nullptr);
}

}  // namespace KvoTovani
