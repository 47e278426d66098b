// KvoTovani::CannedSearch: one parsed query over the canned responses of a
// connection, the scoring search it runs and its two printed forms.
//
// The query line the supporter types is a run of items: bare or
// double-quoted words (text terms), cat=PATH and kw=KEYWORD (category and
// keyword terms), sortby=text|score and boost=beginning. Parsing stops at
// the first item it cannot read and ignores the rest, so any text gives a
// query. Every term must score for a response to be kept; the query without
// terms keeps every response with score 0.
//
// A value type: copies own their terms. The search reads the canned set it
// is given (or the registry's model of the connection): each term is
// compared with the set's distinct words, and the points of the words that
// score go to the responses listed under them, so a keystroke compares
// text with the words, not with every response. The explanation of a hit
// is written by the rules themselves, read against its response alone;
// hits() leaves that, and the order, until a caller asks. GUI thread only
// (QRegExp and the registry are not shared). Nothing throws.
#pragma once

#include "core/qtutils_vdb_optin.h"
#include "model/tovani_canned_records.h"
#include "model/tovani_canned_set.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace KvoTovani {

class CannedSearch : public QtUtils::VisualDebuggerInspectable {
public:
    enum class Type : int { Text = 0, Category = 1, Keyword = 2 };
    enum class SortBy : int { Text = 0, Score = 1 };
    enum class Boost : int { Beginning = 0 };
    using Term = QPair<Type, QString>;

    // One hit: how its score came about, the response id, the score and a
    // copy of the record.
    struct Result {
        QString explanation;
        QString id;
        qint64 score = 0;
        CannedRecord record;
    };

    // The comparison handed to the sort; the search must outlive it.
    struct Sort {
        const CannedSearch& search;
        bool operator()(const Result& a, const Result& b) const { return search.sort(a, b); }
    };

    // The responses a search keeps over the table of the set as it was,
    // each with its score, in no order (CannedRows puts them in the query's
    // order). With allBut, every response of the table is kept but the
    // excluded ones, each scoring base plus its own score in the list
    // (those not listed score base). The ranking is the set's of the same
    // moment as the table.
    struct Hits {
        std::shared_ptr<const CannedSet::Table> table;
        std::shared_ptr<const CannedSet::Ranking> ranking;
        std::vector<int> slotNumbers;
        std::vector<qint64> scores;
        // The responses in the table.
        size_t used = 0;
        bool allBut = false;
        qint64 base = 0;
        std::vector<int> excluded;
        // Only the first rows, in order (slotNumbers and scores), of total
        // kept: the rest is a full search of the set as it was (its serial
        // and change count).
        bool head = false;
        size_t total = 0;
        quint64 serial = 0;
        quint64 changes = 0;

        // The number of responses kept.
        size_t size() const;
    };

    CannedSearch() = default;
    CannedSearch(const QList<Term>& match, SortBy sortBy, const QSet<Boost>& boosts);
    // Parses text; sortBy and boosts are where the text's own items start.
    explicit CannedSearch(QString text, SortBy sortBy = SortBy::Text, const QSet<Boost>& boosts = {});
    ~CannedSearch() override;
    CannedSearch(const CannedSearch&) = default;
    CannedSearch& operator=(const CannedSearch&) = default;

    const QList<Term>& match() const { return m_match; }
    SortBy sortBy() const { return m_sortby; }
    const QSet<Boost>& boosts() const { return m_boost; }

    // Fills results (cleared first) with the matching responses of the
    // connection's model, sorted; a connection without a model gives none.
    void search(QList<Result>& results, int connectionId) const;
    // The same over a canned set; nullptr stands for a connection without a
    // model.
    void search(QList<Result>& results, const CannedSet* canned) const;
    // The responses of canned that match, in no order; nullptr gives none.
    Hits hits(const CannedSet* canned) const;
    // hits(), or, for a query of one text term of one or two units sorted
    // by score (what the chat input asks at its first keys), only the first
    // rows from the set's lists (CannedShortTerms), without reading every
    // response; a stale list is filled again here from hits().
    Hits firstHits(const CannedSet* canned) const;
    // All the hits of which first (from firstHits()) holds the first rows,
    // over the responses as they were then: those the set changed since
    // (or all, when canned is nullptr) are scored from the records first
    // keeps.
    Hits allHits(const CannedSet* canned, const Hits& first) const;
    // The explanation search() gives a kept response with these facts.
    QString explain(const CannedSet::Facts& facts) const;
    // True when a goes before b: by score first when sorting by score, then
    // by lower-cased text, then by id.
    bool sort(const Result& a, const Result& b) const;

    // The text form (human false), which parses back to the same query, or
    // the human form.
    QString toString(bool human) const;
    static QString toString(const Term& term, bool human);
    static QString toString(Boost boost, bool human);
    static QString toString(SortBy sortBy, bool human);
    // value as it is when bare is allowed and it reads back as one bare
    // word, else in double quotes with each double quote doubled.
    static QString quote(const QString& value, bool bare);

    // The steps of the parser. Each reads from the front of rest and, only
    // when it succeeds, returns true and moves rest past what it read.
    static bool parse_eq(QString& rest);
    static bool parse_bare(QString& rest, QString& value);
    static bool parse_quoted(QString& rest, QString& value);
    static bool parse_string(QString& rest, QString& value);
    static bool parse_key_value(QString& rest, QString& key, QString& value);
    static bool parse_sortby(QString& rest, SortBy& sortBy);
    static bool parse_boost(QString& rest, Boost& boost);
    static bool parse_match(QString& rest, Term& term);

    // Adds points to the term's running points and one line to lines.
    static void explain_match(const Term& term, qint64& termPoints, QStringList& lines, qint64 points, QString reason);

    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect) override;

private:
    // What the rules read of one term, computed once per search.
    struct Prepared;

public:
    // The search's per-slot scratch; named here only for the helpers of
    // its source files.
    struct Scratch;

private:
    // labels: with the terms' human forms for the explanation.
    std::vector<Prepared> prepare(bool labels) const;
    struct Lines;
    struct Known;
    qint64 scoreTerm(const Prepared& term, const CannedSet::Facts& facts, Lines& lines, const Known& known) const;
    // The points search() gives a response with these facts, 0 when it is
    // not kept; lines hold the terms' lines. numbers: the response's word
    // numbers (CannedSet::wordsOf), with flags per term over the set's
    // words; or both nullptr.
    qint64 score(const std::vector<Prepared>& terms, const CannedSet::Facts& facts, Lines& lines,
                 const std::span<const quint32>* numbers, std::vector<std::vector<quint8>>* flags) const;
    // score() with its lines as the explanation.
    QString explain(const std::vector<Prepared>& terms, const CannedSet::Facts& facts, Lines& lines,
                    const std::span<const quint32>* numbers, std::vector<std::vector<quint8>>* flags) const;
    void countText(const Prepared& term, const CannedSet& canned, Scratch& scratch) const;
    void countAcrossWords(const Prepared& term, const CannedSet& canned, Scratch& scratch) const;
    void countKeyword(const Prepared& term, const CannedSet& canned, Scratch& scratch) const;
    static void countFullText(const CannedSet& canned, Scratch& scratch, const std::vector<int>& containing);

    QList<Term> m_match;
    SortBy m_sortby = SortBy::Text;
    QSet<Boost> m_boost;
};

inline size_t qHash(CannedSearch::Boost boost, size_t seed = 0)
{
    return ::qHash(static_cast<int>(boost), seed);
}

// Completer lists of a connection, sorted, without duplicates and without
// the empty text; a connection without a model gives an empty list.
// Keywords: each record's whole keyword field (empty parts dropped) and
// each single keyword.
QStringList cannedKeywords(int connectionId);
QStringList cannedKeywords(const CannedSet* canned);
// Categories: every leading part of each record's path ("sales",
// "sales:intro" for "sales:intro").
QStringList cannedCategories(int connectionId);
QStringList cannedCategories(const CannedSet* canned);

// The canned set of the registry's model of the connection, or nullptr
// without one. The pointer is valid until the model is removed.
const CannedSet* registryCanned(int connectionId);

}  // namespace KvoTovani
