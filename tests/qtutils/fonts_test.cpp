// Font variants as the font matcher resolves them.
#include "core/qtutils_fonts.h"

#include <QApplication>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

// Checks that the QtUtils font helpers change the asked-for attribute on a returned copy of the
// application font, using QFontInfo where the face really matched matters more than the one
// requested.
TEST(Fonts, MonospaceResolvesToAFixedPitchFace)
{
    const QFont proportional = QApplication::font();
    // With a default font that is already fixed pitch, the check on mono would prove nothing.
    ASSERT_FALSE(QFontInfo(proportional).fixedPitch()) << QFontInfo(proportional).family().toStdString();
    const QFont mono = QtUtils::makeMonospace(proportional);
    EXPECT_TRUE(QFontInfo(mono).fixedPitch()) << QFontInfo(mono).family().toStdString();
    EXPECT_EQ(mono.pointSize(), proportional.pointSize());
}

TEST(Fonts, Variants)
{
    const QFont base = QApplication::font();
    EXPECT_EQ(QtUtils::makeBold(base).weight(), QFont::Bold);
    EXPECT_TRUE(QFontInfo(QtUtils::makeBold(base)).bold());
    EXPECT_TRUE(QtUtils::makeItalic(base).italic());
    EXPECT_TRUE(QtUtils::makeUnderline(base).underline());
    EXPECT_EQ(QtUtils::setPointSize(17, base).pointSize(), 17);
    EXPECT_FALSE(base.bold());
}

}  // namespace
