/*
 * Appends seven weekday names; an item's index equals its day only if the box started empty.
 */
#include "widgets/qtutils_days.h"

#include "core/qtutils_strings.h"

#include <QComboBox>

namespace QtUtils {

void daysOfWeek(const char* context, QComboBox* box)
{
    for (int day = 0; day < 7; ++day)
        box->addItem(dayOfWeek(context, day));
}

}  // namespace QtUtils
