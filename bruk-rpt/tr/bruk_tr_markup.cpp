/*
 * Splits raw strings into body and attributes, rewrites widget text into markup and answers
 * questions about the formatting whitelist. Splitting parses the prefix first, then fills gaps
 * from the caller's arguments, and only then decides on the rewrite, which depends on the final
 * attributes. The whitelist is one shared table that init_translate must fill before the queries
 * are used; until then no tag is valid.
 */
#include "tr/bruk_tr_markup.h"

#include "base/bruk_fmt.h"
#include "base/xstd-text.h"

#include <mutex>
#include <set>
#include <utility>

namespace bruk {

namespace {

// The whitelist of formatting markup: written once by init_translate, then
// only read.
struct translate_tables {
    std::set<std::string> tags;
    // Lists the exceptions: a name not found here, even an unknown one, counts as able to hold
    // children.
    std::set<std::string> no_children;
    std::set<std::pair<std::string, std::string>> attributes;
    std::map<std::string, std::string> plain_text;
};

translate_tables& tran_global()
{
    static translate_tables tables;
    return tables;
}

void add_attribute(tr_attributes& attributes, const std::string& key, const std::string& value)
{
    // A repeated key collects its values: "comment=a|comment=b" yields "a :: b". An empty earlier
    // value gets no separator.
    std::string& slot = attributes[key];
    if (!slot.empty())
        slot += " :: ";
    slot += value;
}

// "key=value|key=value"; a key without "=" is dropped.
void parse_prefix(const std::string& prefix, tr_attributes& attributes)
{
    std::string key;
    std::string value;
    bool in_value = false;
    // Only the first "=" of a pair separates; later ones belong to the value, so "a=b=c" stores
    // "b=c" under "a".
    for (const char c : prefix) {
        if (!in_value) {
            if (c == '=') {
                value.clear();
                in_value = true;
            } else {
                key += c;
            }
        } else if (c == '|') {
            add_attribute(attributes, key, value);
            key.clear();
            in_value = false;
        } else {
            value += c;
        }
    }
    // The last pair has no "|" behind it to trigger the add in the loop.
    if (in_value)
        add_attribute(attributes, key, value);
}

void default_attribute(tr_attributes& attributes, const char* key, const char* value)
{
    if (!value)
        return;
    // An empty value counts as unset, so the prefix "[ctx=]" still takes the caller's context.
    std::string& slot = attributes[key];
    if (slot.empty())
        slot = value;
}

// Widget text to markup: a single "&" becomes the shortcut marker and "&&"
// a literal ampersand, as the widget toolkit reads them.
std::string gui_text_to_markup(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Each "&" becomes a marker first and adjacent pairs are merged afterwards: "A && B" passes
    // through two markers to "A &amp; B". Angle brackets are escaped on the way, so a marker typed
    // literally in the text stays text.
    for (const char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "<s/>";
        else
            out += c;
    }
    ::replace_all(out, "<s/><s/>", "&amp;");
    return out;
}

// One of these substrings anywhere is enough; the text is then left alone, as escaping it would
// turn its tags into visible characters.
bool looks_like_markup(const std::string& text)
{
    for (const char* marker : {"<?xml", "<p>", "<b>", "<i>"})
        if (text.find(marker) != std::string::npos)
            return true;
    return false;
}

}  // namespace

void extract_cstring_from_raw(const std::string& raw, tr_cstring& cstring, tr_attributes& attributes,
                              const char* context, const char* comment, const char* output)
{
    cstring = raw;
    bool rewrite = output && std::string(output) == "gui";
    if (!cstring.empty() && cstring[0] == '[') {
        // For "[ctx=menu]Open" close is 9: eight characters go to the prefix parser and the first
        // ten are erased, leaving "Open". Without a "]" the bracket stays part of the body.
        const size_t close = cstring.find(']');
        if (close != std::string::npos) {
            const std::string prefix = cstring.substr(1, close - 1);
            cstring.erase(0, close + 1);
            parse_prefix(prefix, attributes);
            // A prefix, even an empty one, marks the body as markup already.
            rewrite = false;
        }
    }
    default_attribute(attributes, "ctx", context);
    default_attribute(attributes, "comment", comment);
    default_attribute(attributes, "output", output);
    // Comes after the defaults, so the output kind may stem from prefix or argument. Any non-empty
    // "fix_gui_string" turns the rewrite back on.
    if (xstd::take(attributes, "output") == "gui" && !xstd::take(attributes, "fix_gui_string").empty())
        rewrite = true;
    if (rewrite && !looks_like_markup(cstring))
        cstring = gui_text_to_markup(cstring);
}

std::string cstring_output(const tr_attributes& attributes)
{
    return xstd::take(attributes, "output");
}

std::string cstring_context(const tr_attributes& attributes)
{
    return xstd::take(attributes, "ctx");
}

void init_translate()
{
    static std::once_flag once;
    // Concurrent callers wait here until the table is complete. The queries take no lock, so this
    // must have returned before they run.
    std::call_once(once, [] {
        translate_tables& t = tran_global();
        t.tags = {"s", "b", "i", "strong", "em", "br", "font"};
        t.no_children = {"s", "br"};
        t.attributes = {{"font", "color"}};
        t.plain_text = {{"br", " "}};
    });
}

bool valid_translate_tag(const std::string& tag)
{
    return tran_global().tags.count(tag) != 0;
}

bool valid_translate_children(const std::string& tag)
{
    return tran_global().no_children.count(tag) == 0;
}

bool valid_translate_attr(const std::string& tag, const std::string& attribute_name)
{
    return tran_global().attributes.count({tag, attribute_name}) != 0;
}

std::string strip_to_text(const std::string& tag)
{
    const auto& plain = tran_global().plain_text;
    const auto it = plain.find(tag);
    return it == plain.end() ? std::string() : it->second;
}

}  // namespace bruk
