/*
 * Scores records by reading them whole, with no index in between. cannedSearchByScan hands each
 * term of a query to scoreTerm for each record, adds up the points and keeps the record only when
 * every term earned some. scoreTerm derives words, keywords and category anew on each call and
 * appends its explanations to a list that the terms of one record share. That list, under a SUM
 * line, becomes the text of the result, and the results are sorted once at the end.
 */
#include "support/canned_search_oracle.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore5Compat/QRegExp>

#include <algorithm>
#include <vector>

namespace test_support {

namespace {

using KvoTovani::CannedSearch;

// Both spellings are kept: lower decides equality, while text is what the explanation shows.
struct Piece {
    QString text;
    QString lower;
};

// A template because callers pass both QSet and QStringList; duplicates in a list stay and score
// once each.
template <class Pieces>
std::vector<Piece> pieces(const Pieces& from)
{
    std::vector<Piece> out;
    for (const QString& piece : from)
        out.push_back({piece, piece.toLower()});
    return out;
}

// The set folds repeated words, but by exact spelling: "Hi, hi!" gives "Hi", "hi" and an empty
// piece after the last separator, so the term "hi" meets two equal words.
QSet<QString> words(const QString& text)
{
    const QStringList split = QRegExp(QStringLiteral("\\W+")).splitString(text, Qt::KeepEmptyParts);
    return QSet<QString>(split.begin(), split.end());
}

qint64 scoreTerm(const CannedSearch& query, const CannedSearch::Term& term, const KvoTovani::CannedRecord& record,
                 QStringList& lines)
{
    const QString& t = term.second;
    const QString lower = t.toLower();
    const QString text = KvoTovani::cannedText(record);
    const QStringList category = KvoTovani::cannedCategory(record);
    const QStringList keywords = KvoTovani::cannedKeywords(record);
    qint64 points = 0;
    // Points change only through this lambda. QT_TR_NOOP at the calls marks the literal for
    // extraction, and tr looks it up here before %1 is filled in.
    auto rule = [&](qint64 value, const char* reason, const QString& item) {
        CannedSearch::explain_match(term, points, lines, value, QObject::tr(reason).arg(item));
    };
    switch (term.first) {
    case CannedSearch::Type::Text: {
        // Each word takes its strongest rule only. For the term "refund", the text "Refund the
        // refunds" calls the rules of 80 for "Refund" and 40 for "refunds", then the full-text
        // rule of 10 below.
        for (const Piece& w : pieces(words(text))) {
            if (w.lower == lower)
                rule(80, QT_TR_NOOP("<equals> word match: %1"), w.text);
            else if (w.text.startsWith(t, Qt::CaseInsensitive))
                rule(40, QT_TR_NOOP("<starts-with> word match: %1"), w.text);
            else if (w.text.contains(t, Qt::CaseInsensitive))
                rule(20, QT_TR_NOOP("<contains> word match: %1"), w.text);
        }
        if (query.boosts().contains(CannedSearch::Boost::Beginning) && text.startsWith(t, Qt::CaseInsensitive))
            rule(160, QT_TR_NOOP("<boost-starts-with> full-text match: %1"), text);
        if (text.contains(t, Qt::CaseInsensitive))
            rule(10, QT_TR_NOOP("<contains> full-text match: %1"), text);
        // Here keywords are broken into words and united, so a word that two keywords share scores
        // once. The Keyword case compares whole keywords instead.
        QSet<QString> keywordWords;
        for (const QString& keyword : keywords)
            keywordWords.unite(words(keyword));
        for (const Piece& k : pieces(keywordWords)) {
            if (k.lower == lower)
                rule(160, QT_TR_NOOP("<equals> keyword match: %1"), k.text);
            else if (k.text.startsWith(t, Qt::CaseInsensitive))
                rule(80, QT_TR_NOOP("<starts-with> keyword match: %1"), k.text);
        }
        for (const Piece& c : pieces(category)) {
            if (c.lower == lower)
                rule(40, QT_TR_NOOP("<equals> category match: %1"), c.text);
            else if (c.text.startsWith(t, Qt::CaseInsensitive))
                rule(20, QT_TR_NOOP("<starts-with> category match: %1"), c.text);
        }
        break;
    }
    case CannedSearch::Type::Keyword:
        for (const Piece& k : pieces(keywords)) {
            if (k.lower == lower)
                rule(320, QT_TR_NOOP("<equals> keyword match: %1"), k.text);
            else if (k.text.startsWith(t, Qt::CaseInsensitive))
                rule(160, QT_TR_NOOP("<starts-with> keyword match: %1"), k.text);
            else if (k.text.contains(t, Qt::CaseInsensitive))
                rule(80, QT_TR_NOOP("<contains> keyword match: %1"), k.text);
        }
        break;
    case CannedSearch::Type::Category: {
        // The term must match the category level by level from the first: parts {a, b} fit {A, B,
        // C}, but {b} alone does not. The size check also keeps category.at(i) in range. A match
        // earns one rule, however many levels agree.
        const QStringList parts = KvoTovani::cannedCategory(t);
        if (category.size() < parts.size())
            break;
        bool prefix = true;
        for (qsizetype i = 0; i < parts.size() && prefix; ++i)
            prefix = parts.at(i).toLower() == category.at(i).toLower();
        if (prefix)
            rule(80, QT_TR_NOOP("match: %1"), category.join(QLatin1Char(':')));
        break;
    }
    }
    return points;
}

}  // namespace

QList<CannedSearch::Result> cannedSearchByScan(const CannedSearch& query, const KvoTovani::CannedRecords* records)
{
    QList<CannedSearch::Result> results;
    if (!records)
        return results;
    for (auto it = records->cbegin(); it != records->cend(); ++it) {
        QStringList lines;
        qint64 total = 0;
        for (const CannedSearch::Term& term : query.match()) {
            const qint64 points = scoreTerm(query, term, it.value(), lines);
            // All terms must match. Clearing total discards what earlier terms earned, so 90
            // points followed by 0 leave the record out.
            if (points == 0) {
                total = 0;
                break;
            }
            total += points;
        }
        // A query without terms lists every record, each with SUM=0.
        if (total > 0 || query.match().isEmpty()) {
            lines.prepend(QObject::tr("SUM=%1").arg(total));
            results.append({lines.join(QLatin1Char('\n')), it.key(), total, it.value()});
        }
    }
    // Stable, so records that the query's order holds equal stay in the order of the scan.
    std::stable_sort(results.begin(), results.end(), CannedSearch::Sort{query});
    return results;
}

}  // namespace test_support
