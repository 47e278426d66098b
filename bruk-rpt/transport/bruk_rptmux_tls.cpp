// The TLS session of channel 1, trusting only the pinned certificate.
#include "transport/bruk_rptmux.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "net/bruk_xyssl.h"
#include "net/bruk_xyssl_filter.h"

namespace bruk {

// The filter is made on the first call and then reused, so key_cs must be in keys by then, and
// changing it later has no effect on an existing filter.
object<SSLFilter> rptMux::get_ssl_filter()
{
    if (!tls_filter.empty())
        return tls_filter;
    const auto pinned = keys.find("key_cs");
    if (pinned == keys.end() || pinned->second.empty()) {
        log().fmt_verbose("empty server cert");
        throw exception::function("get_ssl_filter");
    }
    const object<xyssl_x509> certificate(new xyssl_x509);
    if (certificate->x509parse_crt(pinned->second) != 0) {
        log().fmt_verbose("failed to parse server cert");
        throw exception::function("get_ssl_filter");
    }
    const object<xyssl_ctx> context(new xyssl_ctx);
    // Verification and the trusted certificate are both set before the filter is created from this
    // context; without either, the peer would not be checked against the pin.
    context->set_verify_peer(true);
    context->use_trusted_ca(certificate, "");
    tls_filter = xyssl_create_filter(context, false);
    return tls_filter;
}

}  // namespace bruk
