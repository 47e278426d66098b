// The weekday list of a combo box. GUI thread only; nothing throws except
// allocation failures.
#pragma once

class QComboBox;

namespace QtUtils {

// Appends dayOfWeek(context, 0..6), Monday first, without item data: an
// item's index is its weekday number.
void daysOfWeek(const char* context, QComboBox* box);

}  // namespace QtUtils
