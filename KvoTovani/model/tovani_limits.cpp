/*
 * Holds the protocol limits in one process-wide table, counts how often a connection passed one,
 * and measures what stored texts cost against those limits. The three reporting functions differ
 * only in wording: each passes a log phrase and a translated notice to reportLimit, which decides
 * from a shared count whether to log and whether to show the notice. None of them drops or refuses
 * anything; that is the caller's part. Table and counts are unlocked statics.
 */
#include "model/tovani_limits.h"

#include "model/tovani_ui_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QPair>

#include <algorithm>

namespace KvoTovani {
namespace {

ProtocolLimits& limitsInForce()
{
    // Built on first use. setProtocolLimits assigns into this same object, so a reference taken
    // earlier from protocolLimits() reads the new values.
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

// A string's header and allocation, and its share of the node that holds it
// (measured on a map of 64-unit strings).
constexpr qint64 bytesPerString = 64;

void reportLimit(int connection, const char* what, const QString& shown, qint64 limit, const char* outcome,
                 const QString& notice)
{
    // A new key starts at 0, so the first refusal counts as 1. The key holds the text of `what`,
    // not its pointer, and all three reporting functions share it: one kind reported through two
    // of them still shows one notice.
    const qint64 count = ++refusals()[{connection, QString::fromLatin1(what)}];
    // Logs refusals 1, 1001, 2001 and so on.
    if (count % refusalsPerLogLine == 1)
        qDebug().noquote() << QStringLiteral("Connection %1 sent more %2 than the limit of %3 %4; so far: %5")
                                  .arg(connection)
                                  .arg(QString::fromLatin1(what))
                                  .arg(limit)
                                  .arg(QString::fromLatin1(outcome))
                                  .arg(count);
    if (count > 1)
        return;
    uiHooks().limitReached(connection, notice.arg(shown).arg(limit));
}

}  // namespace

const ProtocolLimits& protocolLimits()
{
    return limitsInForce();
}

void setProtocolLimits(const ProtocolLimits& limits)
{
    limitsInForce() = limits;
    // The next refusal of each kind counts as 1 again, so it logs and shows its notice anew.
    refusals().clear();
}

void limitExceeded(int connection, const char* what, const QString& shown, qint64 limit)
{
    reportLimit(connection, what, shown, limit, "and the item past it was not stored",
                QCoreApplication::translate("limits",
                                            "[]The server sent more <_arg _T=\"what\">%1</_arg> than the console keeps "
                                            "(at most <_arg _T=\"limit\">%2</_arg>). What went past the limit was not "
                                            "stored."));
}

void oldestGaveWay(int connection, const char* what, const QString& shown, qint64 limit)
{
    reportLimit(connection, what, shown, limit, "and the oldest gave way",
                QCoreApplication::translate("limits",
                                            "[]The server sent more <_arg _T=\"what\">%1</_arg> than the console keeps "
                                            "(at most <_arg _T=\"limit\">%2</_arg>). The oldest gave way to the "
                                            "newer ones."));
}

void indexLimitPassed(int connection, const char* what, const QString& shown, qint64 limit)
{
    reportLimit(connection, what, shown, limit, "and the items past it are kept but not indexed",
                QCoreApplication::translate("limits",
                                            "[]The server sent more <_arg _T=\"what\">%1</_arg> than the console "
                                            "indexes (at most <_arg _T=\"limit\">%2</_arg>). Nothing was lost: the "
                                            "canned responses past the limit are kept and found by reading their "
                                            "text, which makes the search slower."));
}

// Counts length, not capacity, unlike storedBytes: "name" with "Anna" is 8 units.
qsizetype recordUnits(const QMap<QString, QString>& record)
{
    qsizetype units = 0;
    for (auto entry = record.cbegin(); entry != record.cend(); ++entry)
        units += entry.key().size() + entry.value().size();
    return units;
}

// A text of 10 units with room for 30 costs 64 + 2 * 30 = 124 bytes; an empty one still costs 64.
// The larger of the two is taken because capacity() is 0 for a literal's text.
qint64 storedBytes(const QString& text)
{
    // What the string holds, not what it shows: a decoded line keeps room
    // for as many units as it had bytes of UTF-8.
    return bytesPerString + 2 * qint64{std::max(text.size(), text.capacity())};
}

// Each entry costs two strings, so at least 128 bytes even when both are empty.
qint64 storedBytes(const QMap<QString, QString>& record)
{
    qint64 bytes = 0;
    for (auto entry = record.cbegin(); entry != record.cend(); ++entry)
        bytes += storedBytes(entry.key()) + storedBytes(entry.value());
    return bytes;
}

namespace {

// Texts that share one buffer are each counted in full, and spare room in the container itself is
// not counted.
template <class Texts>
qint64 textsBytes(const Texts& texts)
{
    qint64 bytes = 0;
    for (const QString& text : texts)
        bytes += storedBytes(text);
    return bytes;
}

}  // namespace

qint64 storedBytes(const QList<QString>& texts)
{
    return textsBytes(texts);
}

qint64 storedBytes(const QSet<QString>& texts)
{
    return textsBytes(texts);
}

}  // namespace KvoTovani
