#include "model/tovani_canned_search.h"

#include "core/qtutils_model.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include <QtCore/QObject>
#include <QtCore5Compat/QRegExp>

#include <algorithm>
#include <utility>
#include <vector>

namespace KvoTovani {

namespace {

// Greedy QRegExp semantics with exactMatch over the whole remaining text,
// the last group taking the rest.
bool matchWhole(const QString& pattern, const QString& text, QRegExp& re)
{
    re = QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    return re.exactMatch(text);
}

void explainLine(const QString& label, qint64& termPoints, QStringList& lines, qint64 points, const QString& reason)
{
    lines << QStringLiteral("%1: %2 (%3)").arg(label, reason, QString::number(points));
    termPoints += points;
}

}  // namespace

struct CannedSearch::Prepared {
    const Term* term;
    QString lower;
    // Names the term in the explanation's lines.
    QString label;
    // A category term's path, split and lower-cased.
    QStringList lowerParts;
};

CannedSearch::CannedSearch(const QList<Term>& match, SortBy sortBy, const QSet<Boost>& boosts)
    : m_match(match),
      m_sortby(sortBy),
      m_boost(boosts)
{
}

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
    if (!matchWhole(QStringLiteral("\\s*\"((\"\"|[^\"])*)\"(.*)"), rest, re))
        return false;
    value = re.cap(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    rest = re.cap(3);
    return true;
}

bool CannedSearch::parse_string(QString& rest, QString& value)
{
    return parse_quoted(rest, value) || parse_bare(rest, value);
}

bool CannedSearch::parse_key_value(QString& rest, QString& key, QString& value)
{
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
    items << toString(m_sortby, human);
    return items.join(QLatin1Char(' '));
}

void CannedSearch::explain_match(const Term& term, qint64& termPoints, QStringList& lines, qint64 points,
                                 QString reason)
{
    explainLine(toString(term, true), termPoints, lines, points, reason);
}

qint64 CannedSearch::scoreTerm(const Prepared& prepared, const CannedSet::Facts& facts, QStringList& lines) const
{
    const QString& t = prepared.term->second;
    const QString& lower = prepared.lower;
    qint64 points = 0;
    auto rule = [&](qint64 value, const char* reason, const QString& item) {
        explainLine(prepared.label, points, lines, value, QObject::tr(reason).arg(item));
    };
    switch (prepared.term->first) {
    case Type::Text:
        for (const CannedSet::Lowered& w : facts.textWords) {
            if (w.lower == lower)
                rule(80, QT_TR_NOOP("<equals> word match: %1"), w.text);
            else if (w.text.startsWith(t, Qt::CaseInsensitive))
                rule(40, QT_TR_NOOP("<starts-with> word match: %1"), w.text);
            else if (w.text.contains(t, Qt::CaseInsensitive))
                rule(20, QT_TR_NOOP("<contains> word match: %1"), w.text);
        }
        if (m_boost.contains(Boost::Beginning) && facts.text.startsWith(t, Qt::CaseInsensitive))
            rule(160, QT_TR_NOOP("<boost-starts-with> full-text match: %1"), facts.text);
        if (facts.text.contains(t, Qt::CaseInsensitive))
            rule(10, QT_TR_NOOP("<contains> full-text match: %1"), facts.text);
        for (const CannedSet::Lowered& k : facts.keywordWords) {
            if (k.lower == lower)
                rule(160, QT_TR_NOOP("<equals> keyword match: %1"), k.text);
            else if (k.text.startsWith(t, Qt::CaseInsensitive))
                rule(80, QT_TR_NOOP("<starts-with> keyword match: %1"), k.text);
        }
        for (const CannedSet::Lowered& c : facts.category) {
            if (c.lower == lower)
                rule(40, QT_TR_NOOP("<equals> category match: %1"), c.text);
            else if (c.text.startsWith(t, Qt::CaseInsensitive))
                rule(20, QT_TR_NOOP("<starts-with> category match: %1"), c.text);
        }
        break;
    case Type::Keyword:
        for (const CannedSet::Lowered& k : facts.keywords) {
            if (k.lower == lower)
                rule(320, QT_TR_NOOP("<equals> keyword match: %1"), k.text);
            else if (k.text.startsWith(t, Qt::CaseInsensitive))
                rule(160, QT_TR_NOOP("<starts-with> keyword match: %1"), k.text);
            else if (k.text.contains(t, Qt::CaseInsensitive))
                rule(80, QT_TR_NOOP("<contains> keyword match: %1"), k.text);
        }
        break;
    case Type::Category: {
        const QStringList& parts = prepared.lowerParts;
        if (facts.category.size() < static_cast<size_t>(parts.size()))
            break;
        bool prefix = true;
        for (qsizetype i = 0; i < parts.size() && prefix; ++i)
            prefix = parts.at(i) == facts.category.at(static_cast<size_t>(i)).lower;
        if (prefix)
            rule(80, QT_TR_NOOP("match: %1"), facts.categoryPath);
        break;
    }
    }
    return points;
}

void CannedSearch::search(QList<Result>& results, const CannedSet* canned) const
{
    results.clear();
    if (!canned)
        return;
    std::vector<Prepared> terms;
    terms.reserve(static_cast<size_t>(m_match.size()));
    // Every term must score, so the responses of the term with the fewest
    // candidates are all that can match.
    const std::vector<int>* candidates = nullptr;
    for (const Term& term : m_match) {
        QStringList lowerParts;
        const std::vector<int>* ofTerm = nullptr;
        switch (term.first) {
        case Type::Text:
            ofTerm = canned->textCandidates(term.second);
            break;
        case Type::Keyword:
            ofTerm = canned->keywordCandidates(term.second);
            break;
        case Type::Category:
            for (const QString& part : cannedCategory(term.second))
                lowerParts << part.toLower();
            ofTerm = canned->categoryCandidates(lowerParts);
            break;
        }
        if (ofTerm && (!candidates || ofTerm->size() < candidates->size()))
            candidates = ofTerm;
        terms.push_back({&term, term.second.toLower(), toString(term, true), lowerParts});
    }
    std::vector<int> everySlot;
    if (!candidates) {
        everySlot.reserve(static_cast<size_t>(canned->size()));
        for (int slot = 0; slot < canned->slotCount(); ++slot) {
            if (canned->isUsed(slot))
                everySlot.push_back(slot);
        }
        candidates = &everySlot;
    }
    struct Hit {
        qint64 score;
        int rank;
        int slot;
        QString explanation;
    };
    std::vector<Hit> hits;
    for (int slot : *candidates) {
        QStringList lines;
        qint64 total = 0;
        for (const Prepared& term : terms) {
            const qint64 points = scoreTerm(term, canned->facts(slot), lines);
            if (points == 0) {
                total = 0;
                break;
            }
            total += points;
        }
        if (total > 0 || m_match.isEmpty()) {
            lines.prepend(QObject::tr("SUM=%1").arg(total));
            hits.push_back({total, canned->textRank(slot), slot, lines.join(QLatin1Char('\n'))});
        }
    }
    const bool byScore = m_sortby == SortBy::Score;
    std::sort(hits.begin(), hits.end(), [byScore](const Hit& a, const Hit& b) {
        if (byScore && a.score != b.score)
            return a.score > b.score;
        return a.rank < b.rank;
    });
    results.reserve(static_cast<qsizetype>(hits.size()));
    for (Hit& hit : hits)
        results.append({std::move(hit.explanation), canned->id(hit.slot), hit.score, canned->record(hit.slot)});
}

void CannedSearch::search(QList<Result>& results, int connectionId) const
{
    search(results, registryCanned(connectionId));
}

bool CannedSearch::sort(const Result& a, const Result& b) const
{
    if (m_sortby == SortBy::Score && a.score != b.score)
        return a.score > b.score;
    const QString aText = cannedText(a.record).toLower();
    const QString bText = cannedText(b.record).toLower();
    if (aText != bText)
        return aText < bText;
    return a.id < b.id;
}

void CannedSearch::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_match.size()"), static_cast<int>(m_match.size()));
    inspect->addMember(QStringLiteral("toString(false)"), toString(false));
    inspect->addMember(QStringLiteral("toString(true)"), toString(true));
}

const CannedSet* registryCanned(int connectionId)
{
    const ConnectionState* state = connections()->connection_state(connectionId);
    return state ? &state->canned : nullptr;
}

QStringList cannedKeywords(const CannedSet* canned)
{
    if (!canned)
        return {};
    QSet<QString> found;
    for (const CannedRecord& record : canned->records()) {
        const QStringList keywords = cannedKeywords(record);
        found.insert(keywords.join(QLatin1Char(';')));
        for (const QString& keyword : keywords)
            found.insert(keyword);
    }
    found.remove(QString());
    return QtUtils::sorted(found);
}

QStringList cannedKeywords(int connectionId)
{
    return cannedKeywords(registryCanned(connectionId));
}

QStringList cannedCategories(const CannedSet* canned)
{
    if (!canned)
        return {};
    QSet<QString> found;
    for (const CannedRecord& record : canned->records()) {
        const QStringList parts = cannedCategory(record);
        for (int count = 1; count <= parts.size(); ++count)
            found.insert(parts.mid(0, count).join(QLatin1Char(':')));
    }
    found.remove(QString());
    return QtUtils::sorted(found);
}

QStringList cannedCategories(int connectionId)
{
    return cannedCategories(registryCanned(connectionId));
}

}  // namespace KvoTovani
