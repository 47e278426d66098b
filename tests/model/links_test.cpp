// The chat-information link, the rule for links handed to the desktop, and
// the text proper of a chat line.
#include "model/tovani_chat_line_text.h"
#include "model/tovani_links.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row per link. The parameters are a query string as chatInfoUrl takes it, and the link must
// match character for character, so the order of the keys and the spelling of the escapes count
// too.
struct ChatInfoCase {
    const char* name;
    const char* base;
    const char* chat;
    const char* parameters;
    const char* link;
};

// The keys come out sorted, capitals first, so CHAT_HTTP_ID leads and z=9&a=1 becomes a=1&z=9.
// Parameter values are decoded and encoded again: Ann%20B ends as Ann+B. The chat id is taken as
// raw text, so its percent sign becomes %25 and a+b%41 gives a%2bb%2541 instead of turning %41
// into a letter.
const ChatInfoCase chatInfoCases[] = {
    {"PlainId", "https://crm.example/info", "c17", "", "https://crm.example/info?CHAT_HTTP_ID=c17"},
    {"KeepsTheBaseQueryInKeyOrder", "https://crm.example/info?z=9&a=1", "c17", "",
     "https://crm.example/info?CHAT_HTTP_ID=c17&a=1&z=9"},
    {"ServerParametersAdded", "https://crm.example/info", "c17", "ticket=42&who=Ann%20B",
     "https://crm.example/info?CHAT_HTTP_ID=c17&ticket=42&who=Ann+B"},
    {"EmptyValueRemovesABaseParameter", "https://crm.example/info?secret=1&keep=2", "c17",
     "secret=", "https://crm.example/info?CHAT_HTTP_ID=c17&keep=2"},
    {"IdWithAmpersandAndEqualsStaysOneValue", "https://crm.example/info", "a&admin=1", "",
     "https://crm.example/info?CHAT_HTTP_ID=a%26admin%3d1"},
    {"IdWithPlusAndPercent", "https://crm.example/info", "a+b%41", "",
     "https://crm.example/info?CHAT_HTTP_ID=a%2bb%2541"},
    {"FragmentKept", "https://crm.example/info#top", "c17", "", "https://crm.example/info?CHAT_HTTP_ID=c17#top"},
};

class ChatInfoLink : public ::testing::TestWithParam<ChatInfoCase> {};

TEST_P(ChatInfoLink, BuiltFromBaseChatAndParameters)
{
    const ChatInfoCase& row = GetParam();
    EXPECT_EQ(KvoTovani::chatInfoUrl(QString::fromUtf8(row.base), QString::fromUtf8(row.chat),
                                     QString::fromUtf8(row.parameters))
                  .toStdString(),
              std::string(row.link));
}

// The row name becomes part of the test name, so it has to be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ChatInfoLink, ::testing::ValuesIn(chatInfoCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(OpenableLink, OnlyWebAndMailLinks)
{
    for (const char* link : {"http://a.example/", "HTTPS://a.example/x?y=1", "mailto:ann@example.org"})
        EXPECT_TRUE(KvoTovani::isOpenableLink(QString::fromUtf8(link))) << link;
    // Text with no scheme at all, such as a plain path, an option or the empty string, is refused
    // just like a foreign scheme.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "ftp://a.example/", "/usr/bin/xterm", "-e",
                             "", "data:text/html,x", "smb://host/share"})
        EXPECT_FALSE(KvoTovani::isOpenableLink(QString::fromUtf8(link))) << link;
}

TEST(ChatLineText, TextBetweenTheFirstStartAndTheLastEndMarker)
{
    // Markers between the outermost pair stay in the result, as the second row shows. A missing,
    // lower-case or reversed pair yields an empty text.
    struct {
        const char* html;
        const char* text;
    } const cases[] = {
        {"<b>Ann</b>: <--!TXTS!-->hello<--!TXTE!--> <i>x</i>", "hello"},
        {"<--!TXTS!-->one<--!TXTE!-->b<--!TXTS!-->two<--!TXTE!-->", "one<--!TXTE!-->b<--!TXTS!-->two"},
        {"<--!TXTS!-->two\nlines<--!TXTE!-->", "two\nlines"},
        {"no markers", ""},
        {"<--!TXTE!-->wrong order<--!TXTS!-->", ""},
        {"<--!txts!-->lower case<--!txte!-->", ""},
        {"", ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(KvoTovani::chatLineExtractHtml(QString::fromUtf8(row.html)).toStdString(), row.text) << row.html;
}

}  // namespace
