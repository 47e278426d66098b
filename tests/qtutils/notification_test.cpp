// The pop-up notification on the offscreen platform: where it rests, how it
// slides, how it sizes and what a click does.
#include "widgets/qtutils_notification.h"

#include "qt_wait.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QRect work_area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QLabel* label(QtUtils::Notification* n, const char* name)
{
    return n->findChild<QLabel*>(QLatin1String(name));
}

// A slide is recognised by the timer it runs on. This works only while a resting notification has
// no other QTimer among its children.
bool sliding(QtUtils::Notification* n)
{
    return n->findChild<QTimer*>() != nullptr;
}

TEST(Notification, RestPositionCountsTheWorkAreaOrigin)
{
    // The rest leaves 30 pixels to the right edge and 10 to the bottom edge of the work area. For
    // the last case x is 1920 + 1280 - 300 - 30 = 2870 and y is 1024 - 80 - 10 = 934. Leaving out
    // the area's origin would put that window on the wrong screen.
    const struct {
        QRect area;
        QSize window;
        QPoint rest;
    } cases[] = {
        {{0, 0, 800, 600}, {300, 80}, {470, 510}},
        {{0, 32, 1920, 1048}, {300, 80}, {1590, 990}},
        {{64, 0, 1856, 1080}, {300, 80}, {1590, 990}},
        {{1920, 0, 1280, 1024}, {300, 80}, {2870, 934}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtUtils::notificationRestPosition(c.area, c.window), c.rest);
}

TEST(Notification, SlidesUpAndStopsExactlyAtItsRest)
{
    // A QPointer, since a notification deletes itself once it is answered. Nobody clicks this one,
    // so the test deletes it at the end.
    QPointer<QtUtils::Notification> n =
        QtUtils::showNotification(QStringLiteral("A client is waiting"), QStringLiteral("Click to chat"), QIcon());
    const QPoint rest = QtUtils::notificationRestPosition(work_area(), n->size());
    EXPECT_GT(n->y(), rest.y());
    // The smallest y seen, which is the highest place on the screen, as y grows downwards. It must
    // equal the rest exactly: a smaller value means the slide went too far and came back.
    int lowest_seen = n->y();
    ASSERT_TRUE(qt_test::waitUntil([&] {
        lowest_seen = std::min(lowest_seen, n->y());
        return !sliding(n);
    }));
    EXPECT_EQ(lowest_seen, rest.y());
    EXPECT_EQ(n->pos(), rest);
    // A little more time in the event loop shows that nothing moves the window after the slide has
    // ended.
    qt_test::runFor(50);
    EXPECT_EQ(n->pos(), rest);
    EXPECT_TRUE(n->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(n->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(n->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The window must not take the keyboard focus from whatever the user is typing into.
    EXPECT_TRUE(n->testAttribute(Qt::WA_ShowWithoutActivating));
    delete n;
}

TEST(Notification, SizesToItsTextAndCutsAtFiveSixthsOfTheScreen)
{
    QPointer<QtUtils::Notification> n = QtUtils::showNotification(QStringLiteral("Short"), QString(), QIcon());
    // isVisibleTo asks whether the label itself is hidden, whatever the state of the window around
    // it.
    EXPECT_FALSE(label(n, "actionLabel")->isVisibleTo(n));
    EXPECT_EQ(n->size(), n->minimumSizeHint());
    // Integer arithmetic, as in 800 * 5 / 6 = 666.
    const int limit = work_area().width() * 5 / 6;
    EXPECT_LT(n->width(), limit);

    // The labels are cut at the limit; the window is as narrow as its
    // margins, icon and close button then allow.
    n->changeNotification(QString(400, u'W'), QStringLiteral("second line"), QIcon());
    EXPECT_TRUE(label(n, "actionLabel")->isVisibleTo(n));
    EXPECT_EQ(label(n, "messageLabel")->maximumWidth(), limit);
    EXPECT_EQ(label(n, "messageLabel")->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // Only the label that is too wide gets the limit; the short second line keeps Qt's default
    // maximum.
    EXPECT_EQ(label(n, "actionLabel")->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(n->width(), n->minimumSizeHint().width());
    EXPECT_LT(n->width(), limit + 150);
    // The layout may hand out the widths only in the event loop, so let it run before reading the
    // real one.
    qt_test::runFor(50);
    EXPECT_EQ(label(n, "messageLabel")->width(), limit);

    // The limit must not stick: with a short text the window shrinks to its hint again.
    n->changeNotification(QStringLiteral("Short again"), QString(), QIcon());
    EXPECT_EQ(n->size(), n->minimumSizeHint());
    EXPECT_LT(n->width(), limit);
    delete n;
}

TEST(Notification, NullIconShowsTheInformationIcon)
{
    QPointer<QtUtils::Notification> n = QtUtils::showNotification(QStringLiteral("x"), QString(), QIcon());
    QLabel* icon = label(n, "iconLabel");
    const QImage expected = QIcon(QStringLiteral(":/qtutils_notification/info.png")).pixmap(24, 24).toImage();
    // Without this check a missing resource would give two null images, which compare equal.
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(icon->pixmap().toImage(), expected);
    EXPECT_EQ(icon->size(), QSize(24, 24));
    delete n;
}

TEST(Notification, MarkupIsShownLiterally)
{
    QPointer<QtUtils::Notification> n =
        QtUtils::showNotification(QStringLiteral("<b>Eve</b> &amp; <img src=x>"), QStringLiteral("<i>x</i>"), QIcon());
    // With Qt's automatic format, text that looks like markup would be rendered, and the message
    // here comes with tags of its own.
    for (const char* name : {"messageLabel", "actionLabel"})
        EXPECT_EQ(label(n, name)->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(label(n, "messageLabel")->text(), QStringLiteral("<b>Eve</b> &amp; <img src=x>"));
    delete n;
}

TEST(Notification, ClickOnALabelAcceptsAndDeletes)
{
    // Each label gets a new notification because the click uses it up.
    for (const char* name : {"messageLabel", "actionLabel", "iconLabel"}) {
        SCOPED_TRACE(name);
        QPointer<QtUtils::Notification> n =
            QtUtils::showNotification(QStringLiteral("Message"), QStringLiteral("Action"), QIcon());
        QSignalSpy accepted(n.data(), &QDialog::accepted);
        QSignalSpy rejected(n.data(), &QDialog::rejected);
        // The signal is expected during the click itself, but the deletion only later from the
        // event loop, hence the wait below.
        QTest::mouseClick(label(n, name), Qt::LeftButton);
        EXPECT_EQ(accepted.count(), 1);
        EXPECT_EQ(rejected.count(), 0);
        EXPECT_TRUE(qt_test::waitUntil([&] { return n.isNull(); }));
    }
}

TEST(Notification, RightClickDoesNothing)
{
    QPointer<QtUtils::Notification> n = QtUtils::showNotification(QStringLiteral("Message"), QString(), QIcon());
    QSignalSpy accepted(n.data(), &QDialog::accepted);
    QTest::mouseClick(label(n, "messageLabel"), Qt::RightButton);
    // Time for a mistaken deletion to take effect, so that the null check means something.
    qt_test::runFor(20);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_FALSE(n.isNull());
    delete n;
}

TEST(Notification, CloseButtonRejectsOnly)
{
    QPointer<QtUtils::Notification> n =
        QtUtils::showNotification(QStringLiteral("Message"), QStringLiteral("Action"), QIcon());
    QSignalSpy accepted(n.data(), &QDialog::accepted);
    QSignalSpy rejected(n.data(), &QDialog::rejected);
    QTest::mouseClick(n->findChild<QToolButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
    // The click on the button must not count as a click on the notification around it too.
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(qt_test::waitUntil([&] { return n.isNull(); }));
}

TEST(Notification, WaitsHiddenWhileAModalDialogIsOpenAndSlidesUpOnceItCloses)
{
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    // Visible, no longer sliding and at the place worked out from its current size.
    const auto at_rest = [](QtUtils::Notification* n) {
        return n->isVisible() && !sliding(n) && n->pos() == QtUtils::notificationRestPosition(work_area(), n->size());
    };
    // One resting before the dialog opens, one shown while it is open, and
    // one hidden by its owner while it waits.
    QPointer<QtUtils::Notification> before = QtUtils::showNotification(QStringLiteral("Before"), QString(), QIcon());
    ASSERT_TRUE(qt_test::waitUntil([&] { return at_rest(before); }));
    dialog.show();
    QPointer<QtUtils::Notification> during = QtUtils::showNotification(QStringLiteral("During"), QString(), QIcon());
    QPointer<QtUtils::Notification> dropped = QtUtils::showNotification(QStringLiteral("Dropped"), QString(), QIcon());
    // Shown while the dialog is open, it must be hidden at once. The one already resting is hidden
    // a little later, so that check waits.
    EXPECT_FALSE(during->isVisible());
    EXPECT_TRUE(qt_test::waitUntil([&] { return !before->isVisible(); }));
    // It is not visible at this point, yet hide() must still cancel its wait, or it would pop up
    // when the dialog closes.
    dropped->hide();
    qt_test::runFor(500);
    EXPECT_FALSE(before->isVisible());
    EXPECT_FALSE(during->isVisible());

    dialog.hide();
    EXPECT_TRUE(qt_test::waitUntil([&] { return at_rest(before) && at_rest(during); }));
    // Long enough for the dropped one to give itself away if it were still waiting.
    qt_test::runFor(300);
    EXPECT_FALSE(dropped->isVisible());
    // A dialog modal to another window blocks no pop-up.
    QWidget other;
    QDialog owned(&other);
    // Window modality blocks only the dialog's own parent window, unlike the application modality
    // used above.
    owned.setWindowModality(Qt::WindowModal);
    other.show();
    owned.show();
    qt_test::runFor(300);
    EXPECT_TRUE(at_rest(before));
    delete before;
    delete during;
    delete dropped;
}

}  // namespace
