// Interim splitting until the text utilities land.
#pragma once

#include <string>
#include <vector>

void get_tokens(std::vector<std::string>* out, const std::string& text, const std::string& separators);
