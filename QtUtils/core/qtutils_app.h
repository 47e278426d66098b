// The application's identity and the library's start-up.
//
// init() runs once on the GUI thread right after the Qt application object
// exists and before any window: it registers the library's resources
// (":/qtutils_password/", ":/qtutils_notification/", ":/qtutils_webbrowser/")
// and the inspector's metatype. Random numbers come from QRandomGenerator,
// which seeds itself; nothing is seeded from the clock.
// The version is one library-wide string, empty until set. GUI thread only;
// nothing throws except allocation failures.
#pragma once

#include <QString>

namespace QtUtils {

void init();
void setApplicationVersion(const QString& version);
QString applicationVersion();
// QCoreApplication::applicationName().
QString applicationName();

}  // namespace QtUtils
