// Stand-in for the shared text utilities until they are merged.
#pragma once

#include <string>

namespace bruk {

inline bool tr_replace_all(std::string& text, const std::string& what, const std::string& with)
{
    bool replaced = false;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size())) {
        text.replace(pos, what.size(), with);
        replaced = true;
    }
    return replaced;
}

}  // namespace bruk
