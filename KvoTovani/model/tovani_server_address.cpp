/*
 * Splits a server text in two steps, first at the first "/", then at the port of what stands
 * before it. A step that does not match leaves the values set before it, so any text gives a
 * result.
 */
#include "model/tovani_server_address.h"

#include <QtCore/QRegularExpression>

namespace KvoTovani {

ServerAddress parseServerAddress(const QString& server)
{
    static const QRegularExpression withTransports(QRegularExpression::anchoredPattern(QStringLiteral("([^/]*)/(.*)")),
                                                   QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression withPort(QRegularExpression::anchoredPattern(QStringLiteral("([^:]+):(\\d+)")));
    ServerAddress out;
    out.target = server;
    const QRegularExpressionMatch transports = withTransports.match(server);
    if (transports.hasMatch()) {
        out.target = transports.captured(1);
        out.transports = transports.captured(2);
        out.forced = true;
    }
    out.host = out.target;
    const QRegularExpressionMatch port = withPort.match(out.target);
    if (port.hasMatch()) {
        bool ok = false;
        const int number = port.captured(2).toInt(&ok);
        out.host = port.captured(1);
        // Digits too large for an int, as in "host:99999999999", give port 0 and not the default,
        // while the host is still split off.
        out.port = ok ? number : 0;
    }
    return out;
}

}  // namespace KvoTovani
