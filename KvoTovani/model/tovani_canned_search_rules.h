// The rules a canned search scores a response by, term by term, and the
// lines of the explanation they write: what a search prepares of each term
// (CannedSearch::Prepared), what it may know of the response's words
// (CannedSearch::Known), the explanation's lines (CannedSearch::Lines) and
// the units that only words hold (WordUnits). For the canned search's own
// sources; GUI thread only like the search (translations). Nothing throws.
#pragma once

#include "model/tovani_canned_search.h"
#include "model/tovani_canned_set.h"
#include "model/tovani_canned_words.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

namespace KvoTovani {

// Units that a case-insensitive match of a word unit can only meet inside
// a word: the unit is a word unit as QRegExp's \w reads one, and so is every
// unit that folds as it does. Made once (wordUnits()), read from then on.
class WordUnits {
public:
    WordUnits();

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

// The table, made at the first call.
const WordUnits& wordUnits();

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

}  // namespace KvoTovani
