// Canned responses as a large help desk writes them, for tests and
// benchmarks: a vocabulary of distinct made-up words drawn as real texts
// draw theirs (Zipf-like: a few words in most responses, most words rare),
// each response of 12 to 40 words with an order number of its own, a
// category of two levels and two keywords from the vocabulary.
//
// Deterministic for a seed. Pure; nothing throws but std::bad_alloc.
#pragma once

#include "model/tovani_canned_records.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <random>
#include <vector>

namespace test_support {

class CannedVocabulary {
public:
    explicit CannedVocabulary(int words = 40000, unsigned seed = 1);

    // The word of rank (0 the most common).
    const QString& word(int rank) const { return m_words.at(static_cast<size_t>(rank)); }
    int size() const { return static_cast<int>(m_words.size()); }
    // A rank drawn by frequency.
    int draw();

    // The response of number n (its order number comes from n).
    KvoTovani::CannedRecord response(int n);
    // count responses keyed "r0", "r1", ...
    KvoTovani::CannedRecords responses(int count);
    // A sentence of words drawn by frequency, as a supporter types one.
    QString sentence(int words);

private:
    std::vector<QString> m_words;
    std::vector<double> m_cumulative;
    std::mt19937 m_random;
};

}  // namespace test_support
