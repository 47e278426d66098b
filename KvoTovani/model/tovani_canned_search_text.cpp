// The canned query's text: the line the supporter types read item by item,
// and the query written back in its text form (which parses back to the
// same query) or its human form.
#include "model/tovani_canned_search.h"

#include <QtCore/QObject>
#include <QtCore5Compat/QRegExp>

namespace KvoTovani {

namespace {

// Greedy QRegExp semantics with exactMatch over the whole remaining text,
// the last group taking the rest.
bool matchWhole(const QString& pattern, const QString& text, QRegExp& re)
{
    // The match runs on the caller's object, so its captures can still be read with cap() after
    // this returns.
    re = QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    return re.exactMatch(text);
}

}  // namespace

CannedSearch::CannedSearch(const QList<Term>& match, SortBy sortBy, const QSet<Boost>& boosts)
    : m_match(match),
      m_sortby(sortBy),
      m_boost(boosts)
{
}

// Reads items off the front of the text until no parser accepts what is left; that remainder is
// ignored. Each accepted item takes at least one character, so the loop ends. A sort order in the
// text replaces the argument, the last one winning, while boosts are added to those given. For
// example, "kw=hi foo sortby=text" gives a keyword term, a text term and SortBy::Text.
CannedSearch::CannedSearch(QString text, SortBy sortBy, const QSet<Boost>& boosts) : m_sortby(sortBy), m_boost(boosts)
{
    for (;;) {
        SortBy order;
        Boost boost;
        Term term;
        if (parse_sortby(text, order))
            m_sortby = order;
        else if (parse_boost(text, boost))
            m_boost.insert(boost);
        else if (parse_match(text, term))
            m_match.append(term);
        else
            break;
    }
}

CannedSearch::~CannedSearch() = default;

bool CannedSearch::parse_eq(QString& rest)
{
    QRegExp re;
    // White space before the sign is skipped here and after it by the next string's pattern, so
    // "cat = x" reads as "cat=x".
    if (!matchWhole(QStringLiteral("\\s*=(.*)"), rest, re))
        return false;
    rest = re.cap(1);
    return true;
}

bool CannedSearch::parse_bare(QString& rest, QString& value)
{
    QRegExp re;
    if (!matchWhole(QStringLiteral("\\s*([^\\s=\"]+)(.*)"), rest, re))
        return false;
    value = re.cap(1);
    rest = re.cap(2);
    return true;
}

bool CannedSearch::parse_quoted(QString& rest, QString& value)
{
    QRegExp re;
    // A lone quote ends the string and a doubled one stays inside: from "a ""b""" c the value is a
    // "b" and the rest is " c". The second group is only the repeated unit, so the rest is the
    // third.
    if (!matchWhole(QStringLiteral("\\s*\"((\"\"|[^\"])*)\"(.*)"), rest, re))
        return false;
    value = re.cap(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    rest = re.cap(3);
    return true;
}

bool CannedSearch::parse_string(QString& rest, QString& value)
{
    // A bare string cannot begin with a quote, so an unclosed one fails both ways.
    return parse_quoted(rest, value) || parse_bare(rest, value);
}

bool CannedSearch::parse_key_value(QString& rest, QString& key, QString& value)
{
    // Parsed on a copy and assigned only on full success, so the next parser tried starts from the
    // same text.
    QString left = rest;
    QString k;
    QString v;
    if (!parse_string(left, k) || !parse_eq(left) || !parse_string(left, v))
        return false;
    rest = left;
    key = k;
    value = v;
    return true;
}

bool CannedSearch::parse_sortby(QString& rest, SortBy& sortBy)
{
    QString left = rest;
    QString key;
    QString value;
    if (!parse_key_value(left, key, value) || key.toLower() != QLatin1String("sortby"))
        return false;
    // Any other value is refused here and, as its key is neither "boost", "cat" nor "kw", by the
    // other parsers too, which ends the reading.
    const QString lower = value.toLower();
    if (lower == QLatin1String("text"))
        sortBy = SortBy::Text;
    else if (lower == QLatin1String("score"))
        sortBy = SortBy::Score;
    else
        return false;
    rest = left;
    return true;
}

bool CannedSearch::parse_boost(QString& rest, Boost& boost)
{
    QString left = rest;
    QString key;
    QString value;
    if (!parse_key_value(left, key, value) || key.toLower() != QLatin1String("boost") ||
        value != QLatin1String("beginning"))
        return false;
    boost = Boost::Beginning;
    rest = left;
    return true;
}

bool CannedSearch::parse_match(QString& rest, Term& term)
{
    QString left = rest;
    QString key;
    QString value;
    // Tried before a plain string, or "cat=x" would read as the text "cat" and leave "=x". An
    // unknown key is refused rather than read as text; a quoted "a=b" is still a text term.
    if (parse_key_value(left, key, value)) {
        const QString lower = key.toLower();
        if (lower == QLatin1String("cat"))
            term = {Type::Category, value};
        else if (lower == QLatin1String("kw"))
            term = {Type::Keyword, value};
        else
            return false;
        rest = left;
        return true;
    }
    if (!parse_string(left, value))
        return false;
    term = {Type::Text, value};
    rest = left;
    return true;
}

QString CannedSearch::quote(const QString& value, bool bare)
{
    // Bare form is kept only if parse_bare reads back exactly the value. An empty value, or one
    // with white space, "=" or a quote, is quoted: say "hi" becomes "say ""hi""".
    if (bare) {
        QString rest = value;
        QString read;
        if (parse_bare(rest, read) && rest.isEmpty() && read == value)
            return value;
    }
    QString doubled = value;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString CannedSearch::toString(const Term& term, bool human)
{
    switch (term.first) {
    case Type::Text:
        return human ? QObject::tr("text{%1}").arg(term.second) : quote(term.second, true);
    case Type::Category:
        return human ? QObject::tr("category{%1}").arg(term.second) : QStringLiteral("cat=") + quote(term.second, true);
    case Type::Keyword:
        return human ? QObject::tr("keyword{%1}").arg(term.second) : QStringLiteral("kw=") + quote(term.second, true);
    }
    return {};
}

QString CannedSearch::toString(Boost boost, bool human)
{
    switch (boost) {
    case Boost::Beginning:
        return human ? QObject::tr("boost{beginning}") : QStringLiteral("boost=beginning");
    }
    return {};
}

QString CannedSearch::toString(SortBy sortBy, bool human)
{
    switch (sortBy) {
    case SortBy::Text:
        return human ? QObject::tr("sortby{text}") : QStringLiteral("sortby=text");
    case SortBy::Score:
        return human ? QObject::tr("sortby{score}") : QStringLiteral("sortby=score");
    }
    return {};
}

QString CannedSearch::toString(bool human) const
{
    QStringList items;
    for (const Term& term : m_match)
        items << toString(term, human);
    for (Boost boost : m_boost)
        items << toString(boost, human);
    // Always written, so parsing the text form restores the order whatever sortBy the constructor
    // is given.
    items << toString(m_sortby, human);
    return items.join(QLatin1Char(' '));
}

}  // namespace KvoTovani
