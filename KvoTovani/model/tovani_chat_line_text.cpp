#include "model/tovani_chat_line_text.h"

#include "core/qtutils_strings.h"

#include <QtCore/QDate>
#include <QtCore/QLocale>

namespace KvoTovani {

namespace {

// What lies between the first `start` and the last `end` after it, as a
// whole-text match of ".*START(.*)END.*" finds it, in one pass over the
// text: a chat line may hold 100,000 characters, and a backtracking
// pattern read it many times over on the window's thread.
QString between(QLatin1StringView start, QLatin1StringView end, const QString& html)
{
    const qsizetype from = html.indexOf(start);
    if (from < 0)
        return {};
    const qsizetype to = html.lastIndexOf(end);
    const qsizetype inner = from + start.size();
    return to >= inner ? html.mid(inner, to - inner) : QString();
}

}  // namespace

QString smartTodayTimestamp(const QDateTime& time)
{
    const QLocale locale;
    if (time.date() == QDate::currentDate())
        return locale.toString(time.time(), QLocale::ShortFormat);
    return locale.toString(time, QLocale::ShortFormat);
}

QDateTime chatLineRecordTime(const QMap<QString, QString>& record)
{
    bool ok = false;
    const qint64 seconds = record.value(QStringLiteral("sent")).toLongLong(&ok, 10);
    return QDateTime::fromSecsSinceEpoch(ok ? seconds : 0);
}

QString chatLineRender(const QString& html, const QDateTime& time)
{
    static const QString marker = QStringLiteral("<--!TIMESTAMP!-->");
    if (!html.contains(marker))
        return html;
    return QString(html).replace(marker, smartTodayTimestamp(time));
}

QString chatLineExtractHtml(const QString& html)
{
    return between(QLatin1StringView("<--!TXTS!-->"), QLatin1StringView("<--!TXTE!-->"), html);
}

QString chatLineExtractPlain(const QString& html)
{
    const QString text = chatLineExtractHtml(html);
    return text.isEmpty() ? QString() : QtUtils::htmlToPlain(text);
}

QString chatLineExtractCanned(const QString& html)
{
    const QString candidate = between(QLatin1StringView("<--!CNS!-->"), QLatin1StringView("<--!CNE!-->"), html);
    return candidate.isEmpty() ? QString() : QtUtils::htmlToPlain(candidate);
}

}  // namespace KvoTovani
