// The argument readers over one batch: what each returns and how far it moves
// the cursor, including batches cut short.
#include "model/tovani_line_readers.h"

#include <gtest/gtest.h>

namespace {

using namespace KvoTovani;

// Runs one argument reader per table row and compares both its result, written as text, and the
// number of lines it moved the cursor. The row's reader name picks the branch here, and the
// parameterised test passes its own cursor in by reference so that it can measure the distance
// afterwards. Output variables start with stale content, which shows whether a reader replaces,
// keeps or adds to what it is given.
QString read(const char* reader, LineCursor& cursor, LineCursor end)
{
    // Each reader's result in one comparable text.
    const QString name = QLatin1String(reader);
    if (name == QLatin1String("line")) {
        // At the end of the batch the expected text is "false:unchanged", so a failed get_line
        // must leave its output as it was.
        QString out = QStringLiteral("unchanged");
        const bool ok = get_line(out, cursor, end);
        return (ok ? QStringLiteral("true:") : QStringLiteral("false:")) + out;
    }
    if (name == QLatin1String("list")) {
        // A get_list that appended would return "stale|a|b" instead of "a|b".
        QList<QString> out{QStringLiteral("stale")};
        get_list(out, cursor, end);
        return out.join(QLatin1Char('|'));
    }
    auto mapText = [](const LineMap& map) {
        QStringList parts;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            parts << it.key() + QLatin1Char('=') + it.value();
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    };
    if (name == QLatin1String("map")) {
        LineMap out{{QStringLiteral("stale"), QStringLiteral("x")}};
        get_map(out, cursor, end);
        return mapText(out);
    }
    // Any name not matched above lands here, so a misspelt reader in the table would run
    // get_maplist.
    LineMapList out{LineMap{{QStringLiteral("stale"), QStringLiteral("x")}}};
    get_maplist(out, cursor, end);
    QStringList maps;
    for (const LineMap& map : out)
        maps << mapText(map);
    // No maps give an empty text, while two empty maps give "{} {}", so the two results stay
    // distinct.
    return maps.join(QLatin1Char(' '));
}

struct ReaderCase {
    // Becomes the test's suffix, so it must be unique and made of letters, digits and underscores.
    const char* name;
    const char* reader;
    QList<QString> lines;
    QString result;
    int consumed;
};

class Readers : public testing::TestWithParam<ReaderCase> {};

TEST_P(Readers, ReadAndAdvance)
{
    const ReaderCase& c = GetParam();
    LineCursor cursor = c.lines.constBegin();
    EXPECT_EQ(read(c.reader, cursor, c.lines.constEnd()), c.result);
    EXPECT_EQ(cursor - c.lines.constBegin(), c.consumed);
}

const QString E;  // an empty line
QString L(const char* text)
{
    return QString::fromUtf8(text);
}

// Consumed lines include counts and closing empty lines: "maplist" takes 1 for the count and 3 for
// each of two maps, 7 in all, and leaves "x". A count that is malformed, negative or too large
// costs just its own line. An empty line ends a map only where a key is due; after a key it is
// that key's value, as "map_empty_value" shows.
INSTANTIATE_TEST_SUITE_P(
    Model, Readers,
    testing::Values(
        ReaderCase{"line", "line", {L("a"), L("b")}, L("true:a"), 1},
        ReaderCase{"line_empty_is_a_line", "line", {E, L("b")}, L("true:"), 1},
        ReaderCase{"line_at_end", "line", {}, L("false:unchanged"), 0},
        ReaderCase{"list", "list", {L("a"), L("b"), E, L("c")}, L("a|b"), 3},
        ReaderCase{"list_cut_short", "list", {L("a"), L("b")}, L("a|b"), 2},
        ReaderCase{"list_empty", "list", {E, L("c")}, E, 1},
        ReaderCase{"map", "map", {L("k1"), L("v1"), L("k2"), L("v2"), E, L("x")}, L("{k1=v1,k2=v2}"), 5},
        ReaderCase{"map_key_at_end_gets_empty_value", "map", {L("k1"), L("v1"), L("k2")}, L("{k1=v1,k2=}"), 3},
        ReaderCase{"map_empty_line_first", "map", {E, L("k"), L("v")}, L("{}"), 1},
        ReaderCase{"map_repeated_key_keeps_last", "map", {L("k"), L("1"), L("k"), L("2"), E}, L("{k=2}"), 5},
        ReaderCase{"map_empty_value", "map", {L("k"), E, E}, L("{k=}"), 3},
        ReaderCase{"map_at_end", "map", {}, L("{}"), 0},
        ReaderCase{"maplist", "maplist", {L("2"), L("a"), L("1"), E, L("b"), L("2"), E, L("x")}, L("{a=1} {b=2}"), 7},
        ReaderCase{"maplist_short_batch", "maplist", {L("2"), L("a"), L("1"), E}, L("{a=1}"), 4},
        ReaderCase{"maplist_map_cut_short", "maplist", {L("2"), L("a"), L("1")}, L("{a=1}"), 3},
        ReaderCase{"maplist_count_not_a_number", "maplist", {L("two"), L("a"), L("1"), E}, E, 1},
        ReaderCase{"maplist_count_negative", "maplist", {L("-3"), L("a"), L("1"), E}, E, 1},
        ReaderCase{"maplist_count_overflows", "maplist", {L("99999999999"), L("a"), L("1"), E}, E, 1},
        ReaderCase{"maplist_zero", "maplist", {L("0"), L("a"), L("1"), E}, E, 1},
        ReaderCase{"maplist_empty_maps", "maplist", {L("2"), E, E, L("x")}, L("{} {}"), 3},
        ReaderCase{"maplist_repeated_keys", "maplist", {L("1"), L("k"), L("1"), L("k"), L("2"), E}, L("{k=2}"), 6},
        ReaderCase{"maplist_at_end", "maplist", {}, E, 0}),
    [](const testing::TestParamInfo<ReaderCase>& tp) { return std::string(tp.param.name); });

}  // namespace
