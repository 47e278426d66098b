// Translation markup: the raw source strings the program's texts are written
// in, and the whitelist of formatting markup that translations may use.
//
// A raw string is an optional bracketed attribute prefix ("[key=value|...]",
// "[]" when empty) followed by a body in cstring markup: an XML fragment with
// the shortcut marker "<s/>", whitelisted formatting tags, value elements
// (attribute "_T": fixed content such as "%1") and content elements
// (attribute "_TC": fixed tag around translated text). Plain widget text
// without a prefix is rewritten into that markup for output "gui": "&" marks
// the shortcut, "&&" is a literal ampersand.
//
// The whitelist is built once by init_translate() (after init_xml_sax()) and
// only read afterwards, from any thread. Everything else keeps no state.
// Nothing here throws except allocation failures of the standard library.
#pragma once

#include <map>
#include <string>

namespace bruk {

// A body in cstring markup, as extract_cstring_from_raw leaves it.
using tr_cstring = std::string;
// The form translators work on: fixed parts become named "value" and
// "content" elements; always in the canonical form of xml_normalize.
using tr_for_translator = std::string;
// Attributes of a raw string's prefix ("ctx", "comment", "output", ...).
using tr_attributes = std::map<std::string, std::string>;

// Splits a raw string into its body and prefix attributes. context, comment
// and output (each may be null) fill "ctx", "comment" and "output" where the
// prefix left them empty; prefix values win.
void extract_cstring_from_raw(const std::string& raw, tr_cstring& cstring, tr_attributes& attributes,
                              const char* context, const char* comment, const char* output);

// Attribute "output", empty when absent.
std::string cstring_output(const tr_attributes& attributes);
// Attribute "ctx", empty when absent.
std::string cstring_context(const tr_attributes& attributes);

// Fills the whitelist. Idempotent.
void init_translate();

// The tag is a whitelisted formatting tag.
bool valid_translate_tag(const std::string& tag);
// False for "s" and "br" (never content), true for every other name.
bool valid_translate_children(const std::string& tag);
// True only for a whitelisted tag/attribute pair.
bool valid_translate_attr(const std::string& tag, const std::string& attribute);
// The plain text that replaces the tag when markup is reduced to text.
std::string strip_to_text(const std::string& tag);

}  // namespace bruk
