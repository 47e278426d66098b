/*
 * Pins down how query strings, paths, whole URLs and mailto links are taken apart and put together
 * again, byte for byte. The early tests call the parsing and encoding functions alone; the
 * UrlParse table then sends whole texts through bruk::url and back out through as_string(). The
 * output need not equal the input, since doubled slashes collapse and escapes are rewritten. The
 * last tests change a parsed URL's fields, or build a mailto link, and check the text that
 * results.
 */
#include "base/bruk_cgi.h"
#include "base/bruk_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CgiParse, Cases)
{
    // The last of two equal keys wins, a piece without '=' gets an empty value, and a piece with
    // an empty key is dropped. Only the first '=' separates, so "c=x=y" gives c the value "x=y".
    const struct {
        std::string text;
        cgi_params expected;
    } cases[] = {
        {"a=1&b&=3&a=2&c=x=y", {{"a", "2"}, {"b", ""}, {"c", "x=y"}}},
        {"k+1=%41", {{"k 1", "A"}}},
        {"", {}},
        {"&&&", {}},
        {"=only", {}},
        {"a=", {{"a", ""}}},
        {"%26=%3D", {{"&", "="}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cgi_parse_param(c.text, '&', '='), c.expected) << c.text;
}

TEST(CgiParse, LongKeysAndValuesSurvive)
{
    const std::string key(300, 'k');
    const std::string value(500, 'v');
    EXPECT_EQ(cgi_parse_param(key + "=" + value, '&', '='), (cgi_params{{key, value}}));
}

TEST(CgiGet, EncodesInKeyOrderAndSkipsEmptyKeys)
{
    EXPECT_EQ(cgi_get_param({{"", "x"}, {"a b", "c&d"}}), "a+b=c%26d");
    // Keys come out sorted whatever order they were given in, and an empty value still writes its
    // '='.
    EXPECT_EQ(cgi_get_param({{"b", "2"}, {"a", ""}}), "a=&b=2");
    EXPECT_EQ(cgi_get_param({}), "");
}

TEST(CgiParse, RoundTripsThroughGet)
{
    // The values hold the separators and escape marks themselves, so the text splits correctly
    // only if each was encoded on the way out.
    const cgi_params params = {{"name", "J\xc3\xb6rg & co"}, {"q", "a=b+c%"}, {"x", ""}};
    EXPECT_EQ(cgi_parse_param(cgi_get_param(params), '&', '='), params);
}

TEST(UnpackSearchParams, KeepsExistingKeys)
{
    // Here the value already present wins, the reverse of two equal keys within one text.
    cgi_params params = {{"a", "old"}};
    bruk::unpack_search_params(params, "a=new&b=2&=x");
    EXPECT_EQ(params, (cgi_params{{"a", "old"}, {"b", "2"}}));
}

TEST(PathParam, SplitsAndDecodes)
{
    // Path and fragment are decoded but the query stays raw, as its "1+2" shows, because decoding
    // before the split into parameters would blur the separators. A '?' after the '#' belongs to
    // the fragment.
    const struct {
        std::string text, path, query, fragment;
    } cases[] = {
        {"/a%20b//c?x=1+2#f%20g?h", "/a b/c", "x=1+2", "f g?h"},
        {"a+b", "a+b", "", ""},
        {"?q", "", "q", ""},
        {"#?q", "", "", "?q"},
        {"///", "/", "", ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a part missing from the text must be seen to be cleared, not
        // just left alone.
        std::string path = "junk", query = "junk", fragment = "junk";
        cgi_parse_path_param(c.text, &path, &query, &fragment);
        EXPECT_EQ(path, c.path) << c.text;
        EXPECT_EQ(query, c.query) << c.text;
        EXPECT_EQ(fragment, c.fragment) << c.text;
    }
    std::string path;
    // Null is accepted for parts the caller does not want.
    cgi_parse_path_param("p?q#f", &path, nullptr, nullptr);
    EXPECT_EQ(path, "p");
}

TEST(PathParam, MakeKeepsPathMarks)
{
    std::string out;
    cgi_make_path_param(&out, "/a b//c.d-e_f~%", "x=1", "frag ment");
    // The query is appended as given, while path and fragment are encoded; in the path '/', '.',
    // '-' and '_' stay, but '~' becomes %7e.
    EXPECT_EQ(out, "/a%20b/c.d-e_f%7e%25?x=1#frag%20ment");
    std::string only_query;
    cgi_make_path_param(&only_query, "", "q=1", "");
    EXPECT_EQ(only_query, "?q=1");
}

struct url_case {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores
    // and needs each to be unique.
    const char* name;
    std::string text;
    std::string scheme, host;
    uint32_t port;
    std::string path;
    cgi_params cgi;
    std::string fragment;
    std::string formatted;
};

class UrlParse : public testing::TestWithParam<url_case> {};

TEST_P(UrlParse, FieldsAndFormat)
{
    const url_case& c = GetParam();
    const bruk::url u(c.text);
    EXPECT_EQ(u.scheme, c.scheme);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.cgi, c.cgi);
    EXPECT_EQ(u.fragment, c.fragment);
    EXPECT_EQ(u.as_string(), c.formatted);
}

const url_case url_cases[] = {
    {"full", "web://server:8080/a%20b//c?x=1&y=2#frag", "web", "server", 8080, "/a b/c", {{"x", "1"}, {"y", "2"}},
     "frag", "web://server:8080/a%20b/c?x=1&y=2#frag"},
    {"host_only", "web://server", "web", "server", 0, "", {}, "", "web://server"},
    {"relative", "rel/path", "", "", 0, "rel/path", {}, "", "rel/path"},
    {"space_before_separator", "a b://x", "", "", 0, "a b:/x", {}, "", "a%20b%3a/x"},
    {"port_not_a_number", "web://server:abc/", "web", "server", 0, "/", {}, "", "web://server/"},
    {"query_without_path", "http://h?a=b", "http", "h?a=b", 0, "", {}, "", "http://h?a=b"},
    {"query_after_slash", "https://h/?a=%41+b", "https", "h", 0, "/", {{"a", "A b"}}, "", "https://h/?a=A+b"},
    {"high_byte_in_scheme", "w\xe9://h/x", "", "", 0, "w\xe9:/h/x", {}, "", "w%e9%3a/h/x"},
    {"empty", "", "", "", 0, "", {}, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Text, UrlParse, testing::ValuesIn(url_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Url, PathWithoutSlashGetsOne)
{
    bruk::url u("web://h");
    u.path = "x";
    EXPECT_EQ(u.as_string(), "web://h/x");
    u.cgi["k"] = "v";
    u.path.clear();
    // The slash is added even for an empty path, since without it "?k=v" would be read back as
    // part of the host.
    EXPECT_EQ(u.as_string(), "web://h/?k=v");
}

TEST(Url, AddCgiSetsAndErases)
{
    const bruk::url base("web://h/p?a=1&c=3");
    // An empty value erases its key: a goes, b is added and c stays, in a copy that leaves base as
    // it was.
    const bruk::url changed = bruk::url::add_cgi(base, {{"a", ""}, {"b", "2"}});
    EXPECT_EQ(changed.cgi, (cgi_params{{"b", "2"}, {"c", "3"}}));
    EXPECT_EQ(base.cgi, (cgi_params{{"a", "1"}, {"c", "3"}}));
    EXPECT_EQ(changed.as_string(), "web://h/p?b=2&c=3");
}

TEST(Url, Relative)
{
    EXPECT_TRUE(bruk::url("a/b").relative());
    EXPECT_FALSE(bruk::url("x://h").relative());
    bruk::url with_port("p");
    // A port alone is enough to make the URL no longer relative.
    with_port.port = 1;
    EXPECT_FALSE(with_port.relative());
}

TEST(Mailto, Cases)
{
    const struct {
        bruk::mailto mail;
        std::string expected;
    } cases[] = {
        {{"someone", "Hi there", ""}, "mailto:someone?subject=Hi%20there"},
        {{"someone", "", ""}, "mailto:someone"},
        {{"a@b.example", "", "line\nnext"}, "mailto:a@b.example?body=line%0anext"},
        {{"a@b", "s&t", "b=c"}, "mailto:a@b?subject=s%26t&body=b%3dc"},
        // Nothing in the address may start a query, a field or a fragment.
        {{"x@y?cc=evil@z&bcc=w#f", "", ""}, "mailto:x@y%3fcc%3devil@z%26bcc%3dw%23f"},
        {{"\"a b\"%@c;d/e", "", ""}, "mailto:%22a%20b%22%25@c%3bd%2fe"},
        {{"a+tag@x.org,b@y.org", "", ""}, "mailto:a+tag@x.org,b@y.org"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mail.as_string(), c.expected) << c.mail.address;
}

}  // namespace
