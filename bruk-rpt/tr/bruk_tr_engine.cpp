/*
 * Answers queries over one filled table set. A text is found by walking the nested maps from
 * output kind through context and source to language, then run through the substitutions; the
 * raw-string overload first splits off the prefix and hands its parts to the table overload. The
 * language menu starts from the codes found in translations and data items and resolves each
 * through the language table, so a code that resolves to no entry there is left out.
 */
#include "tr/bruk_tr_engine.h"

#include "base/bruk_exception.h"
#include "base/bruk_fmt.h"
#include "base/xstd-text.h"

#include <utility>

namespace bruk {

std::string tr_engine::translate(const std::string& output, const std::string& context, const tr_cstring& source,
                                 const std::string& language, bool fallback) const
{
    const auto by_output = translations.find(output);
    if (by_output == translations.end())
        throw exception::function("translate");
    const auto by_context = by_output->second.find(context);
    if (by_context == by_output->second.end())
        throw exception::function("translate");
    const auto by_source = by_context->second.find(source);
    if (by_source == by_context->second.end())
        throw exception::function("translate");
    const language_texts& texts = by_source->second;
    auto text = texts.find(language);
    // Only a missing entry falls back; a text stored as empty counts as found and is returned.
    if (text == texts.end() && fallback)
        text = texts.find(std::string());
    if (text == texts.end())
        throw exception::function("translate");
    return substitute(text->second);
}

std::string tr_engine::translate(const std::string& raw, const char* context, const char* output,
                                 const std::string& language, bool fallback) const
{
    tr_cstring cstring;
    tr_attributes attributes;
    // The key must have the form the table was built with: for output "gui" the raw string "&File"
    // is looked up as "<s/>File".
    extract_cstring_from_raw(raw, cstring, attributes, context, nullptr, output);
    return translate(cstring_output(attributes), cstring_context(attributes), cstring, language, fallback);
}

std::string tr_engine::substitute(std::string text) const
{
    // Pairs apply in key order, each to the result of the one before, so inserted text can be
    // replaced again by a later pair.
    for (const auto& [from, to] : substitutions)
        replace_all(text, from, to);
    return text;
}

void tr_engine::get_languages(std::set<std::string>& out) const
{
    for (const auto& [output, contexts] : translations)
        for (const auto& [context, sources] : contexts)
            for (const auto& [source, texts] : sources)
                for (const auto& [language, text] : texts)
                    out.insert(language);
    for (const auto& [first, second_level] : language_data)
        for (const auto& [second, items] : second_level)
            for (const auto& [language, item] : items)
                out.insert(language);
    out.erase(std::string());
    out.insert("en");
}

bool tr_engine::get_language(const std::string& key, std::string* code, std::string* name, std::string* native,
                             int* priority) const
{
    // A language without a name attribute reads as empty and would otherwise match an empty key.
    if (key.empty())
        return false;
    // A code match wins over any name match, even if another language bears the key as its name.
    auto found = languages.find(key);
    if (found == languages.end()) {
        for (found = languages.begin(); found != languages.end(); ++found) {
            const auto& attributes = found->second;
            if (xstd::take(attributes, "NAME") == key || xstd::take(attributes, "NATIVE") == key)
                break;
        }
        if (found == languages.end())
            return false;
    }
    const attribute_map& attributes = found->second;
    std::string display = xstd::take(attributes, "NAME");
    if (display.empty())
        display = found->first;
    if (code)
        *code = found->first;
    if (native) {
        *native = xstd::take(attributes, "NATIVE");
        if (native->empty())
            *native = display;
    }
    if (priority)
        *priority = destringify<int>(xstd::take(attributes, "PRIORITY"));
    // Moved out last, because the native name above may still need a copy of it.
    if (name)
        *name = std::move(display);
    return true;
}

void tr_engine::get_languages_nice(std::vector<std::string>& out, int threshold) const
{
    std::set<std::string> codes;
    get_languages(codes);
    // priority -> display name -> native name
    std::map<int, std::map<std::string, std::string>> menu;
    for (const std::string& code : codes) {
        std::string name, native;
        int priority = 0;
        if (get_language(code, nullptr, &name, &native, &priority))
            menu[priority][name] = native;
    }
    // Starting from the lowest priority prevents a leading "-" when all groups lie below the
    // threshold. With threshold 5, priorities 9, 5, 2 put it before 2, while 3, 2 give none.
    int previous = menu.empty() ? 0 : menu.begin()->first;
    for (auto group = menu.rbegin(); group != menu.rend(); ++group) {
        if (group->first < threshold && previous >= threshold)
            out.emplace_back("-");
        previous = group->first;
        for (const auto& [name, native] : group->second)
            out.push_back(native);
    }
}

bool tr_engine::is_RTL(const std::string& code) const
{
    // Searches by code alone; unlike get_language, a display name is a miss here.
    const auto found = languages.find(code);
    if (found == languages.end())
        throw exception::function("is_RTL");
    return xstd::take(found->second, "LAYOUT") == "RTL";
}

}  // namespace bruk
