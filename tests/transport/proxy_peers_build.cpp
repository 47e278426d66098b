// The real web proxies of the proxy-authentication tests, built into this
// executable as well.
#include "auth/proxy_peers.cpp"
