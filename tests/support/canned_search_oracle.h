// The canned search as it was before the canned set had an index: every
// response read and scored by the rules, then sorted. Tests and the fuzz
// target of the query language hold the indexed search to this one, result
// by result (ids, scores, explanations, records and order).
//
// Pure; GUI thread only like the search (QRegExp, translations). Nothing
// throws.
#pragma once

#include "model/tovani_canned_records.h"
#include "model/tovani_canned_search.h"

#include <QtCore/QList>

namespace test_support {

// The results of query over records, sorted by the query's order; nullptr
// stands for a connection without a model.
QList<KvoTovani::CannedSearch::Result> cannedSearchByScan(const KvoTovani::CannedSearch& query,
                                                          const KvoTovani::CannedRecords* records);

}  // namespace test_support
