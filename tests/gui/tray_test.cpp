// The tray icon and the per-connection status menus on the offscreen
// platform (the icon is made even though no tray shows it): the key and the
// composed picture for the statuses of the first four connections, the
// pending mark, the submenus that come and go with their connections, and
// the double click.
#include "event_fixture.h"

#include "app/tovani_events.h"
#include "app/tovani_status_menu.h"
#include "widgets/qtutils_windows.h"

#include <QtGui/QImage>
#include <QtWidgets/QSystemTrayIcon>

#include <cstdlib>

namespace gui_test {
namespace {

using KvoTovani::ConnectionState;

// What a quadrant of the 32 x 32 picture shows at its sample point.
enum class Shows { Coloured, Grey, Red, Orange, Mark };

struct Case {
    const char* name;
    // A status per connection; -1 for one still connecting.
    std::vector<int> statuses;
    QString key;
    // Top left, bottom left, top right, bottom right.
    std::array<Shows, 4> quadrants;
};

void PrintTo(const Case& each, std::ostream* out)
{
    *out << each.name;
}

const Case cases[] = {
    {"OneAvailable", {3}, "3;", {Shows::Coloured, Shows::Coloured, Shows::Coloured, Shows::Coloured}},
    {"OneBusy", {2}, "2;", {Shows::Grey, Shows::Grey, Shows::Grey, Shows::Orange}},
    {"TwoConnections", {3, 1}, "3;1;", {Shows::Grey, Shows::Grey, Shows::Grey, Shows::Red}},
    {"ThreeConnections", {0, 2, 3}, "0;2;3;", {Shows::Red, Shows::Orange, Shows::Grey, Shows::Grey}},
    {"FiveConnections", {2, 1, 3, 0, 2}, "2;1;3;0;", {Shows::Orange, Shows::Red, Shows::Grey, Shows::Red}},
    {"Connecting", {-1}, "0;", {Shows::Grey, Shows::Grey, Shows::Grey, Shows::Red}},
    {"None", {}, "0;", {Shows::Grey, Shows::Grey, Shows::Grey, Shows::Red}},
};

QRgb basePixel(const char* file, QPoint at)
{
    return QImage(QStringLiteral(":/tovani_icons/") + QString::fromLatin1(file)).pixel(at);
}

// Colours compared with room for the smooth scaling.
bool near(QRgb actual, QRgb expected)
{
    return std::abs(qRed(actual) - qRed(expected)) < 48 && std::abs(qGreen(actual) - qGreen(expected)) < 48 &&
        std::abs(qBlue(actual) - qBlue(expected)) < 48 && std::abs(qAlpha(actual) - qAlpha(expected)) < 48;
}

QRgb expected(Shows shows, QPoint at)
{
    switch (shows) {
    case Shows::Coloured:
        return basePixel("tovani.png", at);
    case Shows::Grey:
        return basePixel("tovani_grey.png", at);
    case Shows::Red:
        return qRgb(204, 0, 0);
    case Shows::Orange:
    case Shows::Mark:
        return qRgb(237, 164, 0);
    }
    return 0;
}

class Tray : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        window->createTrayIcon();
        tray = window->findChild<QSystemTrayIcon*>();
        ASSERT_TRUE(tray);
    }

    QImage picture() const { return tray->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); }

    QList<KvoTovani::ConnectionStatusMenu*> statusMenus() const
    {
        return barMenu(QStringLiteral("&Status"))->findChildren<KvoTovani::ConnectionStatusMenu*>();
    }

    void refreshed()
    {
        window->refresh();
        settle();
    }

    QSystemTrayIcon* tray = nullptr;
};

class TrayKeys : public Tray, public ::testing::WithParamInterface<Case> {};

TEST_P(TrayKeys, KeyAndPictureOfTheFirstFourConnections)
{
    const Case& each = GetParam();
    for (int status : each.statuses) {
        auto& seam = addConnection();
        seam.connection->setSeamConnected(status >= 0);
        seam.state->status = static_cast<ConnectionState::Status>(std::max(status, 0));
    }
    refreshed();
    EXPECT_EQ(window->m_last_tray_icon, each.key);
    EXPECT_EQ(statusMenus().size(), static_cast<qsizetype>(each.statuses.size()));

    const QImage shown = picture();
    ASSERT_EQ(shown.size(), QSize(32, 32));
    const QPoint origins[] = {{0, 0}, {0, 16}, {16, 0}, {16, 16}};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        SCOPED_TRACE(quadrant);
        const Shows shows = each.quadrants[quadrant];
        // Where the badge shows its main colour: the red of the offline and
        // unavailable badges above their white marks, the clock's orange face.
        const QPoint at = origins[quadrant] + (shows == Shows::Orange ? QPoint(5, 5) : QPoint(8, 3));
        const QRgb actual = shown.pixel(at);
        const QRgb wanted = expected(shows, at);
        EXPECT_TRUE(near(actual, wanted)) << std::hex << actual << " instead of " << wanted;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TrayKeys, ::testing::ValuesIn(cases),
                         [](const auto& each) { return std::string(each.param.name); });

TEST_F(Tray, PendingMarkAddsNoMenuUntilItIsOver)
{
    addConnection().connection->setSeamConnected(true);
    refreshed();
    ASSERT_EQ(statusMenus().size(), 1);

    KvoTovani::Events* manager = KvoTovani::events();
    manager->incLevel(2, 1);
    manager->addHidden();
    addConnection().connection->setSeamConnected(true);
    refreshed();
    EXPECT_EQ(window->m_last_tray_icon, QStringLiteral("pending"));
    EXPECT_EQ(statusMenus().size(), 1);
    const QImage shown = picture();
    EXPECT_TRUE(near(shown.pixel(4, 4), basePixel("tovani_grey.png", {4, 4})));
    EXPECT_TRUE(near(shown.pixel(25, 25), expected(Shows::Mark, {})));

    manager->removeHidden();
    manager->decLevel(2, 1);
    refreshed();
    EXPECT_EQ(window->m_last_tray_icon, QStringLiteral("3;3;"));
    EXPECT_EQ(statusMenus().size(), 2);
}

TEST_F(Tray, PendingMarkGoesWhenAPopupHidesWhileTheWindowIsInFront)
{
    auto& seam = addConnection();
    seam.connection->setSeamConnected(true);
    seam.state->mychats.insert(QStringLiteral("ch1"));
    window->showGui();
    ASSERT_TRUE(waitFor([&] { return QtUtils::isInFront(window.get()); }));
    refreshed();
    ASSERT_EQ(window->m_last_tray_icon, QStringLiteral("3;"));

    KvoTovani::Events* manager = KvoTovani::events();
    manager->hideNotificationsTimeout = true;
    manager->hideNotificationsAfterSeconds = 1;
    QPointer<KvoTovani::Event> started =
        new KvoTovani::EventStartChat(seam.id, QStringLiteral("ch1"), QStringLiteral("me"));
    ASSERT_TRUE(waitFor([&] { return popups().size() == 1; }));
    // This platform gives the pop-up the focus that a desktop leaves with
    // the window; the window has it back before the pop-up hides.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(waitFor([&] { return QtUtils::isInFront(window.get()); }));
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitFor([&] { return !started || started->m_hidden; }));
    // The supporter looks at the window all the while: no change of the
    // window or the model follows.
    EXPECT_TRUE(waitFor([&] { return !started; }));
    EXPECT_FALSE(manager->anyImportantHidden());
    // The picture follows the manager's counts within its throttle's interval.
    EXPECT_TRUE(waitFor([&] { return window->m_last_tray_icon == QStringLiteral("3;"); }))
        << window->m_last_tray_icon.toStdString();
}

TEST_F(Tray, SubmenuFollowsItsConnectionAndTheWindowsTexts)
{
    auto& first = addConnection(QStringLiteral("one"));
    auto& second = addConnection(QStringLiteral("two"));
    first.connection->setSeamConnected(true);
    second.connection->setSeamConnected(true);
    second.state->status = ConnectionState::Status::Busy;
    refreshed();
    ASSERT_EQ(statusMenus().size(), 2);
    KvoTovani::ConnectionStatusMenu* menu = statusMenus().last();
    EXPECT_EQ(menu->m_connection, second.id);
    EXPECT_EQ(entries(menu),
              (QStringList{action("action_Available")->text(), action("action_Busy")->text(),
                           action("action_Unavailable")->text(), action("action_Offline")->text()}));
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    EXPECT_FALSE(menu->actions().at(0)->isChecked());

    // A language change renames the window's actions; the submenu follows.
    action("action_Busy")->setText(QStringLiteral("Occupé"));
    KvoTovani::connections()->m_changed.emitSignal();
    ASSERT_TRUE(waitFor([&] { return menu->actions().at(1)->text() == QStringLiteral("Occupé"); }));

    menu->actions().at(2)->trigger();
    EXPECT_EQ(second.state->status, ConnectionState::Status::Invisible);

    QPointer<KvoTovani::ConnectionStatusMenu> gone = menu;
    KvoTovani::connections()->removeConnection(second.id);
    seams.pop_back();
    ASSERT_TRUE(waitFor([&] { return !gone; }));
    EXPECT_EQ(statusMenus().size(), 1);
}

TEST_F(Tray, OnlyADoubleClickHidesAndShowsTheWindow)
{
    window->showGui();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    window->trayIconClicked(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    window->trayIconClicked(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window->isVisible());
    window->trayIconClicked(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->isVisible());
    window->trayIconClicked(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window->isVisible());

    window->showMinimized();
    ASSERT_TRUE(waitFor([&] { return window->isMinimized(); }));
    window->trayIconClicked(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(waitFor([&] { return window->isVisible() && !window->isMinimized(); }));
}

}  // namespace
}  // namespace gui_test
