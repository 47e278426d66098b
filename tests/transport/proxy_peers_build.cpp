// The real web proxies and the scripted proxy of the proxy-authentication
// tests, built into this executable as well.
#include "auth/proxy_peers.cpp"
#include "auth/scripted_proxy.cpp"
