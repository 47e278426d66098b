#include "model/tovani_canned_search.h"

#include "core/qtutils_model.h"
#include "model/tovani_canned_rows.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include <QtCore/QObject>
#include <QtCore5Compat/QRegExp>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

// Units that a case-insensitive match of a word unit can only meet inside
// a word: the unit is a word unit as QRegExp's \w reads one, and so is every
// unit that folds as it does.
class WordUnits {
public:
    WordUnits()
    {
        std::array<bool, 0x10000> foldsFromNonWord{};
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            if (!isWordUnit(static_cast<char16_t>(unit)))
                foldsFromNonWord[QChar::toCaseFolded(unit)] = true;
        }
        for (char32_t unit = 0; unit < 0x10000; ++unit)
            m_safe[unit] = isWordUnit(static_cast<char16_t>(unit)) && !foldsFromNonWord[QChar::toCaseFolded(unit)];
    }

    static bool isWordUnit(char16_t unit)
    {
        const QChar c(unit);
        return c.isLetterOrNumber() || c.isMark() || unit == u'_';
    }

    // True when the text is not empty and all its units are such units: it
    // then occurs in a text, case-insensitively, only inside one of the
    // text's words, and begins the text only where it begins its first word.
    bool isWordOnly(const QString& text) const
    {
        return !text.isEmpty() &&
            std::all_of(text.cbegin(), text.cend(), [this](QChar c) { return m_safe[c.unicode()]; });
    }

private:
    std::array<bool, 0x10000> m_safe{};
};

const WordUnits& wordUnits()
{
    static const auto units = std::make_unique<WordUnits>();
    return *units;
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
    // A text term of units that only words hold (WordUnits).
    bool wordOnly;
    CannedWords::Needle needle;
};

struct CannedSearch::Known {
    // The word numbers of the response's pieces (CannedSet::wordsOf), or
    // nullptr.
    const std::span<const quint32>* numbers = nullptr;
    // Per word number, what the word is to the term (0: not read yet).
    std::vector<quint8>* flags = nullptr;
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

// The reasons of the rules, translated once per search rather than once per
// line, and the lines of one response's explanation as they are written:
// each after a line break, as they are joined under the sum.
struct CannedSearch::Lines {
    const QString& reason(const char* source)
    {
        for (const auto& [known, translated] : reasons) {
            if (known == source)
                return translated;
        }
        reasons.emplace_back(source, QObject::tr(source));
        return reasons.back().second;
    }

    void add(const QString& label, qint64& termPoints, qint64 points, const QString& why)
    {
        text += QLatin1Char('\n');
        text += label;
        text += QLatin1String(": ");
        text += why;
        text += QLatin1String(" (");
        text += QString::number(points);
        text += QLatin1Char(')');
        termPoints += points;
    }

    std::vector<std::pair<const char*, QString>> reasons;
    QString text;
};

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
    const size_t keywordWordsAt = facts.textWords.size() + 1;
    const size_t categoryAt = keywordWordsAt + facts.keywordWords.size();
    const size_t keywordsAt = categoryAt + facts.category.size();
    switch (prepared.term->first) {
    case Type::Text: {
        bool inWord = false;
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
        if (m_boost.contains(Boost::Beginning) && facts.text.startsWith(t, Qt::CaseInsensitive))
            rule(160, QT_TR_NOOP("<boost-starts-with> full-text match: %1"), facts.text);
        // A term of word units stands in the text only inside a word.
        if ((known.numbers && prepared.wordOnly) ? inWord : facts.text.contains(t, Qt::CaseInsensitive))
            rule(10, QT_TR_NOOP("<contains> full-text match: %1"), facts.text);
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

// The scratch of a search, kept for the next one: per slot, the points of
// the term being counted and the running total, told apart from older
// searches' by stamps, so nothing is cleared per slot.
struct CannedSearch::Scratch {
    // What a search knows of one slot, in one place: the term's points
    // (valid while seen is the term's stamp), whether the full-text rule
    // counted (flagged), the running total (valid while totalSeen is the
    // search's stamp) and whether a term left it out. Marks, apart, tell
    // which list a slot is on while a rule is counted.
    struct Slot {
        quint32 seen = 0;
        quint32 flagged = 0;
        quint32 totalSeen = 0;
        quint32 excluded = 0;
        qint64 points = 0;
        qint64 total = 0;
    };

    void beginSearch(size_t count)
    {
        if (slots_.size() < count) {
            slots_.resize(count);
            marks.resize(count, 0);
            touchedSlots.resize(count);
        }
        // Stamps are small to keep a slot small; long before one could wrap
        // around, every stamp starts again.
        constexpr quint32 renew = 0xF0000000;
        if (stamp > renew || markStamp > renew || searchStamp > renew) {
            std::fill(slots_.begin(), slots_.end(), Slot());
            std::fill(marks.begin(), marks.end(), 0);
            stamp = markStamp = searchStamp = 0;
        }
        ++searchStamp;
    }

    void beginTerm()
    {
        ++stamp;
        touchedCount = 0;
        base = 0;
    }

    Slot& at(int slot) { return slots_[static_cast<size_t>(slot)]; }
    const Slot& at(int slot) const { return slots_[static_cast<size_t>(slot)]; }

    // The term's points of a slot are base plus what add() gave it.
    void add(int slot, qint64 value)
    {
        Slot& s = at(slot);
        if (s.seen != stamp) {
            s.seen = stamp;
            s.points = 0;
            touchedSlots[touchedCount++] = slot;
        }
        s.points += value;
    }

    // Adds value, and once per term also once.
    void addWithOnce(int slot, qint64 value, qint64 once)
    {
        Slot& s = at(slot);
        if (s.seen != stamp) {
            s.seen = stamp;
            s.points = value + once;
            s.flagged = stamp;
            touchedSlots[touchedCount++] = slot;
        } else if (s.flagged != stamp) {
            s.flagged = stamp;
            s.points += value + once;
        } else {
            s.points += value;
        }
    }

    qint64 added(int slot) const
    {
        const Slot& s = at(slot);
        return s.seen == stamp ? s.points : 0;
    }

    quint32 newMark() { return ++markStamp; }
    void setMark(int slot, quint32 value) { marks[static_cast<size_t>(slot)] = value; }
    bool isMarked(int slot, quint32 value) const { return marks[static_cast<size_t>(slot)] == value; }

    qint64 total(int slot) const
    {
        const Slot& s = at(slot);
        return s.totalSeen == searchStamp ? s.total : 0;
    }

    // Sets the slot's total; true the first time in this search.
    bool setTotal(int slot, qint64 value)
    {
        Slot& s = at(slot);
        const bool first = s.totalSeen != searchStamp;
        s.totalSeen = searchStamp;
        s.total = value;
        return first;
    }

    bool isExcluded(int slot) const { return at(slot).excluded == searchStamp; }
    void exclude(int slot) { at(slot).excluded = searchStamp; }

    // Not "slots": Qt's keyword.
    std::vector<Slot> slots_;
    std::vector<quint32> marks;
    // The slots add() reached in this term: each once, so there is room.
    std::vector<int> touchedSlots;
    size_t touchedCount = 0;

    std::span<const int> touched() const { return {touchedSlots.data(), touchedCount}; }
    qint64 base = 0;
    quint32 stamp = 0;
    quint32 markStamp = 0;
    quint32 searchStamp = 0;
};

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

namespace {

// Calls visit with every word of canned that may hold needle.
template <class Visit>
void eachWord(const CannedSet& canned, const CannedWords::Needle& needle, Visit visit)
{
    thread_local std::vector<int> candidates;
    const CannedWords& words = canned.words();
    if (words.containing(needle, candidates)) {
        for (int word : candidates)
            visit(word);
        return;
    }
    for (int word = 0; word < words.count(); ++word) {
        if (words.isWord(word))
            visit(word);
    }
}

// Calls visit with every slot that holds the word in role.
template <class Visit>
void eachHolder(const CannedSet& canned, int word, CannedSet::Role role, Visit visit)
{
    for (const quint32 place : canned.words().places(word)) {
        if (CannedSet::roleOf(place) == role)
            visit(CannedSet::slotOf(place));
    }
}

// True when more than half the responses hold the word in role, each once.
bool isHeldByMost(const CannedSet& canned, int word, CannedSet::Role role)
{
    return CannedSet::isOnce(role) && canned.words().places(word).size() * 2 > static_cast<size_t>(canned.size()) &&
        canned.holdersIn(word, role) * 2 > static_cast<size_t>(canned.size());
}

// Gives value to every response that holds the word in role; when most
// do, to all of them through the base, and back from those that miss it.
void giveWord(const CannedSet& canned, CannedSearch::Scratch& scratch, int number, CannedSet::Role role, qint64 value)
{
    // A word most responses hold in one role is often held in no other:
    // its count, kept per change, spares a pass over its places.
    if (canned.words().places(number).size() >= 64 && canned.holdersIn(number, role) == 0)
        return;
    if (isHeldByMost(canned, number, role)) {
        scratch.base += value;
        for (int slot : canned.missing(number, role))
            scratch.add(slot, -value);
        return;
    }
    eachHolder(canned, number, role, [&](int slot) { scratch.add(slot, value); });
}

}  // namespace

void CannedSearch::countText(const Prepared& term, const CannedSet& canned, Scratch& scratch) const
{
    using Role = CannedSet::Role;
    const bool boost = m_boost.contains(Boost::Beginning);
    const bool wordOnly = term.wordOnly;
    // The words that may hold the term, each with what it is to the term;
    // whether one that holds it is held by most responses decides how the
    // full-text rule counts.
    thread_local std::vector<std::pair<int, quint8>> words;
    words.clear();
    bool mostHold = false;
    eachWord(canned, term.needle, [&](int number) {
        const quint8 read = canned.words().compare(number, term.needle);
        if (read == 0)
            return;
        words.emplace_back(number, read);
        mostHold =
            mostHold || (wordOnly && (read & CannedWords::Contains) && isHeldByMost(canned, number, Role::TextWord));
    });
    // The words that hold the term, with their points as text words, when
    // the full-text rule counts apart.
    std::vector<std::pair<int, qint64>> containing;
    const auto half = static_cast<size_t>(canned.size()) / 2;
    for (const auto& [number, read] : words) {
        const bool equal = read & CannedWords::Equal;
        const bool begins = read & CannedWords::Begins;
        const bool contains = read & CannedWords::Contains;
        const qint64 asWord = equal ? 80 : begins ? 40 : contains ? 20 : 0;
        // A term of word units: the full-text rule counts with the words.
        const bool withFullText = wordOnly && contains;
        const qint64 asFirst = wordOnly && boost && begins ? 160 : 0;
        const qint64 asKeyword = equal ? 160 : begins ? 80 : 0;
        const qint64 asPart = equal ? 40 : begins ? 20 : 0;
        if (withFullText && mostHold)
            containing.emplace_back(number, asWord);
        const std::span<const quint32> places = canned.words().places(number);
        if (places.size() <= half) {
            // Held by no more than half the responses in all its roles
            // together: one pass over its places gives each role's points,
            // and with them the full-text rule's, counted once.
            // The points of the roles other than a text word, by role.
            const std::array<qint64, CannedSet::roleCount> byRole{0, asFirst, asKeyword, asPart, 0};
            for (const quint32 place : places) {
                const int slot = CannedSet::slotOf(place);
                const Role role = CannedSet::roleOf(place);
                if (role != Role::TextWord) {
                    if (const qint64 points = byRole[static_cast<size_t>(role)])
                        scratch.add(slot, points);
                } else if (!withFullText && asWord) {
                    scratch.add(slot, asWord);
                } else if (withFullText && !mostHold) {
                    scratch.addWithOnce(slot, asWord, 10);
                }
            }
            continue;
        }
        if (!withFullText && asWord)
            giveWord(canned, scratch, number, Role::TextWord, asWord);
        else if (withFullText && !mostHold)
            eachHolder(canned, number, Role::TextWord, [&](int slot) { scratch.addWithOnce(slot, asWord, 10); });
        if (asFirst)
            giveWord(canned, scratch, number, Role::FirstWord, asFirst);
        if (asKeyword)
            giveWord(canned, scratch, number, Role::KeywordWord, asKeyword);
        if (asPart)
            giveWord(canned, scratch, number, Role::CategoryPart, asPart);
    }
    if (!wordOnly) {
        countAcrossWords(term, canned, scratch);
        return;
    }
    if (!mostHold)
        return;
    std::vector<int> numbers;
    for (const auto& [number, asWord] : containing) {
        giveWord(canned, scratch, number, Role::TextWord, asWord);
        numbers.push_back(number);
    }
    countFullText(canned, scratch, numbers);
}

void CannedSearch::countAcrossWords(const Prepared& term, const CannedSet& canned, Scratch& scratch) const
{
    const QString& t = term.term->second;
    const bool boost = m_boost.contains(Boost::Beginning);
    // A term with other units may stand across words: the full text is
    // read.
    auto fullText = [&](int slot) {
        const QString& text = canned.text(slot);
        if (boost && text.startsWith(t, Qt::CaseInsensitive))
            scratch.add(slot, 160);
        if (text.contains(t, Qt::CaseInsensitive))
            scratch.add(slot, 10);
    };
    // Each run of the term's units that only words hold stands inside one
    // word of a text that holds the term: only the responses with a word
    // holding the longest such run are read.
    QStringView longest;
    for (qsizetype at = 0; at < t.size();) {
        qsizetype end = at;
        while (end < t.size() && wordUnits().isWordOnly(QString(t.at(end))))
            ++end;
        if (end - at > longest.size())
            longest = QStringView(t).mid(at, end - at);
        at = end + 1;
    }
    const CannedWords::Needle run = CannedWords::needle(longest.toString());
    thread_local std::vector<int> words;
    if (longest.isEmpty() || !canned.words().containing(run, words)) {
        for (int slot = 0; slot < canned.slotCount(); ++slot) {
            if (canned.isUsed(slot) && !canned.unlistedSlots().count(slot))
                fullText(slot);
        }
        return;
    }
    const quint32 read = scratch.newMark();
    for (int word : words) {
        if (!(canned.words().compare(word, run) & CannedWords::Contains))
            continue;
        eachHolder(canned, word, CannedSet::Role::TextWord, [&](int slot) {
            if (scratch.isMarked(slot, read))
                return;
            scratch.setMark(slot, read);
            fullText(slot);
        });
    }
}

// The full-text rule of a term that stays inside words, when one of the
// containing words is held by most responses: it counts once for each
// response holding one of them.
void CannedSearch::countFullText(const CannedSet& canned, Scratch& scratch, const std::vector<int>& containing)
{
    using Role = CannedSet::Role;
    std::vector<int> most;
    std::vector<int> few;
    for (int number : containing)
        (isHeldByMost(canned, number, Role::TextWord) ? most : few).push_back(number);
    // All count, but those that miss every word held by most and hold none
    // of the others; the few words' responses are read only when some miss
    // all the words held by most.
    scratch.base += 10;
    std::vector<int> without = canned.missing(most.front(), Role::TextWord);
    for (size_t i = 1; i < most.size() && !without.empty(); ++i) {
        const quint32 misses = scratch.newMark();
        for (int slot : canned.missing(most[i], Role::TextWord))
            scratch.setMark(slot, misses);
        std::erase_if(without, [&](int slot) { return !scratch.isMarked(slot, misses); });
    }
    if (without.empty())
        return;
    const quint32 holdsFew = scratch.newMark();
    for (int number : few)
        eachHolder(canned, number, Role::TextWord, [&](int slot) { scratch.setMark(slot, holdsFew); });
    std::erase_if(without, [&](int slot) { return scratch.isMarked(slot, holdsFew); });
    for (int slot : without)
        scratch.add(slot, -10);
}

void CannedSearch::countKeyword(const Prepared& term, const CannedSet& canned, Scratch& scratch) const
{
    eachWord(canned, term.needle, [&](int number) {
        const quint8 read = canned.words().compare(number, term.needle);
        const qint64 value = (read & CannedWords::Equal) ? 320
            : (read & CannedWords::Begins)               ? 160
            : (read & CannedWords::Contains)             ? 80
                                                         : 0;
        if (value != 0)
            giveWord(canned, scratch, number, CannedSet::Role::Keyword, value);
    });
}

namespace {

// The points the term just counted gave each response the hits still
// keep (all but the excluded), when it gave them all the same and more
// than none.
std::optional<qint64> givesAllAlike(const CannedSearch::Scratch& scratch, const CannedSearch::Hits& hits)
{
    const std::span<const int> touched = scratch.touched();
    if (touched.size() < hits.used - hits.excluded.size())
        return std::nullopt;
    size_t kept = 0;
    qint64 points = 0;
    for (int slot : touched) {
        if (scratch.isExcluded(slot))
            continue;
        const qint64 added = scratch.added(slot);
        if (kept++ == 0)
            points = added;
        else if (added != points)
            return std::nullopt;
    }
    if (kept == 0 || kept != hits.used - hits.excluded.size() || scratch.base + points <= 0)
        return std::nullopt;
    return scratch.base + points;
}

}  // namespace

size_t CannedSearch::Hits::size() const
{
    return head ? total : allBut ? used - excluded.size() : slotNumbers.size();
}

CannedSearch::Hits CannedSearch::allHits(const CannedSet* canned, const Hits& first) const
{
    if (canned && canned->serial() == first.serial && canned->changeCount() == first.changes)
        return hits(canned);
    // The set changed since: the hits of the responses it still holds as
    // they were, and the others scored from the records kept then.
    std::vector<qint64> now;
    const Hits current = canned ? hits(canned) : Hits();
    if (canned) {
        now.assign(static_cast<size_t>(canned->slotCount()), current.allBut ? current.base : 0);
        if (current.allBut) {
            for (int slot = 0; slot < canned->slotCount(); ++slot) {
                if (!canned->isUsed(slot))
                    now[static_cast<size_t>(slot)] = 0;
            }
            for (int slot : current.excluded)
                now[static_cast<size_t>(slot)] = 0;
        }
        for (size_t i = 0; i < current.slotNumbers.size(); ++i)
            now[static_cast<size_t>(current.slotNumbers[i])] = (current.allBut ? current.base : 0) + current.scores[i];
    }
    Hits out;
    out.table = first.table;
    out.ranking = first.ranking;
    out.used = first.used;
    const std::vector<Prepared> terms = prepare(false);
    Lines lines;
    const CannedSet::Table& was = *first.table;
    for (size_t slot = 0; slot < was.size(); ++slot) {
        if (first.ranking->ranks[slot] < 0)
            continue;
        const bool same = slot < now.size() && canned->isUsed(static_cast<int>(slot)) &&
            canned->id(static_cast<int>(slot)) == was[slot].id && canned->record(static_cast<int>(slot)) == was[slot].record;
        const qint64 points =
            same ? now[slot] : score(terms, CannedSet::factsOf(was[slot].record), lines, nullptr, nullptr);
        if (points > 0) {
            out.slotNumbers.push_back(static_cast<int>(slot));
            out.scores.push_back(points);
        }
    }
    return out;
}

CannedSearch::Hits CannedSearch::firstHits(const CannedSet* canned) const
{
    const int term = canned && m_match.size() == 1 && m_match.front().first == Type::Text &&
            m_sortby == SortBy::Score && canned->unlistedSlots().empty()
        ? CannedShortTerms::termOf(m_match.front().second)
        : -1;
    if (term < 0)
        return hits(canned);
    const bool boosted = m_boost.contains(Boost::Beginning);
    const CannedShortTerms::Answer answer = canned->shortTerms().answer(term, boosted);
    if (answer.best && !answer.best->empty() && answer.best->front().points == CannedShortTerms::saturated)
        return hits(canned);
    if (!answer.best) {
        Hits all = hits(canned);
        CannedRows rows(all, m_sortby);
        std::vector<CannedShortTerms::Held> best;
        for (size_t row = 0; row < std::min(rows.size(), CannedShortTerms::kept); ++row)
            best.push_back({static_cast<qint32>(std::min<qint64>(rows.score(row), CannedShortTerms::saturated)),
                            rows.slot(row)});
        canned->refillShortTerm(term, boosted, std::move(best));
        return all;
    }
    Hits hits;
    hits.table = canned->table();
    hits.ranking = canned->ranking();
    hits.used = static_cast<size_t>(canned->size());
    hits.head = true;
    hits.total = answer.count;
    hits.serial = canned->serial();
    hits.changes = canned->changeCount();
    for (const CannedShortTerms::Held& held : *answer.best) {
        hits.slotNumbers.push_back(held.slot);
        hits.scores.push_back(held.points);
    }
    return hits;
}

CannedSearch::Hits CannedSearch::hits(const CannedSet* canned) const
{
    Hits hits;
    if (!canned)
        return hits;
    hits.table = canned->table();
    hits.ranking = canned->ranking();
    hits.used = static_cast<size_t>(canned->size());
    if (m_match.isEmpty()) {
        // Every response, scoring 0: none listed.
        hits.allBut = hits.used > 0;
        return hits;
    }
    thread_local Scratch scratch;
    scratch.beginSearch(static_cast<size_t>(canned->slotCount()));
    // While every term so far gave points to all responses through its
    // base, the hits are all responses but the excluded ones, each with the
    // bases' sum plus its own total kept in the scratch; after that they are
    // listed with their totals.
    hits.allBut = true;
    std::vector<int> changed;
    // The responses kept out of the tables of words, read whole.
    std::vector<std::pair<int, CannedSet::Facts>> unlisted;
    for (int slot : canned->unlistedSlots())
        unlisted.emplace_back(slot, CannedSet::factsOf(canned->record(slot)));
    Lines lines;
    for (const Prepared& term : prepare(false)) {
        scratch.beginTerm();
        switch (term.term->first) {
        case Type::Text:
            countText(term, *canned, scratch);
            break;
        case Type::Keyword:
            countKeyword(term, *canned, scratch);
            break;
        case Type::Category:
            for (int slot : *canned->categoryCandidates(term.lowerParts))
                scratch.add(slot, 80);
            break;
        }
        // What the tables gave an unlisted response (the rules that read
        // no word) is made up to what its text scores.
        for (const auto& [slot, facts] : unlisted) {
            const qint64 points = scoreTerm(term, facts, lines, Known());
            const qint64 counted = scratch.base + scratch.added(slot);
            if (points != counted)
                scratch.add(slot, points - counted);
        }
        // Every term must score: the hits so far keep only what this one
        // gave points.
        const std::optional<qint64> alike = hits.allBut ? givesAllAlike(scratch, hits) : std::nullopt;
        if (alike) {
            // Every response kept so far got the same points: they add to
            // the base, and no response is listed for them.
            hits.base += *alike;
        } else if (hits.allBut && scratch.base > 0) {
            changed.reserve(changed.size() + scratch.touched().size());
            for (int slot : scratch.touched()) {
                if (scratch.isExcluded(slot))
                    continue;
                if (scratch.base + scratch.added(slot) <= 0) {
                    scratch.exclude(slot);
                    hits.excluded.push_back(slot);
                } else if (scratch.setTotal(slot, scratch.total(slot) + scratch.added(slot))) {
                    changed.push_back(slot);
                }
            }
            hits.base += scratch.base;
        } else if (hits.allBut) {
            const std::span<const int> touched = scratch.touched();
            hits.slotNumbers.resize(touched.size());
            hits.scores.resize(touched.size());
            size_t kept = 0;
            for (int slot : touched) {
                const qint64 points = scratch.added(slot);
                if (points > 0 && !scratch.isExcluded(slot)) {
                    hits.slotNumbers[kept] = slot;
                    hits.scores[kept] = hits.base + scratch.total(slot) + points;
                    ++kept;
                }
            }
            hits.slotNumbers.resize(kept);
            hits.scores.resize(kept);
            hits.allBut = false;
            hits.base = 0;
        } else {
            // Listed hits carry their totals beside them.
            size_t kept = 0;
            for (size_t i = 0; i < hits.slotNumbers.size(); ++i) {
                const int slot = hits.slotNumbers[i];
                const qint64 points = scratch.base + scratch.added(slot);
                if (points <= 0)
                    continue;
                hits.slotNumbers[kept] = slot;
                hits.scores[kept] = hits.scores[i] + points;
                ++kept;
            }
            hits.slotNumbers.resize(kept);
            hits.scores.resize(kept);
        }
        if (hits.size() == 0)
            break;
    }
    if (hits.allBut) {
        std::erase_if(changed, [&](int slot) { return scratch.isExcluded(slot); });
        hits.slotNumbers = std::move(changed);
        hits.scores.reserve(hits.slotNumbers.size());
        for (int slot : hits.slotNumbers)
            hits.scores.push_back(scratch.total(slot));
    }
    if (hits.size() == 0) {
        hits.allBut = false;
        hits.slotNumbers.clear();
        hits.scores.clear();
        hits.excluded.clear();
    }
    return hits;
}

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
    return explain(prepare(true), facts, lines, nullptr, nullptr);
}

namespace {

// The facts of listed responses, put together from the set's words; each
// word's text and lower-cased form read once per search.
class ListedFacts {
public:
    explicit ListedFacts(const CannedSet& canned)
        : m_canned(canned),
          m_pieces(static_cast<size_t>(canned.words().count()))
    {
    }

    const CannedSet::Facts& of(int slot)
    {
        using Role = CannedSet::Role;
        m_facts.text = m_canned.text(slot);
        m_facts.categoryPath = m_canned.categoryPath(slot);
        m_facts.textWords.clear();
        m_facts.category.clear();
        m_facts.keywords.clear();
        m_facts.keywordWords.clear();
        for (const quint32 word : m_canned.wordsOf(slot)) {
            const CannedSet::Lowered& piece = pieceOf(static_cast<int>(word >> 3));
            switch (static_cast<Role>(word & 7)) {
            case Role::TextWord:
                m_facts.textWords.push_back(piece);
                break;
            case Role::FirstWord:
                break;
            case Role::KeywordWord:
                m_facts.keywordWords.push_back(piece);
                break;
            case Role::CategoryPart:
                m_facts.category.push_back(piece);
                break;
            case Role::Keyword:
                m_facts.keywords.push_back(piece);
                break;
            }
        }
        return m_facts;
    }

private:
    const CannedSet::Lowered& pieceOf(int word)
    {
        CannedSet::Lowered& piece = m_pieces[static_cast<size_t>(word)];
        if (!m_read.empty() && m_read[static_cast<size_t>(word)])
            return piece;
        if (m_read.empty())
            m_read.assign(m_pieces.size(), false);
        piece.text = m_canned.words().text(word);
        piece.lower = piece.text.toLower();
        m_read[static_cast<size_t>(word)] = true;
        return piece;
    }

    const CannedSet& m_canned;
    std::vector<CannedSet::Lowered> m_pieces;
    std::vector<bool> m_read;
    CannedSet::Facts m_facts;
};

}  // namespace

void CannedSearch::search(QList<Result>& results, const CannedSet* canned) const
{
    results.clear();
    if (!canned)
        return;
    CannedRows rows(hits(canned), m_sortby);
    if (rows.size() == 0)
        return;
    const std::vector<Prepared> terms = prepare(true);
    Lines lines;
    std::vector<std::vector<quint8>> flags(terms.size(),
                                           std::vector<quint8>(static_cast<size_t>(canned->words().count())));
    ListedFacts listed(*canned);
    results.reserve(static_cast<qsizetype>(rows.size()));
    for (size_t row = 0; row < rows.size(); ++row) {
        const int slot = rows.slot(row);
        QString explanation;
        if (canned->unlistedSlots().count(slot)) {
            explanation = explain(terms, CannedSet::factsOf(canned->record(slot)), lines, nullptr, nullptr);
        } else {
            const std::span<const quint32> numbers = canned->wordsOf(slot);
            explanation = explain(terms, listed.of(slot), lines, &numbers, &flags);
        }
        results.append({explanation, canned->id(slot), rows.score(row), canned->record(slot)});
    }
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
