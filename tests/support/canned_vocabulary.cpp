/*
 * Makes up distinct words from syllables and builds random sentences and records out of them. The
 * constructor fills m_words and the running sums in m_cumulative; draw turns a random number into
 * a rank through those sums, and sentence and response look the words up by rank. One generator,
 * m_random, serves all draws, so a result depends on the calls made before it as well as on the
 * seed.
 */
#include "support/canned_vocabulary.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace test_support {

namespace {

const char* const syllables[] = {"ba", "ce",  "di", "fo", "gu", "ha", "je", "ki", "lo", "mu", "na",
                                 "pe", "qui", "ro", "su", "ta", "ve", "wi", "xo", "yu", "za", "an",
                                 "el", "in",  "on", "ur", "st", "tr", "pl", "gr", "sh", "ch"};

}  // namespace

CannedVocabulary::CannedVocabulary(int words, unsigned seed) : m_random(seed)
{
    constexpr int syllableCount = static_cast<int>(sizeof(syllables) / sizeof(syllables[0]));
    std::unordered_set<std::string> seen;
    std::uniform_int_distribution<int> pick(0, syllableCount - 1);
    std::uniform_int_distribution<int> length(1, 5);
    // Runs until enough distinct words exist. One to five of 32 syllables allow at most 34,636,832
    // sequences, so words has to stay well below that.
    while (static_cast<int>(m_words.size()) < words) {
        std::string word;
        for (int count = length(m_random); count > 0; --count)
            word += syllables[pick(m_random)];
        // seen holds the lower-case spelling, so no two words differ in case alone.
        if (!seen.insert(word).second)
            continue;
        QString text = QString::fromLatin1(word.c_str());
        // Some words as a sentence starts them or a name is written.
        if (m_words.size() % 11 == 3)
            text[0] = text.at(0).toUpper();
        m_words.push_back(text);
    }
    // Zipf's law with exponent 1: the word of rank r is drawn in proportion
    // to 1 / (r + 1).
    double sum = 0;
    m_cumulative.reserve(m_words.size());
    // Each rank owns a stretch of the sums as wide as its weight: three words give 1, 1.5 and
    // about 1.83.
    for (size_t rank = 0; rank < m_words.size(); ++rank) {
        sum += 1.0 / static_cast<double>(rank + 1);
        m_cumulative.push_back(sum);
    }
}

int CannedVocabulary::draw()
{
    // Needs at least one word, as back() reads the last sum. With the sums 1, 1.5 and 1.83, a
    // number of 1.2 finds 1.5 and so rank 1. The min below keeps the rank inside the vocabulary.
    const double at = std::uniform_real_distribution<double>(0, m_cumulative.back())(m_random);
    const auto found = std::lower_bound(m_cumulative.cbegin(), m_cumulative.cend(), at);
    return static_cast<int>(std::min<std::ptrdiff_t>(found - m_cumulative.cbegin(), size() - 1));
}

QString CannedVocabulary::sentence(int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << word(draw());
    return out.join(QLatin1Char(' '));
}

KvoTovani::CannedRecord CannedVocabulary::response(int n)
{
    const int words = std::uniform_int_distribution<int>(12, 40)(m_random);
    QStringList text;
    for (int i = 0; i < words; ++i) {
        QString w = word(draw());
        if (i == words / 2)
            w += QLatin1Char(',');
        text << w;
    }
    // Position words is the end of the list, so the order number may come first or last; n = 5
    // gives "#A100005". When it comes first, the upper-casing below leaves "#" as it is.
    text.insert(std::uniform_int_distribution<int>(0, words)(m_random), QStringLiteral("#A%1").arg(100000 + n));
    QString sentence = text.join(QLatin1Char(' ')) + QLatin1Char('.');
    sentence[0] = sentence.at(0).toUpper();
    // Categories of two levels: a few tens of groups of a few each.
    const int group = std::uniform_int_distribution<int>(0, 39)(m_random);
    const int part = std::uniform_int_distribution<int>(0, 7)(m_random);
    // The groups use ranks 200 to 239, and each has eight second-level ranks of its own: group 2
    // has 416 to 423. The highest is 719, so a vocabulary under 720 words can make at() throw.
    return {{QStringLiteral("text"), sentence},
            {QStringLiteral("category"), QStringLiteral("%1:%2").arg(word(200 + group), word(400 + group * 8 + part))},
            {QStringLiteral("keyword"), word(draw()) + QLatin1Char(';') + word(draw())}};
}

KvoTovani::CannedRecords CannedVocabulary::responses(int count)
{
    KvoTovani::CannedRecords out;
    for (int n = 0; n < count; ++n)
        out.insert(QStringLiteral("r%1").arg(n), response(n));
    return out;
}

}  // namespace test_support
