// The console's icons: every name the windows, the tray and the rows ask for
// is compiled in at the size its users assume, with a transparent ground,
// and the greyed application icon is the same picture without colour.
#include <QtCore/QDir>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

struct IconCase {
    const char* name;
    int size;
};

// The tray composes its picture from the 32-pixel ones (badges at half size),
// so only the large application icon differs.
const IconCase iconCases[] = {
    {"arrow_right.png", 32},
    {"calendar.png", 32},
    {"chat.png", 32},
    {"chat_stop.png", 32},
    {"chooseview.png", 32},
    {"close.png", 32},
    {"connection.png", 32},
    {"connector.png", 32},
    {"edit.png", 32},
    {"exclamation.png", 32},
    {"file.png", 32},
    {"gear.png", 32},
    {"identity.png", 32},
    {"important_message.png", 32},
    {"invite.png", 32},
    {"language.png", 32},
    {"list.png", 32},
    {"lock.png", 32},
    {"mail.png", 32},
    {"offline.png", 32},
    {"person.png", 32},
    {"person_grey.png", 32},
    {"person_stop.png", 32},
    {"person_time.png", 32},
    {"phone.png", 32},
    {"quit.png", 32},
    {"receivefile.png", 32},
    {"reload.png", 32},
    {"remotecomputer.png", 32},
    {"sendfile.png", 32},
    {"settings.png", 32},
    {"stop.png", 32},
    {"supporter.png", 32},
    {"text.png", 32},
    {"time.png", 32},
    {"tovani.png", 32},
    {"tovani_128x128.png", 128},
    {"tovani_grey.png", 32},
    {"usergroup.png", 32},
    {"weblink.png", 32},
};

QString iconPath(const char* name)
{
    return QStringLiteral(":/tovani_icons/") + QLatin1String(name);
}

class ConsoleIcon : public testing::TestWithParam<IconCase> {};

TEST_P(ConsoleIcon, LoadsAtItsSizeOnATransparentGround)
{
    const QPixmap pixmap(iconPath(GetParam().name));
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.width(), GetParam().size);
    EXPECT_EQ(pixmap.height(), GetParam().size);

    const QImage image = pixmap.toImage();
    ASSERT_TRUE(image.hasAlphaChannel());
    int clear = 0;
    int solid = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = image.pixelColor(x, y).alpha();
            clear += alpha == 0;
            solid += alpha == 255;
        }
    }
    // Drawn shapes that leave the ground showing, not an empty or boxed image.
    const int area = image.width() * image.height();
    EXPECT_GT(solid, area / 8);
    EXPECT_GT(clear, area / 20);
}

INSTANTIATE_TEST_SUITE_P(ConsoleIcons, ConsoleIcon, testing::ValuesIn(iconCases),
                         [](const testing::TestParamInfo<IconCase>& icon) {
                             std::string name = icon.param.name;
                             name.resize(name.size() - 4);
                             std::erase(name, '_');
                             return name;
                         });

TEST(ConsoleIcons, ResourceHoldsExactlyTheNamedIcons)
{
    QStringList expected;
    std::transform(std::begin(iconCases), std::end(iconCases), std::back_inserter(expected),
                   [](const IconCase& c) { return QString::fromLatin1(c.name); });
    QStringList compiled = QDir(QStringLiteral(":/tovani_icons")).entryList(QDir::Files);
    expected.sort();
    compiled.sort();
    EXPECT_EQ(compiled.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
}

TEST(ConsoleIcons, GreyApplicationIconIsTheSameShapeWithoutColour)
{
    const QImage colour = QImage(iconPath("tovani.png")).convertToFormat(QImage::Format_ARGB32);
    const QImage grey = QImage(iconPath("tovani_grey.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(grey.size(), colour.size());
    int tinted = 0;
    int coloured = 0;
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            const QColor g = grey.pixelColor(x, y);
            const QColor c = colour.pixelColor(x, y);
            ASSERT_EQ(g.alpha(), c.alpha()) << x << "," << y;
            if (g.alpha() == 0)
                continue;
            tinted += std::max({g.red(), g.green(), g.blue()}) - std::min({g.red(), g.green(), g.blue()}) > 8;
            coloured += c.hsvSaturation() > 64;
        }
    }
    EXPECT_EQ(tinted, 0);
    // The colour icon really has colour, so the comparison means something.
    EXPECT_GT(coloured, grey.width() * grey.height() / 8);
}

}  // namespace
