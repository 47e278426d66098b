// Proxy authentication uses sockets, so its tests start the network runtime.
#include "support/net_runtime_env.h"
