// The canned search's counting through the index: each term's points
// given to the responses listed under the words that score, a word most
// responses hold given to all through the base and taken back from those
// that miss it, and the full-text rule read only where the words cannot
// answer it.
#include "model/tovani_canned_search_count.h"

#include "model/tovani_canned_search_rules.h"
#include "model/tovani_canned_set.h"
#include "model/tovani_canned_words.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <array>
#include <span>
#include <utility>
#include <vector>

namespace KvoTovani {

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

}  // namespace KvoTovani
