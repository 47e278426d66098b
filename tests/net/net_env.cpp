// Starts the parts of the runtime that sockets, the poller and transports use.
#include "support/net_runtime_env.h"
