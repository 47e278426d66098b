/*
 * Turns text into the forms that labels, logs and buttons need; the functions share no state and
 * do not call one another.
 */
#include "core/qtutils_strings.h"

#include "core/qtutils_text_resources.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>

namespace QtUtils {

std::string toUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString fromUtf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString join(const QList<QString>& list, const QString& separator)
{
    QStringList present;
    for (const QString& item : list)
        if (!item.isEmpty())
            present.append(item);
    return present.join(separator);
}

QString shortenText(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    // With limit 10 a longer text keeps 7 characters before the dots; with limit 2 it keeps none.
    // The test for kept > 0 must then come first, as at(-1) is out of range.
    qsizetype kept = qMax(limit - 3, 0);
    if (kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.left(kept) + QStringLiteral("...");
}

QString cutForLog(const QString& text)
{
    if (text.size() <= log_message_chars)
        return text;
    // A text of 5000 characters keeps 4096 and reports 904 more, or keeps 4095 and reports 905
    // where the cut would split a pair.
    qsizetype kept = log_message_chars;
    if (text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.first(kept) + QStringLiteral(" [cut: %1 more characters]").arg(text.size() - kept);
}

QString buttonEscape(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString htmlToPlain(const QString& html)
{
    // A plain document would read the style sheets the HTML names.
    OwnResourcesDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QString dayOfWeek(const char* context, int day)
{
    static constexpr std::array<const char*, 7> names = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                         "Friday", "Saturday", "Sunday"};
    // Checked before the cast below, which would turn a negative day into a huge index.
    if (day < 0 || day >= static_cast<int>(names.size()))
        return QString();
    return QCoreApplication::translate(context, names[static_cast<size_t>(day)]);
}

}  // namespace QtUtils
