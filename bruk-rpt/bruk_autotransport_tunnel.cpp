// The tunnel attempts of the list ("httpt-direct", "httpt-proxy",
// "https-proxy").
#include "bruk_autotransport.h"

namespace bruk {

object<rptTransport> AutoTransport::tunnel_attempt(const cmd&, const object<rptTransportSink>&, long)
{
    throw exception::function("tunnel_attempt");
}

}  // namespace bruk
