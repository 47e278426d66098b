/*
 * Indexes texts by their short case-folded runs, so that a search reads a few entries instead of
 * all. Insertion and search test with isIndexable(), fold unit by unit and pack runs with keyOf(),
 * so equal runs meet under equal keys. An entry stands in the key lists, in m_always, or in
 * neither when its texts are empty. Removal derives the keys again and relies on keysOf() giving
 * the same order as at insertion.
 */
#include "model/tovani_text_index.h"

#include <QtCore/QChar>

#include <algorithm>
#include <array>
#include <memory>

namespace KvoTovani {

namespace {

// Per UTF-16 unit: its case-folded form, and whether it may stand in an
// indexable text.
struct UnitTable {
    std::array<char16_t, 0x10000> folded{};
    std::array<bool, 0x10000> plain{};

    UnitTable()
    {
        // The counter is wider than a unit: a char16_t would wrap from 0xFFFF to 0 and the loop
        // would not end.
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            const auto c = static_cast<char16_t>(unit);
            folded[unit] = QChar::toCaseFolded(c);
            if (QChar::isSurrogate(c)) {
                plain[unit] = true;
                continue;
            }
            const QString lower = QString(QChar(c)).toLower();
            // U+0130, for one, lower-cases to two units, so it is not plain and an entry with it
            // goes to m_always.
            plain[unit] = lower.size() == 1 && QChar::toCaseFolded(lower.at(0).unicode()) == folded[unit];
        }
    }
};

const UnitTable& units()
{
    static const auto table = std::make_unique<UnitTable>();
    return *table;
}

constexpr int keyUnitBits = 16;
constexpr int fieldShift = 50;
constexpr int lengthShift = 48;

// A run of one to three folded units under a field.
quint64 keyOf(int field, const char16_t* run, qsizetype length)
{
    // The length takes bits 48 and 49, the units the bits below, first unit highest: "ab" under
    // field 2 is 2 at bit 50, 2 at bit 48, a at bit 32 and b at bit 16. The length keeps "a" apart
    // from "a" followed by a zero unit.
    quint64 key = (static_cast<quint64>(field) << fieldShift) | (static_cast<quint64>(length) << lengthShift);
    for (qsizetype i = 0; i < length; ++i)
        key |= static_cast<quint64>(run[i]) << (keyUnitBits * (2 - i));
    return key;
}

}  // namespace

std::u16string TextIndex::fold(QStringView text)
{
    const UnitTable& table = units();
    std::u16string out(static_cast<size_t>(text.size()), u'\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        out[static_cast<size_t>(i)] = table.folded[text.at(i).unicode()];
    return out;
}

bool TextIndex::isIndexable(QStringView text)
{
    const UnitTable& table = units();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (!table.plain[unit])
            return false;
        // A pair is plain when case means nothing to its character, so that
        // folding it unit by unit leaves it as it is.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            const char32_t code = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
            if (QChar::toCaseFolded(code) != code || QChar::toLower(code) != code || QChar::toUpper(code) != code)
                return false;
            ++i;
        }
    }
    return true;
}

std::vector<TextIndex::Key> TextIndex::keysOf(const std::vector<std::pair<int, QString>>& texts)
{
    std::vector<Key> keys;
    size_t units = 0;
    for (const auto& text : texts)
        units += static_cast<size_t>(text.second.size());
    keys.reserve(3 * units);
    for (const auto& [field, text] : texts) {
        const std::u16string runs = fold(text);
        for (size_t start = 0; start < runs.size(); ++start) {
            for (size_t length = 1; length <= 3 && start + length <= runs.size(); ++length)
                keys.push_back(keyOf(field, runs.data() + start, static_cast<qsizetype>(length)));
        }
    }
    std::sort(keys.begin(), keys.end());
    // A repeated run must count once: "abab" has nine runs but six keys (a, b, ab, ba, aba, bab),
    // and a duplicate would list the slot twice under one key.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void TextIndex::insert(int slot, const std::vector<std::pair<int, QString>>& texts)
{
    // Drops what the slot held before, so a second insertion replaces the first and m_always names
    // a slot at most once.
    remove(slot);
    const auto at = static_cast<size_t>(slot);
    if (m_entries.size() <= at)
        m_entries.resize(at + 1);
    Entry& entry = m_entries[at];
    entry.present = true;
    qsizetype units = 0;
    for (const auto& text : texts)
        units += text.second.size();
    const bool indexable = units <= maxEntryUnits &&
                           std::all_of(texts.cbegin(), texts.cend(),
                                       [](const std::pair<int, QString>& text) { return isIndexable(text.second); });
    if (!indexable) {
        m_always.push_back(slot);
        return;
    }
    const std::vector<Key> keys = keysOf(texts);
    // The bound counts pairs of key and entry, not distinct keys: a run shared by ten entries
    // counts ten times.
    if (m_keyCount + keys.size() > m_maxKeys) {
        m_always.push_back(slot);
        return;
    }
    // Only empty texts have no keys, and no non-empty needle occurs in them, so the entry need not
    // go to m_always.
    if (keys.empty())
        return;
    m_keyCount += keys.size();
    entry.texts = texts;
    entry.places.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        entry.places.push_back(static_cast<quint32>(m_slotsOfKey[keys[i]].add(slot, i)));
}

void TextIndex::remove(int slot)
{
    const auto at = static_cast<size_t>(slot);
    if (slot < 0 || at >= m_entries.size() || !m_entries[at].present)
        return;
    Entry& entry = m_entries[at];
    entry.present = false;
    const auto always = std::find(m_always.begin(), m_always.end(), slot);
    if (always != m_always.end()) {
        *always = m_always.back();
        m_always.pop_back();
    }
    if (entry.places.empty())
        return;
    const std::vector<Key> keys = keysOf(entry.texts);
    m_keyCount -= keys.size();
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto list = m_slotsOfKey.find(keys[i]);
        // places[i] belongs to keys[i]. Taking a holder out can move another into its place; that
        // entry's record is corrected at once, or its own removal would later take out the wrong
        // holder.
        const HolderList::Moved moved = list->second.removeAt(entry.places[i]);
        if (moved.holder >= 0)
            m_entries[static_cast<size_t>(moved.holder)].places[moved.record] = static_cast<quint32>(moved.place);
        if (list->second.empty())
            m_slotsOfKey.erase(list);
    }
    m_entries[at] = Entry();
}

void TextIndex::clear()
{
    m_entries.clear();
    m_slotsOfKey.clear();
    m_always.clear();
    m_joined.clear();
    m_keyCount = 0;
}

const std::vector<int>* TextIndex::narrowest(int field, QStringView needle) const
{
    if (needle.isEmpty() || !isIndexable(needle))
        return nullptr;
    const std::u16string runs = fold(needle);
    // Only the longest runs the index keeps are looked up, as a shorter run inside them cannot
    // have fewer holders: "abcd" asks for "abc" and "bcd", "ab" for "ab" alone.
    const size_t length = std::min<size_t>(runs.size(), 3);
    static const std::vector<int> none;
    const std::vector<int>* shortest = nullptr;
    for (size_t start = 0; start + length <= runs.size(); ++start) {
        const auto list = m_slotsOfKey.find(keyOf(field, runs.data() + start, static_cast<qsizetype>(length)));
        if (list == m_slotsOfKey.end()) {
            // A run without a list rules out all entries with keys; only those in m_always can
            // still hold the needle.
            shortest = &none;
            break;
        }
        if (!shortest || list->second.size() < shortest->size())
            shortest = &list->second.holders();
    }
    if (m_always.empty())
        return shortest;
    // shortest is not null here: a non-empty needle gives at least one run, and each run sets it
    // or ends the loop with the empty list.
    m_joined = *shortest;
    m_joined.insert(m_joined.end(), m_always.cbegin(), m_always.cend());
    return &m_joined;
}

}  // namespace KvoTovani
