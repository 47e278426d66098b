// The phone caller's settings, its remembered selection and its links, and
// the main window's phone action over a telephony layer that reports calls.
#include "gui_fixture.h"

#include "app/tovani_phone.h"
#include "widgets/qtutils_phone.h"

#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

namespace gui_test {
namespace {

// Works on the program's one phone caller, which outlasts each test, so state left in it would
// leak into the next. Tests look for the dialogs it opens among the application's top-level
// widgets, and tear-down deletes those still there.
class PhoneCallerTest : public GuiTest {
protected:
    // A chat view of another test may have left a selection behind.
    void SetUp() override
    {
        GuiTest::SetUp();
        KvoTovani::phoneCaller()->m_selection.clear();
    }

    void TearDown() override
    {
        // dialogs() returns a list of its own, so deleting a dialog does not disturb the loop.
        for (QtUtils::PhoneCallGui* dialog : dialogs())
            delete dialog;
        GuiTest::TearDown();
    }

    static QList<QtUtils::PhoneCallGui*> dialogs()
    {
        QList<QtUtils::PhoneCallGui*> out;
        // Qt lists hidden top-level widgets here too, so a dialog that was closed but not deleted
        // still counts.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QtUtils::PhoneCallGui*>(widget))
                out << dialog;
        }
        return out;
    }
};

TEST_F(PhoneCallerTest, SettingsReadTheirDefaultsAndWhatWasStored)
{
    KvoTovani::PhoneCaller* caller = KvoTovani::phoneCaller();
    EXPECT_EQ(caller->rememberNumbers(), 20);
    EXPECT_TRUE(caller->currentDevice().isEmpty());
    EXPECT_FALSE(caller->canCall());
    caller->setRememberNumbers(5);
    caller->setCurrentDevice(QStringLiteral("desk"));
    // Read from the settings store and not through the caller's getter, which shows that the
    // setter wrote the value through.
    EXPECT_EQ(KvoTovani::settingsStore()->value(QStringLiteral("PhoneCaller::remember_numbers")).toInt(), 5);
    EXPECT_EQ(caller->currentDevice(), "desk");
    // This desktop has no telephony, whatever device is named.
    EXPECT_FALSE(caller->canCall());
}

TEST_F(PhoneCallerTest, LastSelectionInAWatchedViewStaysTheNumber)
{
    KvoTovani::PhoneCaller* caller = KvoTovani::phoneCaller();
    // The flag decides what an empty selection means: with false the call reports that there is
    // nothing to do, with true it goes ahead without a number.
    EXPECT_FALSE(caller->callSelection(false));
    EXPECT_TRUE(caller->callSelection(true));
    {
        // The view lives only in this block, so the check after it shows that the remembered text
        // does not depend on the view it came from.
        QTextEdit view;
        KvoTovani::PhoneCaller::watchSelection(&view);
        view.setPlainText(QStringLiteral("call +1 555 0100 now"));
        QTextCursor cursor = view.textCursor();
        // "call " takes positions 0 to 4 and the number has 11 characters, so 5 to 16 selects
        // exactly "+1 555 0100".
        cursor.setPosition(5);
        cursor.setPosition(16, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        EXPECT_EQ(caller->m_selection, "+1 555 0100");
        // An emptied selection is a change as well, and the watcher must not store it over the
        // last real one.
        cursor.clearSelection();
        view.setTextCursor(cursor);
        EXPECT_EQ(caller->m_selection, "+1 555 0100");
        EXPECT_TRUE(caller->callSelection(false));
    }
    settle();
    EXPECT_EQ(caller->m_selection, "+1 555 0100");
}

TEST_F(PhoneCallerTest, ALinkCarriesItsNumberThereAndBack)
{
    // The number holds characters with a meaning in a query. An unencoded & would end the value
    // after "0100 " and lose the x.
    const QString number = QStringLiteral("+1 (555) 0100 & x");
    const QUrl link = KvoTovani::PhoneCaller::callUrl(number);
    EXPECT_TRUE(KvoTovani::PhoneCaller::isCallUrl(link));
    // As the details pane's text carries it: the encoded form, read again.
    const QUrl clicked(QString::fromLatin1(link.toEncoded()));
    // Fatal on purpose: call() ignores a link with another scheme, so the dialog checks below
    // would say nothing about the number.
    ASSERT_TRUE(KvoTovani::PhoneCaller::isCallUrl(clicked));

    // A device named opens the dialog, which shows the recovered number.
    KvoTovani::PhoneCaller* caller = KvoTovani::phoneCaller();
    caller->setCurrentDevice(QStringLiteral("desk"));
    // The chosen device is enough for the dialog to open, although canCall() stays false on a
    // desktop without telephony.
    caller->call(clicked);
    const QList<QtUtils::PhoneCallGui*> opened = dialogs();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first()->numbers().value(0), number);
}

TEST_F(PhoneCallerTest, OnlyThePhoneSchemeIsAPhoneLink)
{
    // The near misses rule out looser tests: "phones" starts with the right letters, the http link
    // carries the same query, and the empty URL has no scheme at all.
    const struct {
        const char* url;
        bool phone;
    } cases[] = {
        {"phone:?number=5550100", true},
        // Qt lower-cases schemes, so this one is a phone link too.
        {"PHONE:?number=5550100", true},
        {"tel:5550100", false},
        {"http://example.org/?number=5550100", false},
        {"phones:?number=5550100", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KvoTovani::PhoneCaller::isCallUrl(QUrl(QString::fromLatin1(c.url))), c.phone) << c.url;

    // Another scheme is ignored, device or not.
    KvoTovani::phoneCaller()->setCurrentDevice(QStringLiteral("desk"));
    // With a device chosen, a missing dialog can only come from the scheme.
    KvoTovani::phoneCaller()->call(QUrl(QStringLiteral("tel:5550100")));
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(PhoneCallerTest, WithoutADeviceNothingOpens)
{
    KvoTovani::PhoneCaller* caller = KvoTovani::phoneCaller();
    // All three ways in are tried without a device: a typed number, a link and the selection.
    caller->setCurrentDevice(QString());
    EXPECT_FALSE(caller->canCall());
    caller->call(QStringLiteral("5550100"));
    caller->call(KvoTovani::PhoneCaller::callUrl(QStringLiteral("5550100")));
    // The result says that the request was taken, not that a dialog opened: it is true here and
    // still no dialog exists.
    EXPECT_TRUE(caller->callSelection(true));
    EXPECT_TRUE(dialogs().isEmpty());
}

// A desktop with telephony: calls are supported, one device, no default.
class ReportingPhone : public QtUtils::PhoneBackend {
public:
    bool callsSupported() const override { return true; }
    QMap<QString, QString> phoneDevices(const char*) const override { return {{"desk", "Desk phone"}}; }
    // Without a default, the phone action has no device until a test chooses one.
    QString defaultPhoneDevice() const override { return QString(); }
    // No call object is needed, as the tests only read the numbers the dialog shows.
    QtUtils::PhoneCall* startPhoneCall(const QString&, const QString&) override { return nullptr; }
};

// Puts the reporting telephony layer in place before the window is built, so the window finds
// calls supported from its first look.
class WindowPhone : public PhoneCallerTest {
protected:
    void SetUp() override
    {
        PhoneCallerTest::SetUp();
        QtUtils::setPhoneBackend(&phone);
        makeWindow();
    }

    void TearDown() override
    {
        // The dialogs and the base fixture go first, while the layer is still in place. The global
        // pointer is then reset because the layer is a member of this fixture and is destroyed
        // with it.
        PhoneCallerTest::TearDown();
        QtUtils::setPhoneBackend(nullptr);
    }

    // The tool bar's button of the phone action, as a supporter sees it.
    QWidget* callButton() const { return child<QToolBar>("mainToolbar")->widgetForAction(action("action_Call")); }

    ReportingPhone phone;
};

TEST_F(WindowPhone, ShownWithTelephonyAndEnabledOnceADeviceIsChosen)
{
    // widgetForAction gives null for an action that is not on the tool bar, and the lines below
    // use the result unchecked.
    ASSERT_NE(callButton(), nullptr);
    EXPECT_TRUE(callButton()->isVisible());
    EXPECT_FALSE(callButton()->isEnabled()) << "no device chosen";

    KvoTovani::phoneCaller()->setCurrentDevice(QStringLiteral("desk"));
    // Choosing a device is followed by an explicit refresh, which reads the action's state anew.
    window->refresh();
    EXPECT_TRUE(callButton()->isVisible());
    EXPECT_TRUE(callButton()->isEnabled());
}

TEST_F(WindowPhone, ActionCallsTheLastSelection)
{
    KvoTovani::phoneCaller()->setCurrentDevice(QStringLiteral("desk"));
    window->refresh();
    action("action_Call")->trigger();
    QList<QtUtils::PhoneCallGui*> opened = dialogs();
    ASSERT_EQ(opened.size(), 1) << "nothing selected yet: the dialog opens for typing";
    EXPECT_EQ(opened.first()->numbers(), QStringList());
    // Removed at once, so that the next dialogs() finds just the dialog of the second trigger.
    delete opened.first();

    // Set directly, since how a view fills it has its own test above.
    KvoTovani::phoneCaller()->m_selection = QStringLiteral("+1 555 0100");
    action("action_Call")->trigger();
    opened = dialogs();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first()->numbers().value(0), "+1 555 0100");
}

}  // namespace
}  // namespace gui_test
