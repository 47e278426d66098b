// Field access, the writer, canonical names and reason phrases.
#include "http_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using http_test::push;
using http_test::written;

TEST(Fields, GetIgnoresCaseAndSkipsEmptyLists)
{
    xstd::http head;
    // "HOST" sorts before "Host", so the lookup meets the empty list first and has to go on to the
    // next spelling.
    head.fields["HOST"] = {};
    head.fields["Host"] = {"first", "second"};
    EXPECT_EQ(head.get_field("host"), "first");
    EXPECT_EQ(head.get_field("Missing"), "");
}

TEST(Fields, SetTwiceKeepsTheSecondValue)
{
    xstd::http head = xstd::get_http_request("GET", "/", 1, 1);
    head.set_field("Host", "a");
    head.set_field("Host", "b");
    EXPECT_EQ(written(head), "GET / HTTP/1.1\r\nHost: b\r\n\r\n");
}

TEST(Fields, SetReplacesAReceivedFieldWhateverItsCase)
{
    xstd::http head;
    ASSERT_TRUE(push(head, "GET / HTTP/1.1\r\nHost: old\r\nHost: older\r\n\r\n").complete);
    // Both received values under "Host" go and the new one is stored under the spelling given
    // here; the writer then turns "host" into "Host".
    head.set_field("host", "new");
    ASSERT_EQ(head.fields.size(), 1U);
    EXPECT_EQ(head.fields.begin()->first, "host");
    EXPECT_EQ(written(head), "GET / HTTP/1.1\r\nHost: new\r\n\r\n");
}

TEST(Fields, EraseDropsTheNameInAnyCaseAndEveryEmptyField)
{
    xstd::http head;
    head.fields["Connection"] = {"close"};
    head.fields["connection"] = {"keep-alive"};
    head.fields["Empty"] = {};
    head.fields["Host"] = {"h"};
    // Two spellings are removed by one call, and the unrelated empty list goes with them, which
    // leaves Host alone.
    head.erase_field("CONNECTION");
    ASSERT_EQ(head.fields.size(), 1U);
    EXPECT_EQ(head.fields.begin()->first, "Host");
}

TEST(Writer, FieldsSortedByStoredName)
{
    xstd::http head = xstd::get_http_request("GET", "/webaccess/x", 1, 1);
    head.set_field("User-Agent", "u");
    head.set_field("Connection", "keep-alive");
    head.set_field("Host", "h");
    // Stored names are compared byte by byte: 'a' (0x61) comes after 'U' (0x55), so accept is
    // written last although its canonical form would come first.
    head.set_field("accept", "*/*");
    head.fields["Empty"] = {};
    EXPECT_EQ(written(head),
              "GET /webaccess/x HTTP/1.1\r\nConnection: keep-alive\r\nHost: h\r\nUser-Agent: u\r\nAccept: */*\r\n\r\n");
}

TEST(Writer, AppendsToWhatIsThere)
{
    netbuf out = netbuf::from_string("before");
    xstd::get_http_request("CONNECT", "h:443", 1, 0).pop(out);
    EXPECT_EQ(out.to_string(), "beforeCONNECT h:443 HTTP/1.0\r\n\r\n");
}

TEST(Writer, DoesNotDependOnTheState)
{
    xstd::http head;
    head.method = "GET";
    head.uri = "/";
    head.version = "HTTP/1.1";
    head.state = -1;
    EXPECT_EQ(written(head), "GET / HTTP/1.1\r\n\r\n");
}

struct redaction_case {
    const char* name;
    const char* value;
    const char* shown;
};

// The word before the first space is kept as the scheme and the rest hidden; a value without a
// space is hidden whole. Names match in any case, and other fields pass unchanged.
const redaction_case redaction_cases[] = {
    {"authorization", "Basic dXNlcjpwYXNz", "Authorization: Basic <redacted>"},
    {"Proxy-Authorization", "Digest username=\"u\", response=\"abc\"", "Proxy-Authorization: Digest <redacted>"},
    {"PROXY-AUTHORIZATION", "NTLM TlRMTVNTUAADAAAA", "PROXY-AUTHORIZATION: NTLM <redacted>"},
    {"Authorization", "dXNlcjpwYXNz", "Authorization: <redacted>"},
    {"X-Other", "Basic dXNlcjpwYXNz", "X-Other: Basic dXNlcjpwYXNz"},
};

TEST(Writer, RedactedFormHidesCredentials)
{
    for (const redaction_case& c : redaction_cases) {
        xstd::http head = xstd::get_http_request("GET", "/", 1, 1);
        head.set_field(c.name, c.value);
        EXPECT_EQ(head.pop_redacted(), std::string("GET / HTTP/1.1\r\n") + c.shown + "\r\n\r\n");
        EXPECT_EQ(head.get_field(c.name), c.value) << "redacting must not change the record";
    }
}

TEST(Canon, UpperCasesWordStartsOnly)
{
    // A letter is raised only at the start or right after a hyphen and none is lowered, so FOO
    // stays. In " x-y" the space holds the first place and x is left alone; the byte 0xe9 is not
    // ASCII and stays too.
    const std::pair<const char*, const char*> cases[] = {
        {"content-length", "Content-Length"}, {"x-FOO-bar", "X-FOO-Bar"}, {"--a", "--A"},
        {"a-", "A-"}, {"", ""}, {" x-y", " x-Y"}, {"\xe9-\xe9", "\xe9-\xe9"}, {"1st-2nd", "1st-2nd"},
    };
    for (const auto& [name, canonical] : cases)
        EXPECT_EQ(xstd::get_http_field_canon(name), canonical) << name;
}

TEST(Phrases, TableEntriesAndClassFallbacks)
{
    // A status in the table gives its own phrase; otherwise the hundreds decide: 250 gives OK, 308
    // Redirect and 418 Error. Below 100 and from 600 up the phrase is empty.
    const std::pair<int, const char*> cases[] = {
        {418, "Error"}, {307, "Temporary Redirect"}, {600, ""}, {199, "OK"}, {250, "OK"}, {308, "Redirect"},
        {599, "Error"}, {99, ""}, {0, ""}, {-200, ""}, {505, "HTTP Version Not Supported"},
    };
    for (const auto& [status, phrase] : cases)
        EXPECT_EQ(xstd::get_http_response_text(status), phrase) << status;
    EXPECT_EQ(xstd::g_http_error_codes->size(), 40U);
}

TEST(Phrases, WithoutTableOnlyClassesRemainAndInitRewrites)
{
    // The table is shared by the whole process, so the test must end with it filled again. The
    // checks are EXPECTs, which let the run reach the last init even when one fails.
    xstd::g_http_error_codes.reset();
    EXPECT_EQ(xstd::get_http_response_text(404), "Error");
    xstd::http_init_error_codes();
    (*xstd::g_http_error_codes)[404] = "changed";
    xstd::http_init_error_codes();
    EXPECT_EQ(xstd::get_http_response_text(404), "Not Found");
}

TEST(Phrases, ResponseWriterUsesThemOnlyForAnEmptyReason)
{
    xstd::http head;
    head.is_request = false;
    head.version = "HTTP/1.1";
    head.status = 407;
    EXPECT_EQ(written(head), "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
    head.reason = "Go Away";
    EXPECT_EQ(written(head), "HTTP/1.1 407 Go Away\r\n\r\n");
}

}  // namespace
