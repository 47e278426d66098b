// URL ("form") and percent encoding of byte strings.
//
// Encoding keeps ASCII letters, digits and "_" and writes every other byte as
// "%" and two lower-case hex digits; already-escaped text is escaped again
// ("%" becomes "%25"). Decoding never fails: a bad hex digit counts as 0 and
// a "%" too close to the end drops the rest of the text. All functions are
// pure and thread-safe; only allocation can throw.
#pragma once

#include <string>

// Form encoding: a space becomes "+".
std::string urlencode(const std::string& text);
// Form decoding: "+" becomes a space.
std::string urldecode(const std::string& text);
// As urlencode, but a space becomes "%20".
std::string percentencode(const std::string& text);
// As urldecode, but "+" stays "+".
std::string percentdecode(const std::string& text);
// Percent encoding that also keeps the characters of `keep` as they are.
std::string percentencode_keeping(const std::string& text, const std::string& keep);
