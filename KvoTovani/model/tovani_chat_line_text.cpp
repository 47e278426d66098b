#include "model/tovani_chat_line_text.h"

#include "core/qtutils_strings.h"

#include <QtCore/QDate>
#include <QtCore/QLocale>
#include <QtCore5Compat/QRegExp>

namespace KvoTovani {

namespace {

QString between(const QString& pattern, const QString& html)
{
    QRegExp marked(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    return marked.exactMatch(html) ? marked.cap(1) : QString();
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
    return between(QStringLiteral(".*<--!TXTS!-->(.*)<--!TXTE!-->.*"), html);
}

QString chatLineExtractPlain(const QString& html)
{
    const QString text = chatLineExtractHtml(html);
    return text.isEmpty() ? QString() : QtUtils::htmlToPlain(text);
}

QString chatLineExtractCanned(const QString& html)
{
    const QString candidate = between(QStringLiteral(".*<--!CNS!-->(.*)<--!CNE!-->.*"), html);
    return candidate.isEmpty() ? QString() : QtUtils::htmlToPlain(candidate);
}

}  // namespace KvoTovani
