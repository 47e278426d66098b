// The server text of a connection, as the transport is configured from it:
// "host", "host:port", either followed by "/transports". The transport list
// is whatever follows the first "/"; the port only counts when the rest is
// exactly a non-empty host, a colon and digits, so "host:" is a host name of
// its own (colon included) on the default port.
//
// Pure function over values; any thread; nothing throws but allocation.
#pragma once

#include <QtCore/QString>

namespace KvoTovani {

struct ServerAddress {
    static constexpr int defaultPort = 7615;

    QString target;  // host, with ":port" when one was given
    QString host;  // the login's "address"
    int port = defaultPort;
    QString transports;  // empty: the transport's own choice
    bool forced = false;  // a "/" was present, even with an empty list
};

ServerAddress parseServerAddress(const QString& server);

}  // namespace KvoTovani
