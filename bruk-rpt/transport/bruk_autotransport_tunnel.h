// The selector's tunnel attempts ("httpt-direct", "httpt-proxy",
// "https-proxy"), each through a new bruk::httpt whose credentials source
// offers the attempt's preset proxy account once, then the given provider.
//
// Called on the selector's thread without the global lock; each blocks up to
// the time-out. Returns the connected tunnel, started with the sink. Throws
// what the tunnel's connect or cconnect throws (bruk_httpt.h); a tunnel that
// fails has disconnected itself first.
#pragma once

#include "base/bruk_object.h"
#include "http/bruk_http_auth.h"
#include "net/bruk_transport.h"
#include "transport/bruk_autotransport_cmd.h"

namespace bruk {

// What every attempt of one selector is made with.
struct attempt_setup {
    object<rptTransportSink> sink;
    object<httpt_password> provider;
    int mtu = 0;
    long timeout = 0;
};

object<rptTransport> make_attempt(const attempt_kind::httpt_direct& kind, const attempt_setup& setup);
object<rptTransport> make_attempt(const attempt_kind::httpt_proxy& kind, const attempt_setup& setup);
object<rptTransport> make_attempt(const attempt_kind::https_proxy& kind, const attempt_setup& setup);

}  // namespace bruk
