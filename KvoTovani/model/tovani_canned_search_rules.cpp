// The canned search's rules: each term prepared once per search, a
// response's points term by term, and the explanation the rules write.
#include "model/tovani_canned_search_rules.h"

#include "model/tovani_canned_records.h"

#include <QtCore/QChar>

#include <memory>

namespace KvoTovani {

namespace {

// Appends one line such as "label: reason (40)" and adds the points to the term's. The
// three-string arg() fills all places in one pass, so a "%2" inside the label is not taken for a
// place.
void explainLine(const QString& label, qint64& termPoints, QStringList& lines, qint64 points, const QString& reason)
{
    lines << QStringLiteral("%1: %2 (%3)").arg(label, reason, QString::number(points));
    termPoints += points;
}

}  // namespace

// Marks the units that a case-insensitive search can match only with word units. The first pass
// notes each folded form that some non-word unit folds to; the second accepts a word unit only if
// its own folded form is not among them. Without this, a term of word units could match text
// outside a word, and counting by words would miss it.
WordUnits::WordUnits()
{
    std::array<bool, 0x10000> foldsFromNonWord{};
    // The counter is wider than 16 bits because a char16_t could never reach 0x10000 and the loop
    // would not end.
    for (char32_t unit = 0; unit < 0x10000; ++unit) {
        if (!isWordUnit(static_cast<char16_t>(unit)))
            foldsFromNonWord[QChar::toCaseFolded(unit)] = true;
    }
    for (char32_t unit = 0; unit < 0x10000; ++unit)
        m_safe[unit] = isWordUnit(static_cast<char16_t>(unit)) && !foldsFromNonWord[QChar::toCaseFolded(unit)];
}

// The tables are built at the first call and shared from then on; C++ guards the initialization of
// a local static against concurrent first calls.
const WordUnits& wordUnits()
{
    static const auto units = std::make_unique<WordUnits>();
    return *units;
}

// Works out per term what does not depend on the response. Each Prepared points into m_match, so
// the result must not outlive this search or a change of its terms. Labels are made only for
// explanations; lowerParts is filled only for category terms, and wordOnly can be true only for
// text terms.
std::vector<CannedSearch::Prepared> CannedSearch::prepare(bool labels) const
{
    std::vector<Prepared> terms;
    terms.reserve(static_cast<size_t>(m_match.size()));
    for (const Term& term : m_match) {
        QStringList lowerParts;
        if (term.first == Type::Category) {
            for (const QString& part : cannedCategory(term.second))
                lowerParts << part.toLower();
        }
        terms.push_back({&term, term.second.toLower(), labels ? toString(term, true) : QString(), lowerParts,
                         term.first == Type::Text && wordUnits().isWordOnly(term.second),
                         CannedWords::needle(term.second)});
    }
    return terms;
}

void CannedSearch::explain_match(const Term& term, qint64& termPoints, QStringList& lines, qint64 points,
                                 QString reason)
{
    explainLine(toString(term, true), termPoints, lines, points, reason);
}

// Returns one term's points for one response, 0 when no rule applies. Each rule passes its points
// and its reason through the same lines.add() call, so score and explanation cannot drift apart.
// Where known has numbers, they must run in step with the pieces of facts, and known.flags needs
// an entry for every word number in them.
qint64 CannedSearch::scoreTerm(const Prepared& prepared, const CannedSet::Facts& facts, Lines& lines,
                               const Known& known) const
{
    const QString& t = prepared.term->second;
    const QString& lower = prepared.lower;
    qint64 points = 0;
    auto rule = [&](qint64 value, const char* reason, const QString& item) {
        lines.add(prepared.label, points, value, lines.reason(reason).arg(item));
    };
    // What a piece is to the term, worked out once per distinct word of the
    // set when the pieces' word numbers are known. The pieces stand in the
    // numbers' list as the set listed them: text words, first word,
    // keyword words, category parts, keywords.
    enum : quint8 { Read = 1, Equal = 2, Begins = 4, Contains = 8 };
    auto flags = [&](const CannedSet::Lowered& piece, size_t at) -> quint8 {
        // Dropping the low three bits of an entry leaves the word number. A cached 0 means not
        // compared yet; the Read bit keeps a word that does not match at all from looking like
        // that and being compared again.
        quint8* cached = known.numbers ? &(*known.flags)[static_cast<size_t>((*known.numbers)[at] >> 3)] : nullptr;
        if (cached && *cached)
            return *cached;
        const quint8 read = Read | (piece.lower == lower ? Equal : 0) |
            (piece.text.startsWith(t, Qt::CaseInsensitive) ? Begins : 0) |
            (piece.text.contains(t, Qt::CaseInsensitive) ? Contains : 0);
        if (cached)
            *cached = read;
        return read;
    };
    // The 1 is the first word's entry, which stands between the text words and the keyword words.
    // With 3 text words, 2 keyword words and 1 category part, keyword words start at 4, category
    // parts at 6 and keywords at 7.
    const size_t keywordWordsAt = facts.textWords.size() + 1;
    const size_t categoryAt = keywordWordsAt + facts.keywordWords.size();
    const size_t keywordsAt = categoryAt + facts.category.size();
    switch (prepared.term->first) {
    case Type::Text: {
        bool inWord = false;
        // Each word scores by its strongest relation only, but words add up. For the term "hel"
        // and the text "Hello world", "Hello" gives 40 and the full text 10, so 50, or 210 with
        // the beginning boost.
        for (size_t i = 0; i < facts.textWords.size(); ++i) {
            const CannedSet::Lowered& w = facts.textWords[i];
            const quint8 f = flags(w, i);
            inWord = inWord || (f & Contains);
            if (f & Equal)
                rule(80, QT_TR_NOOP("<equals> word match: %1"), w.text);
            else if (f & Begins)
                rule(40, QT_TR_NOOP("<starts-with> word match: %1"), w.text);
            else if (f & Contains)
                rule(20, QT_TR_NOOP("<contains> word match: %1"), w.text);
        }
        // Tests the whole text, not its first word, so a term with spaces or punctuation can earn
        // the boost too.
        if (m_boost.contains(Boost::Beginning) && facts.text.startsWith(t, Qt::CaseInsensitive))
            rule(160, QT_TR_NOOP("<boost-starts-with> full-text match: %1"), facts.text);
        // A term of word units stands in the text only inside a word.
        if ((known.numbers && prepared.wordOnly) ? inWord : facts.text.contains(t, Qt::CaseInsensitive))
            rule(10, QT_TR_NOOP("<contains> full-text match: %1"), facts.text);
        // Keyword words and category parts give nothing when the term stands only in their middle,
        // unlike text words and the whole keywords of a keyword term.
        for (size_t i = 0; i < facts.keywordWords.size(); ++i) {
            const CannedSet::Lowered& k = facts.keywordWords[i];
            const quint8 f = flags(k, keywordWordsAt + i);
            if (f & Equal)
                rule(160, QT_TR_NOOP("<equals> keyword match: %1"), k.text);
            else if (f & Begins)
                rule(80, QT_TR_NOOP("<starts-with> keyword match: %1"), k.text);
        }
        for (size_t i = 0; i < facts.category.size(); ++i) {
            const CannedSet::Lowered& c = facts.category[i];
            const quint8 f = flags(c, categoryAt + i);
            if (f & Equal)
                rule(40, QT_TR_NOOP("<equals> category match: %1"), c.text);
            else if (f & Begins)
                rule(20, QT_TR_NOOP("<starts-with> category match: %1"), c.text);
        }
        break;
    }
    case Type::Keyword:
        for (size_t i = 0; i < facts.keywords.size(); ++i) {
            const CannedSet::Lowered& k = facts.keywords[i];
            const quint8 f = flags(k, keywordsAt + i);
            if (f & Equal)
                rule(320, QT_TR_NOOP("<equals> keyword match: %1"), k.text);
            else if (f & Begins)
                rule(160, QT_TR_NOOP("<starts-with> keyword match: %1"), k.text);
            else if (f & Contains)
                rule(80, QT_TR_NOOP("<contains> keyword match: %1"), k.text);
        }
        break;
    case Type::Category: {
        const QStringList& parts = prepared.lowerParts;
        // The term's parts must be the leading parts of the response's category. A term with parts
        // a, b matches a category a, b, c for 80 points; a category of only a is shorter than the
        // term and gets 0.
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

// Every term must match: terms worth 50 and 80 give 130, but 50 and 0 give 0, and later terms are
// not read. When numbers is given, flags must be too, with one table per term, since what a word
// is to one term says nothing about another.
qint64 CannedSearch::score(const std::vector<Prepared>& terms, const CannedSet::Facts& facts, Lines& lines,
                           const std::span<const quint32>* numbers, std::vector<std::vector<quint8>>* flags) const
{
    // Emptied, not dropped: the next response writes into the same room.
    lines.text.resize(0);
    qint64 total = 0;
    for (size_t i = 0; i < terms.size(); ++i) {
        const qint64 points = scoreTerm(terms[i], facts, lines, numbers ? Known{numbers, &flags->at(i)} : Known());
        if (points == 0)
            return 0;
        total += points;
    }
    return total;
}

// The score is taken first because it fills lines.text, which is then put after the sum. If a term
// fails, the sum is 0, and lines that earlier terms added still follow it.
QString CannedSearch::explain(const std::vector<Prepared>& terms, const CannedSet::Facts& facts, Lines& lines,
                              const std::span<const quint32>* numbers, std::vector<std::vector<quint8>>* flags) const
{
    const qint64 total = score(terms, facts, lines, numbers, flags);
    QString explanation = lines.reason(QT_TR_NOOP("SUM=%1")).arg(total);
    explanation.reserve(explanation.size() + lines.text.size());
    explanation += lines.text;
    return explanation;
}

QString CannedSearch::explain(const CannedSet::Facts& facts) const
{
    Lines lines;
    // Labels are asked for here since the lines are meant to be read. Without word numbers each
    // piece is compared directly, which gives the same rules without a set.
    return explain(prepare(true), facts, lines, nullptr, nullptr);
}

}  // namespace KvoTovani
