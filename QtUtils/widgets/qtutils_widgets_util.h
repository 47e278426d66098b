// The utility library's window helpers in one include, beside the core's
// core/qtutils_util.h: windows, tool buttons, the weekday combo, text
// rectangles and the language menu.
#pragma once

#include "widgets/qtutils_days.h"
#include "widgets/qtutils_language_menu.h"
#include "widgets/qtutils_text_rects.h"
#include "widgets/qtutils_tool_buttons.h"
#include "widgets/qtutils_windows.h"
