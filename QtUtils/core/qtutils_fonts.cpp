#include "core/qtutils_fonts.h"

#include <QStringList>

namespace QtUtils {

QFont makeBold(QFont font)
{
    font.setWeight(QFont::Bold);
    return font;
}

QFont makeItalic(QFont font)
{
    font.setItalic(true);
    return font;
}

QFont makeUnderline(QFont font)
{
    font.setUnderline(true);
    return font;
}

QFont setPointSize(int size, QFont font)
{
    font.setPointSize(size);
    return font;
}

QFont makeMonospace(QFont font)
{
    // An empty family with only the style hint keeps the proportional default
    // under fontconfig; the generic family name is what selects a fixed face.
    font.setFamilies(QStringList{QStringLiteral("monospace")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

}  // namespace QtUtils
