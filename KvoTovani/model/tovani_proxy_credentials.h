// The web-proxy credentials question of a transport handle: installed on
// every handle a Connection configures, so a proxy that asks for an account
// reaches the window side's dialog. GUI thread; nothing throws.
#pragma once

struct autotransport;

namespace KvoTovani {

void installProxyCredentials(autotransport* handle);

}  // namespace KvoTovani
