// The record of what changed for the lists: readers at any position read
// what was noted since, several readers read the same records, and a reader
// whose position the record no longer reaches learns that it must refresh
// everything (after noteAll, past the bound, or from a position never given).
#include "model/tovani_view_changes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using KvoTovani::ViewChanges;

QStringList texts(const std::vector<ViewChanges::Record>& records)
{
    QStringList out;
    for (const ViewChanges::Record& record : records)
        out << QStringLiteral("%1:%2").arg(static_cast<int>(record.kind)).arg(record.id);
    return out;
}

TEST(ViewChanges, ReadersReadWhatWasNotedSinceTheirPosition)
{
    ViewChanges changes;
    const unsigned long long start = changes.end();
    changes.noteClient(QStringLiteral("k1"));
    const unsigned long long middle = changes.end();
    changes.noteUser(QStringLiteral("u1"));
    changes.noteChat(QString());
    changes.noteChat(QStringLiteral("c1"));

    std::vector<ViewChanges::Record> records;
    ASSERT_TRUE(changes.since(start, records));
    EXPECT_EQ(texts(records), QStringList({"0:k1", "1:u1", "2:c1"})) << "no empty chat";
    records.clear();
    ASSERT_TRUE(changes.since(middle, records));
    EXPECT_EQ(texts(records), QStringList({"1:u1", "2:c1"}));
    records.clear();
    ASSERT_TRUE(changes.since(changes.end(), records));
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(changes.since(changes.end() + 1, records)) << "a position never given";
}

TEST(ViewChanges, OlderReadersRefreshEverythingAfterNoteAllOrPastTheBound)
{
    ViewChanges changes;
    changes.noteClient(QStringLiteral("k1"));
    const unsigned long long before = changes.end();
    changes.noteAll();
    std::vector<ViewChanges::Record> records;
    EXPECT_FALSE(changes.since(before, records));
    EXPECT_FALSE(changes.since(0, records));
    EXPECT_TRUE(records.empty());

    const unsigned long long after = changes.end();
    changes.noteClient(QStringLiteral("k2"));
    ASSERT_TRUE(changes.since(after, records));
    EXPECT_EQ(texts(records), QStringList({"0:k2"}));

    for (std::size_t each = 0; each < ViewChanges::maxRecords; ++each)
        changes.noteClient(QStringLiteral("k"));
    records.clear();
    EXPECT_FALSE(changes.since(after, records)) << "the record outgrew its bound";
    const unsigned long long fresh = changes.end();
    changes.noteUser(QStringLiteral("u"));
    ASSERT_TRUE(changes.since(fresh, records));
    EXPECT_EQ(records.size(), 1u);
}

}  // namespace
