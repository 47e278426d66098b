/*
 * Starts a real proxy on a generated configuration and runs a small threaded server for it to
 * reach. The proxy side picks a port, writes the configuration and helper files into a temporary
 * directory, starts the child and waits until it accepts, with up to three attempts. The server
 * side has one accepting thread and one thread per connection. They share the atomic stop flag,
 * which every polling loop checks, so shutdown needs no wake-up and takes effect within about 100
 * ms of idle waiting.
 */
#include "proxy_peers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace auth_test {

namespace {

// Takes the port in host byte order; 0 makes bind choose a free one.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string run_text(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed");
    char piece[256];
    while (fgets(piece, sizeof piece, pipe))
        out += piece;
    pclose(pipe);
    // The output loses its trailing newlines, so the caller can build a one-line entry from it.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

void write_file(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // proxy is started on it.
    std::ofstream(path) << text;
}

// Reads until `wanted` bytes are in `data` or the peer is done; polls so the
// server notices when it should stop.
bool read_more(int fd, std::string& data, const std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        // A timeout only leads back to the stop check; without it an idle connection would keep
        // its thread, and the join in serve, waiting.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char piece[65536];
        const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got <= 0)
            return false;
        data.append(piece, static_cast<size_t>(got));
        return true;
    }
    return false;
}

bool is_http(const std::string& data)
{
    return data.rfind("GET ", 0) == 0 || data.rfind("POST ", 0) == 0;
}

size_t content_length(const std::string& head)
{
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Lower-casing keeps every offset, so a position found in the copy also fits head. The leading
    // newline ties the match to the start of a line, and 16 is the length of the searched text.
    // For "\nContent-Length: 5" strtoul starts at the space, skips it and returns 5; with no such
    // header the length is 0.
    const size_t at = lower.find("\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 16, nullptr, 10);
}

// Owns fd and closes it at the end. Data collects in one buffer across reads, and each pass
// decides from its start whether to echo it raw or to answer a request.
void serve_connection(int fd, const std::atomic<bool>* stop)
{
    std::string data;
    while (read_more(fd, data, *stop)) {
        // A short start such as "PO" may still grow into "POST ", so it waits for more bytes
        // instead of being echoed.
        if (data.size() < 5 && std::string("POST ").rfind(data, 0) == 0)
            continue;
        if (!is_http(data)) {
            test_support::send_while_taken(fd, data);
            data.clear();
            continue;
        }
        const size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        const std::string head = data.substr(0, end + 4);
        const size_t length = content_length(head);
        // The body may arrive after the head: a 100-byte head with length 20 is answered only once
        // 120 bytes are there.
        if (data.size() < head.size() + length)
            continue;
        const std::string body = head.rfind("POST ", 0) == 0 ? data.substr(head.size(), length)
                                                             : std::string(origin_server::get_body());
        test_support::send_while_taken(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        // Only the answered request is removed; bytes that came behind it stay in the buffer.
        data.erase(0, head.size() + length);
    }
    ::close(fd);
}

}  // namespace

// Binding to port 0 makes the system pick, and getsockname reads the choice back. Nothing holds
// the port after the close, so callers must be ready to lose it.
int free_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

proxy_process::proxy_process(proxy_kind kind)
{
    char pattern[] = "/tmp/proxy-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why pattern is a writable
    // array.
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    // squid drops to its own user, which must reach the helper files.
    std::filesystem::permissions(m_dir, std::filesystem::perms::all);
    // The port is only free when asked; another test's connection may take
    // it before the proxy binds, so a proxy that does not come up is tried
    // again on a fresh port.
    for (int attempt = 1;; ++attempt) {
        m_port = free_port();
        // The port is part of the configuration and of squid's service name, so both are made anew
        // for each attempt.
        write_config(kind);
        m_process = std::make_unique<test_support::child_process>(m_argv, test_support::child_output::discarded);
        if (test_support::accepting(static_cast<uint16_t>(m_port)))
            return;
        m_process.reset();
        if (attempt == 3)
            throw std::runtime_error(m_argv[0] + " did not start listening; its log:\n" + logs());
    }
}

std::string proxy_process::logs() const
{
    std::string text;
    for (const char* name : {"cache.log", "tinyproxy.log"}) {
        std::ifstream in(m_dir + "/" + name, std::ios::binary);
        if (in)
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A 10000-byte log loses its first 1808 bytes, and the end, nearest the failure, remains.
    const size_t keep = 8192;
    return text.size() > keep ? text.substr(text.size() - keep) : text;
}

proxy_process::~proxy_process()
{
    // The proxy goes first, because it keeps its logs and pid file in the directory. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    m_process.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void proxy_process::write_config(proxy_kind kind)
{
    const std::string conf = m_dir + "/proxy.conf";
    const std::string port = std::to_string(m_port);
    if (kind == proxy_kind::tinyproxy_basic) {
        write_file(conf, "Port " + port + "\nListen 127.0.0.1\nTimeout 30\nUser root\nGroup root\n" +
                             "LogFile \"" + m_dir + "/tinyproxy.log\"\nLogLevel Info\nPidFile \"" + m_dir +
                             "/tinyproxy.pid\"\nMaxClients 20\nAllow 127.0.0.1\nBasicAuth " + good_user + " " +
                             good_password + "\n");
        // With -d tinyproxy stays in the foreground, so the child process is the proxy itself; -N
        // does the same for squid.
        m_argv = {"/usr/bin/tinyproxy", "-d", "-c", conf};
        return;
    }
    std::string scheme;
    switch (kind) {
    case proxy_kind::squid_basic: {
        // Built by appending: gcc 12 takes the chain of + on temporaries,
        // inlined at -O1, for a write past a string (-Warray-bounds).
        std::string command("openssl passwd -1 ");
        // The password goes to the shell unquoted, so good_password must stay free of characters
        // the shell treats specially.
        command += good_password;
        std::string line(good_user);
        line.append(":").append(run_text(command)).append("\n");
        write_file(m_dir + "/passwd", line);
        scheme = "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + m_dir +
                 "/passwd\nauth_param basic children 1\nauth_param basic realm proxy\n";
        break;
    }
    case proxy_kind::squid_digest:
        // The digest helper takes the password in plain text, unlike the basic one, which reads a
        // hash.
        write_file(m_dir + "/digest", std::string(good_user) + ":" + good_password + "\n");
        scheme = "auth_param digest program /usr/lib/squid/digest_file_auth " + m_dir +
                 "/digest\nauth_param digest children 1\nauth_param digest realm proxy\n";
        break;
    default:
        scheme = "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\nauth_param ntlm children 1\n";
        break;
    }
    // Runs before proxy.conf is written, so on the first attempt it touches only the helper's
    // file, making it readable to squid's own user.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
    // The scheme must stand before the proxy_auth acl, which squid accepts only once a scheme is
    // configured. The http_access rules apply in order, first match first, so "deny all" must stay
    // last.
    write_file(conf, "http_port 127.0.0.1:" + port + "\npid_filename " + m_dir + "/squid.pid\ncache_log " + m_dir +
                         "/cache.log\naccess_log " + m_dir + "/access.log\ncache_store_log none\ncoredump_dir " +
                         m_dir + "\ncache deny all\nshutdown_lifetime 0 seconds\n" + scheme +
                         "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n");
    // squid names its shared memory segments after the service name; two
    // instances under the default name truncate each other's segments.
    m_argv = {"/usr/sbin/squid", "-N", "-n", "proxytest" + port, "-f", conf};
}

origin_server::origin_server()
{
    // The socket listens before the thread starts, so port() is valid and clients can connect as
    // soon as the constructor returns.
    m_listen = listen_loopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

origin_server::~origin_server()
{
    m_stop = true;
    // serve returns only after joining its connection threads, so nothing uses m_listen or m_stop
    // once this join is done.
    m_thread.join();
    ::close(m_listen);
}

void origin_server::serve()
{
    std::vector<std::thread> connections;
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        // Each thread gets a pointer to m_stop, which outlives it because of the joins below.
        if (fd >= 0)
            connections.emplace_back(serve_connection, fd, &m_stop);
    }
    for (auto& t : connections)
        t.join();
}

}  // namespace auth_test
