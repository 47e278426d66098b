#include "core/qtutils_settings_gate.h"

namespace QtUtils {

namespace {

bool& heldSettingsFile()
{
    static bool held = false;
    return held;
}

}  // namespace

void setSettingsFileHeld(bool held)
{
    heldSettingsFile() = held;
}

bool settingsFileHeld()
{
    return heldSettingsFile();
}

std::unique_ptr<QSettings> settingsForChange()
{
    if (settingsFileHeld())
        return nullptr;
    return std::make_unique<QSettings>();
}

}  // namespace QtUtils
