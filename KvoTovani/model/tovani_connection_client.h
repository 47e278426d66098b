// KvoTovani::ConnectionClient: one client named across all connections, by
// connection id and client id. A plain value; any thread.
#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>

namespace KvoTovani {

struct ConnectionClient {
    int connection = 0;
    QString client;

    bool operator==(const ConnectionClient& other) const = default;
};

}  // namespace KvoTovani

Q_DECLARE_METATYPE(KvoTovani::ConnectionClient)
