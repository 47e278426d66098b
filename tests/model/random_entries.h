// Random texts made of a few pieces, and random changes of an index's
// entries, for the tests that compare an index with reading every entry:
// few pieces make many entries share each key, so that entries leaving move
// others in the keys' lists.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>
#include <random>
#include <utility>

namespace model_test {

class RandomEntries {
public:
    RandomEntries(QStringList pieces, unsigned seed) : m_pieces(std::move(pieces)), m_random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    qsizetype pieceCount() const { return m_pieces.size(); }

    // At most `most` pieces, each one of the first `kinds`.
    QString text(int most, qsizetype kinds)
    {
        QString out;
        for (int i = below(most + 1); i > 0; --i)
            out += m_pieces.at(below(static_cast<int>(kinds)));
        return out;
    }
    QString text(int most) { return text(most, m_pieces.size()); }

    // One change of a random slot below `slotCount`, in the index and in
    // `entries` alike: one time in four its entry leaves, else it gets up to
    // three texts of `makeText`, given to the index as `indexed` has them.
    template <typename Index, typename Texts, typename MakeText, typename Indexed>
    void change(Index& index, std::map<int, Texts>& entries, int slotCount, MakeText makeText, Indexed indexed)
    {
        const int slot = below(slotCount);
        if (below(4) == 0) {
            index.remove(slot);
            entries.erase(slot);
            return;
        }
        Texts texts;
        for (int i = below(4); i > 0; --i)
            texts.push_back(makeText());
        index.insert(slot, indexed(texts));
        entries[slot] = texts;
    }

private:
    QStringList m_pieces;
    std::mt19937 m_random;
};

}  // namespace model_test
