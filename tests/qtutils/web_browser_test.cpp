// The web browser window of a build without an embedded browser.
#include "widgets/qtutils_webbrowser.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// The lookup goes by type through the toolbar's children and gives null when there is no
// QLineEdit. Only the first test checks for that; the others use the result directly.
QLineEdit* addressField(QtUtils::WebBrowser& browser)
{
    return browser.toolbar->findChild<QLineEdit*>();
}

TEST(WebBrowser, FormAndAddressField)
{
    QtUtils::WebBrowser browser(nullptr);
    EXPECT_FALSE(browser.initialized());
    EXPECT_EQ(browser.windowTitle(), "Web browser");
    EXPECT_FALSE(browser.toolbar->isMovable());
    const QList<QAction*> actions = browser.toolbar->actions();
    // This stops the test on a mismatch because the loop below indexes entries 0 to 3. The fifth
    // action is counted, but its text and icon are not compared.
    ASSERT_EQ(actions.size(), 5);
    const QStringList texts{"&Back", "&Forward", "&Reload", "&Stop"};
    for (int index = 0; index < texts.size(); ++index) {
        EXPECT_EQ(actions[index]->text(), texts[index]);
        EXPECT_FALSE(actions[index]->icon().isNull()) << qPrintable(texts[index]);
    }
    ASSERT_NE(addressField(browser), nullptr);

    browser.open(QStringLiteral("https://help.example.net/faq?a=1"));
    EXPECT_EQ(addressField(browser)->text(), "https://help.example.net/faq?a=1");
}

TEST(WebBrowser, NavigationChangesNothing)
{
    QtUtils::WebBrowser browser(nullptr);
    browser.show();
    browser.open(QStringLiteral("https://help.example.net/"));
    // The count is taken after show and open, so it already includes the browser itself; a
    // difference at the end can only come from the actions or the Return key.
    const int windows = QApplication::topLevelWidgets().size();
    for (QAction* action : {browser.action_Back, browser.action_Forward, browser.action_Reload, browser.action_Stop})
        action->trigger();
    QTest::keyClick(addressField(browser), Qt::Key_Return);
    EXPECT_EQ(addressField(browser)->text(), "https://help.example.net/");
    EXPECT_TRUE(addressField(browser)->isEnabled());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
}

TEST(WebBrowser, BusyDisablesTheFieldAndShowsTheBusyCursor)
{
    QtUtils::WebBrowser browser(nullptr);
    // The call goes by name through the meta-object and returns false when no such invokable
    // method exists. The browser lives in this thread, so the method has run before the next line
    // checks its effect.
    ASSERT_TRUE(QMetaObject::invokeMethod(&browser, "busyStart"));
    EXPECT_FALSE(addressField(browser)->isEnabled());
    EXPECT_EQ(browser.cursor().shape(), Qt::BusyCursor);
    ASSERT_TRUE(QMetaObject::invokeMethod(&browser, "busyStop"));
    EXPECT_TRUE(addressField(browser)->isEnabled());
    EXPECT_EQ(browser.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
