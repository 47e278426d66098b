// The text work of a chat line: its time, its rendering and its extractions,
// in UTC and the C locale.
#include "model/tovani_chat_line_text.h"

#include "core/qtutils_strings.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QRandomGenerator>
#include <QtCore5Compat/QRegExp>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using KvoTovani::chatLineExtractCanned;
using KvoTovani::chatLineExtractHtml;
using KvoTovani::chatLineExtractPlain;
using KvoTovani::chatLineRecordTime;
using KvoTovani::chatLineRender;

// Turns results into UTF-8 that gtest prints readably and that compares directly with the table's
// strings. A null QString becomes "", so the tests don't tell null from empty.
std::string str(const QString& text)
{
    return text.toStdString();
}

// A fixed time long past: 2009-02-13 23:31:30 UTC.
const QDateTime past = QDateTime::fromSecsSinceEpoch(1234567890);

// One line of chat and what each of the four functions makes of it. The strings are UTF-8, and ""
// stands for an extraction that finds nothing.
struct LineCase {
    const char* name;
    const char* html;
    const char* rendered;  // at `past`
    const char* text;  // extractHtml
    const char* plain;  // extractPlain
    const char* canned;  // extractCanned
};

// Rendering replaces just the exact upper-case timestamp marker and leaves the other markers in
// place. An extraction runs from the first start marker to the last end marker: with two pairs,
// the HTML keeps the inner markers, while the plain text drops them and gives "onebtwo". Plain
// text also decodes entities and turns a line break into a blank. The bytes in the last row are
// U+FFFC, the object replacement character, which stands where the image was.
const LineCase lineCases[] = {
    {"NoMarkers", "<b>Ann</b> hi", "<b>Ann</b> hi", "", "", ""},
    {"OneTimestamp", "[<--!TIMESTAMP!-->] hi", "[13 Feb 2009 23:31:30] hi", "", "", ""},
    {"TwoTimestamps", "<--!TIMESTAMP!-->|<--!TIMESTAMP!-->", "13 Feb 2009 23:31:30|13 Feb 2009 23:31:30", "", "", ""},
    {"LowerCaseTimestamp", "<--!timestamp!-->", "<--!timestamp!-->", "", "", ""},
    {"WholeLine", "<--!TIMESTAMP!--> <b>Ann</b>: <--!TXTS!--><--!CNS!-->How &amp; <i>why</i><--!CNE!--><--!TXTE!-->",
     "13 Feb 2009 23:31:30 <b>Ann</b>: <--!TXTS!--><--!CNS!-->How &amp; <i>why</i><--!CNE!--><--!TXTE!-->",
     "<--!CNS!-->How &amp; <i>why</i><--!CNE!-->", "How & why", "How & why"},
    {"FirstStartToLastEnd", "<--!TXTS!-->one<--!TXTE!-->b<--!TXTS!-->two<--!TXTE!-->",
     "<--!TXTS!-->one<--!TXTE!-->b<--!TXTS!-->two<--!TXTE!-->", "one<--!TXTE!-->b<--!TXTS!-->two", "onebtwo", ""},
    {"CannedFirstStartToLastEnd", "<--!CNS!-->one<--!CNE!-->b<--!CNS!-->two<--!CNE!-->",
     "<--!CNS!-->one<--!CNE!-->b<--!CNS!-->two<--!CNE!-->", "", "", "onebtwo"},
    {"WrongOrder", "<--!TXTE!-->x<--!TXTS!--><--!CNE!-->y<--!CNS!-->",
     "<--!TXTE!-->x<--!TXTS!--><--!CNE!-->y<--!CNS!-->", "", "", ""},
    {"LowerCaseMarkers", "<--!txts!-->x<--!txte!--><--!cns!-->y<--!cne!-->",
     "<--!txts!-->x<--!txte!--><--!cns!-->y<--!cne!-->", "", "", ""},
    {"LineBreaksInside", "<--!TXTS!-->two\nlines<--!TXTE!-->", "<--!TXTS!-->two\nlines<--!TXTE!-->", "two\nlines",
     "two lines", ""},
    {"EmptyPair", "<--!TXTS!--><--!TXTE!-->", "<--!TXTS!--><--!TXTE!-->", "", "", ""},
    {"Empty", "", "", "", "", ""},
    {"BrokenHtml", "<table><tr><td><--!TXTS!--><b>x<--!TXTE!--></table",
     "<table><tr><td><--!TXTS!--><b>x<--!TXTE!--></table", "<b>x", "x", ""},
    {"RemoteImage", "<--!CNS!--><img src=\"http://a.example/x.png\">hi<--!CNE!-->",
     "<--!CNS!--><img src=\"http://a.example/x.png\">hi<--!CNE!-->", "", "", "\xef\xbf\xbchi"},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of LineCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const LineCase& row, std::ostream* out)
{
    *out << row.name;
}

class ChatLineMarkers : public ::testing::TestWithParam<LineCase> {};

// All four functions get the same input, so a row also shows where they differ: the HTML
// extraction keeps tags that the plain one removes.
TEST_P(ChatLineMarkers, RendersAndExtracts)
{
    const LineCase& row = GetParam();
    const QString html = QString::fromUtf8(row.html);
    EXPECT_EQ(str(chatLineRender(html, past)), row.rendered);
    EXPECT_EQ(str(chatLineExtractHtml(html)), row.text);
    EXPECT_EQ(str(chatLineExtractPlain(html)), row.plain);
    EXPECT_EQ(str(chatLineExtractCanned(html)), row.canned);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatLineMarkers, ::testing::ValuesIn(lineCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The extractions read the pair as Qt's whole-text match of
// ".*START(.*)END.*" does; lines made of marker pieces in every order,
// line breaks and look-alikes included, must give what that match gives.
TEST(ChatLineMarkers, ExtractAsTheWholeTextPatternDoes)
{
    // Pieces can join into a real marker: "<--!", "TXTS" and "!-->" in a row make a start marker,
    // while "<--!TXTS!--" lacks its last character and must not count as one.
    const char* const pieces[] = {"<--!TXTS!-->", "<--!TXTE!-->", "<--!CNS!-->", "<--!CNE!-->", "<--!", "!-->",
                                  "TXTS", "a", "\n", "<--!TXTS!--", "-!TXTE!-->"};
    // The reference answer: exactMatch needs the pattern to cover the whole line, and cap(1) is
    // the text between the markers. No match gives a null string, which str turns into "", just
    // like an empty pair.
    const auto pattern = [](const char* text, const QString& html) {
        QRegExp marked(QString::fromLatin1(text), Qt::CaseSensitive, QRegExp::RegExp);
        return marked.exactMatch(html) ? marked.cap(1) : QString();
    };
    // A fixed seed gives the same lines on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int line = 0; line < 3000; ++line) {
        QString html;
        // Draws 0 to 8 pieces, so empty lines occur too.
        for (int count = int(random.bounded(9)); count > 0; --count)
            html += QString::fromLatin1(pieces[random.bounded(int(std::size(pieces)))]);
        EXPECT_EQ(str(chatLineExtractHtml(html)), str(pattern(".*<--!TXTS!-->(.*)<--!TXTE!-->.*", html))) << str(html);
        // The expected text goes through htmlToPlain as well, so this comparison tests which part
        // of the line is taken, not how HTML becomes text.
        const QString candidate = pattern(".*<--!CNS!-->(.*)<--!CNE!-->.*", html);
        EXPECT_EQ(str(chatLineExtractCanned(html)), str(candidate.isEmpty() ? QString() : QtUtils::htmlToPlain(candidate)))
            << str(html);
    }
}

TEST(ChatLineTime, TodayShowsTheTimeAloneOtherDaysTheDateToo)
{
    // Single-digit hour, minute and second show that each is padded to two digits.
    const QDateTime today(QDate::currentDate(), QTime(9, 5, 7));
    EXPECT_EQ(str(KvoTovani::smartTodayTimestamp(today)), "09:05:07");
    // The day before takes the date in front, with no leading zero on the day.
    EXPECT_EQ(str(KvoTovani::smartTodayTimestamp(today.addDays(-1))),
              str(QDate::currentDate().addDays(-1).toString(QStringLiteral("d MMM yyyy"))) + " 09:05:07");
    // The marker is filled by the same rule, so a line from today shows no date.
    EXPECT_EQ(str(chatLineRender(QStringLiteral("<--!TIMESTAMP!-->"), today)), "09:05:07");
}

TEST(ChatLineTime, StoredRecordsReadSignedSixtyFourBitSeconds)
{
    // A value counts only if the whole string is a decimal number that fits 64 bits: "12abc" gives
    // 0 rather than 12, "0x10" gives 0 rather than 16, and the long row of nines overflows to 0.
    // 4294967296 is 2 to the power 32, which 32 bits would cut to 0.
    struct {
        const char* sent;  // nullptr: no "sent"
        qint64 seconds;
    } const cases[] = {
        {"1234567890", 1234567890},
        {"4294967296", 4294967296},  // in 2106, not wrapped to the epoch
        {"-86400", -86400},
        {nullptr, 0},
        {"", 0},
        {"12abc", 0},
        {"0x10", 0},
        {"99999999999999999999999", 0},
    };
    for (const auto& row : cases) {
        QMap<QString, QString> record{{QStringLiteral("text"), QStringLiteral("x")}};
        // Tests the pointer, not the text: nullptr leaves the key out, while "" stores an empty
        // value. Both must read as 0.
        if (row.sent)
            record[QStringLiteral("sent")] = QString::fromUtf8(row.sent);
        // The fallback text keeps a null pointer out of the failure message's stream.
        EXPECT_EQ(chatLineRecordTime(record).toSecsSinceEpoch(), row.seconds) << (row.sent ? row.sent : "(none)");
    }
    // Checks the calendar date as well as the seconds: 2 to the power 32 seconds after the epoch
    // falls in February 2106.
    EXPECT_EQ(chatLineRecordTime({{QStringLiteral("sent"), QStringLiteral("4294967296")}}).date().year(), 2106);
}

}  // namespace
