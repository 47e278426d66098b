// The text helpers, as tables of cases.
#include "core/qtutils_strings.h"

#include "widgets/qtutils_days.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the helpers for UTF-8, joining, shortening, escaping and weekdays over small literal
// tables, most rows being edge cases. A failing row is identified by a trace or by the value
// streamed after the check. The tests share no state and can run in any order. The weekday test
// also fills a QComboBox, so the process needs a QApplication.
TEST(Strings, Utf8KeepsEveryCharacter)
{
    struct utf8_case {
        const char* name;
        QString text;
        std::string bytes;
    };
    // Texts with a NUL inside need an explicit length: std::string("a\0b") without the 3 would
    // stop after "a".
    const utf8_case cases[] = {
        {"empty", QString(), std::string()},
        {"nul_inside", QString::fromUtf16(u"a\u0000b", 3), std::string("a\0b", 3)},
        {"nul_only", QString(1, QChar(0)), std::string(1, '\0')},
        {"two_byte", QString::fromUtf16(u"\u00e9"), "\xC3\xA9"},
        {"outside_bmp", QString::fromUtf16(u"\U0001F600"), "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QtUtils::toUtf8(c.text), c.bytes);
        EXPECT_EQ(QtUtils::fromUtf8(c.bytes), c.text);
    }
    // Checked in one direction only: the byte FF is never valid UTF-8 and becomes one U+FFFD,
    // which cannot be turned back.
    EXPECT_EQ(QtUtils::fromUtf8(std::string("x\xFFy", 3)), QString::fromUtf16(u"x\uFFFDy"));
}

TEST(Strings, Join)
{
    struct join_case {
        QList<QString> list;
        QString expected;
    };
    // Empty items get no separator either, so "a", "", "b" gives "a, b" and not "a, , b".
    const join_case cases[] = {
        {{"a", "", "b"}, "a, b"},
        {{"", ""}, ""},
        {{}, ""},
        {{"", "a", ""}, "a"},
        {{"a", "b", "c"}, "a, b, c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtUtils::join(c.list, ", "), c.expected) << c.list.join('|').toStdString();
}

TEST(Strings, ShortenText)
{
    struct shorten_case {
        QString text;
        int limit;
        QString expected;
    };
    // The limit counts UTF-16 units and includes the three dots: 8 keeps five characters plus
    // "...". Below 3 the dots still come whole, so the result may exceed the limit. With limit 6,
    // three units remain; after "ab" the third would be half a surrogate pair, so it is dropped.
    const shorten_case cases[] = {
        {"0123456789", 10, "0123456789"},
        {"0123456789", 11, "0123456789"},
        {"0123456789", 8, "01234..."},
        {"0123456789", 3, "..."},
        {"0123456789", 2, "..."},
        {"0123456789", -1, "..."},
        {"", 0, ""},
        // Never half of a character outside the basic plane.
        {"ab\U0001F600cdefgh", 6, "ab..."},
        {"abc\U0001F600defgh", 6, "abc..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtUtils::shortenText(c.text, c.limit), c.expected) << c.limit;
}

TEST(Strings, ButtonEscapeAndHtmlToPlain)
{
    // Every ampersand is doubled, those already in pairs too, since a button takes a single one as
    // a shortcut mark.
    EXPECT_EQ(QtUtils::buttonEscape("Tom & Jerry && co"), "Tom && Jerry &&&& co");
    EXPECT_EQ(QtUtils::buttonEscape(""), "");
    EXPECT_EQ(QtUtils::htmlToPlain("<p>a &amp; <b>b</b></p><p>c&lt;d</p>"), "a & b\nc<d");
    EXPECT_EQ(QtUtils::htmlToPlain("plain"), "plain");
}

TEST(Strings, DaysOfWeek)
{
    const char* const names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (int day = 0; day < 7; ++day)
        EXPECT_EQ(QtUtils::dayOfWeek("Ctx", day), names[day]);
    // Days outside 0 to 6 give an empty string.
    for (const int day : {-1, 7, 1000})
        EXPECT_EQ(QtUtils::dayOfWeek("Ctx", day), QString()) << day;

    QComboBox box;
    QtUtils::daysOfWeek("Ctx", &box);
    ASSERT_EQ(box.count(), 7);
    for (int day = 0; day < 7; ++day) {
        EXPECT_EQ(box.itemText(day), names[day]);
        // The items carry no data, so the index alone tells the day, 0 being Monday.
        EXPECT_FALSE(box.itemData(day).isValid());
    }
}

}  // namespace
