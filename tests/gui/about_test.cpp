// The About box: its text, its links through the desktop's opener, the
// version that no translation touches, and a fresh box per opening that goes
// away when closed.
#include "gui_fixture.h"
#include "opener_stub.h"

#include "app/tovani_about.h"

#include "core/qtutils_translations.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>

namespace gui_test {
namespace {

// The tests get at the box through the window's widget tree and object names, without a pointer
// from the code that creates it.
class AboutBox : public GuiTest {
protected:
    // Opens the box from the Help menu, as the supporter does.
    KvoTovani::About* openFromMenu()
    {
        // Boxes already there are remembered, so that one left from an earlier opening is not
        // taken for the new one.
        const QList<KvoTovani::About*> before = window->findChildren<KvoTovani::About*>();
        // Relies on About being the first entry of the Help menu.
        barMenu("&Help")->actions().at(0)->trigger();
        settle();
        for (KvoTovani::About* box : window->findChildren<KvoTovani::About*>()) {
            if (!before.contains(box))
                return box;
        }
        // Null means that the menu entry made no new box; the callers assert on it before using
        // the result.
        return nullptr;
    }

    static QString text(KvoTovani::About* box)
    {
        return box->findChild<QTextBrowser*>(QStringLiteral("aboutText"))->toPlainText();
    }
};

TEST_F(AboutBox, NamesTheVersionAndPointsToLegalAndHelpPages)
{
    makeWindow();
    KvoTovani::About* box = openFromMenu();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->objectName(), "TovaniAbout");
    EXPECT_EQ(box->windowTitle(), "About");
    const QStringList lines = text(box).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << text(box).toStdString();
    EXPECT_EQ(lines[0], "Kvo Tovani 2.0.0 (2010-10-27)");
    EXPECT_TRUE(lines[2].endsWith(QLatin1String("here"))) << lines[2].toStdString();
    // The plain text drops the link targets, so they are looked for in the HTML, where an
    // ampersand inside an address is written as &amp;.
    const QString html = box->findChild<QTextBrowser*>(QStringLiteral("aboutText"))->toHtml();
    EXPECT_TRUE(html.contains(QLatin1String("https://www.quor.example/legal")));
    EXPECT_TRUE(html.contains(QLatin1String("https://www.quor.example/help?p=kvotovani&amp;v=2-0&amp;l=en&amp;f=html")));
    auto* buttons = box->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Close);
}

TEST_F(AboutBox, VersionStaysAsItIsUnderATranslation)
{
    makeWindow();
    // A table set whose only rule renames the product in every shown text.
    bruk::tr_engine engine;
    engine.substitutions = {{"Kvo Tovani", "KT Desk"}};
    QtUtils::TrEngineTranslator::get()->useEngine(engine, false);
    KvoTovani::About* box = openFromMenu();
    // An empty engine is put back before the first assertion, so a failure below cannot leave the
    // substitution in force for later tests.
    QtUtils::TrEngineTranslator::get()->useEngine(bruk::tr_engine(), false);
    ASSERT_NE(box, nullptr);
    const QStringList lines = text(box).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].contains(QLatin1String("KT Desk"))) << "the text itself is translated";
    // The rule matches the product name in this line too, yet the line has to come through
    // unchanged.
    EXPECT_EQ(lines[0], "Kvo Tovani 2.0.0 (2010-10-27)");
}

TEST_F(AboutBox, HelpLinkGoesToTheOpener)
{
    // Made before the window, so that it is in place when the link is followed.
    OpenerStub opener;
    makeWindow();
    KvoTovani::About* box = openFromMenu();
    ASSERT_NE(box, nullptr);
    auto* view = box->findChild<QTextBrowser*>(QStringLiteral("aboutText"));
    // The second link of the text, reached by keyboard.
    view->setFocus();
    // In a QTextBrowser, Tab moves the focus from link to link and Return follows the focused one.
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !opener.opened().isEmpty(); }));
    // The opener gets the plain address, with & where the HTML has &amp;.
    EXPECT_EQ(opener.opened().first(), "https://www.quor.example/help?p=kvotovani&v=2-0&l=en&f=html");
}

// One way to close the box. The name becomes part of the test's name, so it has to be unique and
// made of letters and digits.
struct CloseCase {
    const char* name;
    bool byButton;
};

class AboutClose : public AboutBox, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AboutClose, DeletesTheBoxAndTheNextOpeningIsFresh)
{
    makeWindow();
    // A QPointer turns null when its object is destroyed, which makes the deletion visible to the
    // test.
    QPointer<KvoTovani::About> first = openFromMenu();
    ASSERT_TRUE(first);
    if (GetParam().byButton)
        first->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    else
        first->close();
    // Polled, because the deletion may come from the event loop after the close has returned.
    EXPECT_TRUE(waitFor([&] { return first.isNull(); }));

    QPointer<KvoTovani::About> second = openFromMenu();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    // Just the second box is left among the window's children, so closing did not merely hide the
    // first.
    EXPECT_EQ(window->findChildren<KvoTovani::About*>().size(), 1);
}

const CloseCase closeCases[] = {{"CloseButton", true}, {"WindowCloseControl", false}};

INSTANTIATE_TEST_SUITE_P(Table, AboutClose, ::testing::ValuesIn(closeCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace gui_test
