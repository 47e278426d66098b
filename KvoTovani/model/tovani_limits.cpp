#include "model/tovani_limits.h"

#include "model/tovani_ui_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QPair>

namespace KvoTovani {
namespace {

ProtocolLimits& limitsInForce()
{
    static ProtocolLimits limits;
    return limits;
}

// How often each (connection, kind) was refused: the first refusal shows the
// notice, and a flood of them logs one line in a thousand.
QHash<QPair<int, QString>, qint64>& refusals()
{
    static QHash<QPair<int, QString>, qint64> counts;
    return counts;
}

constexpr qint64 refusalsPerLogLine = 1000;

}  // namespace

const ProtocolLimits& protocolLimits()
{
    return limitsInForce();
}

void setProtocolLimits(const ProtocolLimits& limits)
{
    limitsInForce() = limits;
    refusals().clear();
}

void limitExceeded(int connection, const char* what, const QString& shown, qint64 limit)
{
    const qint64 count = ++refusals()[{connection, QString::fromLatin1(what)}];
    if (count % refusalsPerLogLine == 1)
        qDebug() << "Connection" << connection << "sent more" << what << "than the limit of" << limit
                 << "and the item past it was not stored; refusals so far:" << count;
    if (count > 1)
        return;
    const QString text =
        QCoreApplication::translate("limits",
                                    "[]The server sent more <_arg _T=\"what\">%1</_arg> than the console keeps "
                                    "(at most <_arg _T=\"limit\">%2</_arg>). What went past the limit was not stored.")
            .arg(shown)
            .arg(limit);
    uiHooks().limitReached(connection, text);
}

qsizetype recordUnits(const QMap<QString, QString>& record)
{
    qsizetype units = 0;
    for (auto entry = record.cbegin(); entry != record.cend(); ++entry)
        units += entry.key().size() + entry.value().size();
    return units;
}

}  // namespace KvoTovani
