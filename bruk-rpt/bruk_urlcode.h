// Interim form encoding until the text utilities land.
#pragma once

#include <string>

std::string urlencode(const std::string& text);
