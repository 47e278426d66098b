// The record of what changed for the lists: readers at any position read
// what was noted since, several readers read the same records, and a reader
// whose position the record no longer reaches learns that it must refresh
// everything (after noteAll, past the bound, or from a position never given).
// Holding readers keep the records they have not read, and only those: a
// record every holder has read is dropped, so readers that keep up never
// meet the bound.
#include "model/tovani_view_changes.h"

#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <vector>

namespace {

using KvoTovani::ViewChanges;

// Renders records as "kind:id", with the kind as its enum number, so that one list comparison
// checks kind, id and order together. A client noted as k1 reads back as "0:k1"; users show as 1
// and chats as 2, so renumbering the enum breaks the expected lists.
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
    // A reader already at the end gets true with no records. That differs from false, which means
    // that its position can't be served and it must refresh everything.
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

    // A position taken after noteAll() can be served again, so a reader that has refreshed resumes
    // from end().
    const unsigned long long after = changes.end();
    changes.noteClient(QStringLiteral("k2"));
    ASSERT_TRUE(changes.since(after, records));
    EXPECT_EQ(texts(records), QStringList({"0:k2"}));

    // The record k2 already follows the position in after, so these notes make maxRecords + 1
    // records since then, one more than the bound.
    for (std::size_t each = 0; each < ViewChanges::maxRecords; ++each)
        changes.noteClient(QStringLiteral("k"));
    records.clear();
    EXPECT_FALSE(changes.since(after, records)) << "the record outgrew its bound";
    const unsigned long long fresh = changes.end();
    changes.noteUser(QStringLiteral("u"));
    ASSERT_TRUE(changes.since(fresh, records));
    EXPECT_EQ(records.size(), 1u);
}

TEST(ViewChanges, RecordsEveryHolderReadAreDropped)
{
    ViewChanges changes;
    // Both ints hold 0, so the holders can be told apart by address alone.
    const int first = 0;
    const int second = 0;
    const unsigned long long start = changes.end();
    changes.hold(&first, start);
    changes.hold(&second, start);
    changes.noteClient(QStringLiteral("k1"));
    const unsigned long long middle = changes.end();
    changes.noteClient(QStringLiteral("k2"));

    std::vector<ViewChanges::Record> records;
    // The first holder is done, but the second still stands at start. The holder furthest behind
    // decides what is kept, so k1 and k2 both stay.
    changes.hold(&first, changes.end());
    ASSERT_TRUE(changes.since(start, records)) << "the second holder has not read them";
    EXPECT_EQ(texts(records), QStringList({"0:k1", "0:k2"}));

    // Now the second holder has read k1 but not k2. With the first at the end, k1 goes, and a
    // reader from start is refused, while one from middle still gets k2.
    changes.hold(&second, middle);
    records.clear();
    EXPECT_FALSE(changes.since(start, records)) << "read by both holders";
    ASSERT_TRUE(changes.since(middle, records));
    EXPECT_EQ(texts(records), QStringList({"0:k2"}));

    changes.release(&second);
    records.clear();
    EXPECT_FALSE(changes.since(middle, records)) << "the one left holding has read it";
    // Releasing a holder that has already gone must leave the first one's hold alone.
    changes.release(&second);
    const unsigned long long end = changes.end();
    changes.noteUser(QStringLiteral("u1"));
    changes.release(&first);
    changes.noteUser(QStringLiteral("u2"));
    ASSERT_TRUE(changes.since(end, records)) << "nobody holds: nothing is dropped";
    EXPECT_EQ(texts(records), QStringList({"1:u1", "1:u2"}));
}

TEST(ViewChanges, AHolderThatKeepsUpNeverMeetsTheBound)
{
    ViewChanges changes;
    const int reader = 0;
    // The hold begins before the first note, so no record can be dropped unread.
    unsigned long long position = changes.end();
    changes.hold(&reader, position);
    // Two notes a round make 6 * maxRecords records in all, far past the bound, yet reading must
    // succeed in every round.
    for (std::size_t each = 0; each < 3 * ViewChanges::maxRecords; ++each) {
        changes.noteClient(QStringLiteral("k"));
        changes.noteChat(QStringLiteral("c"));
        std::vector<ViewChanges::Record> records;
        ASSERT_TRUE(changes.since(position, records)) << "after " << each << " reads";
        ASSERT_EQ(records.size(), 2u);
        position = changes.end();
        // Moving the hold up to the position just read is what lets this round's two records go.
        // It has to follow the read, since a hold at the end no longer protects them.
        changes.hold(&reader, position);
    }
}

}  // namespace
