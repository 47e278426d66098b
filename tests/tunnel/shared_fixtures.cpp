// The fixtures this area shares with the proxy-authentication and
// multiplexer tests, built into this executable as well: the real proxies
// and their origin server, and the runtime start-up with a throw-away home.
#include "auth/proxy_peers.cpp"
#include "mux/mux_env.cpp"
