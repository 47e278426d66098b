/*
 * Builds Desktop Entry values in two layers: each argument is quoted for Exec first, then the
 * joined line is escaped as a string value.
 */
#include "core/qtutils_desktop_entry.h"

namespace QtUtils {

namespace {

QString quote_argument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

}  // namespace

QString desktopEntryString(const QString& value)
{
    QString escaped;
    // Only a blank at index 0 needs \s; those between arguments stay plain.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u' ' && i == 0)
            escaped += QStringLiteral("\\s");
        else
            escaped += c;
    }
    return escaped;
}

QString desktopEntryExec(const QStringList& argv)
{
    QStringList words;
    for (const QString& argument : argv)
        words.append(quote_argument(argument));
    // Quoting turns a$b into "a\$b"; this second layer doubles the backslash, giving "a\\$b". An
    // empty argument keeps its place as a pair of quotes.
    return desktopEntryString(words.join(u' '));
}

}  // namespace QtUtils
