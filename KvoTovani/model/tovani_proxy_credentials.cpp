/*
 * Registers one shared dialog function on the given handle; each handle needs its own call.
 */
#include "model/tovani_proxy_credentials.h"

#include "core/qtutils_proxy_auth.h"
#include "transport/bruk_autotransport_c.h"

namespace KvoTovani {

void installProxyCredentials(autotransport* handle)
{
    autotransport_set_http_password(handle, &QtUtils::http_auth_dialog, nullptr);
}

}  // namespace KvoTovani
