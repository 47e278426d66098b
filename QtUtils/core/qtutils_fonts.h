// Font variants: each takes a font by value and returns the changed copy.
// Pure; any thread that may use QFont (the GUI thread for resolving). Throws
// nothing.
#pragma once

#include <QFont>

namespace QtUtils {

QFont makeBold(QFont font);
QFont makeItalic(QFont font);
QFont makeUnderline(QFont font);
QFont setPointSize(int size, QFont font);
// The system's fixed-pitch font: the fontconfig alias "monospace" with the
// typewriter hint, so the font matcher picks a fixed-pitch face.
QFont makeMonospace(QFont font);

}  // namespace QtUtils
