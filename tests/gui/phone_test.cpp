// The phone caller's settings, its remembered selection and its links.
#include "gui_fixture.h"

#include "app/tovani_phone.h"

#include <QtCore/QSettings>
#include <QtWidgets/QTextEdit>

namespace gui_test {
namespace {

class PhoneCallerTest : public GuiTest {
protected:
    void TearDown() override
    {
        KvoTovani::phoneCaller()->m_selection.clear();
        GuiTest::TearDown();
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
    EXPECT_EQ(KvoTovani::settingsStore()->value(QStringLiteral("PhoneCaller::remember_numbers")).toInt(), 5);
    EXPECT_EQ(caller->currentDevice(), "desk");
    // This desktop has no telephony, whatever device is named.
    EXPECT_FALSE(caller->canCall());
}

TEST_F(PhoneCallerTest, LastSelectionInAWatchedViewStaysTheNumber)
{
    KvoTovani::PhoneCaller* caller = KvoTovani::phoneCaller();
    EXPECT_FALSE(caller->callSelection(false));
    EXPECT_TRUE(caller->callSelection(true));
    {
        QTextEdit view;
        KvoTovani::PhoneCaller::watchSelection(&view);
        view.setPlainText(QStringLiteral("call +1 555 0100 now"));
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(5);
        cursor.setPosition(16, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        EXPECT_EQ(caller->m_selection, "+1 555 0100");
        cursor.clearSelection();
        view.setTextCursor(cursor);
        EXPECT_EQ(caller->m_selection, "+1 555 0100");
        EXPECT_TRUE(caller->callSelection(false));
    }
    settle();
    EXPECT_EQ(caller->m_selection, "+1 555 0100");
}

}  // namespace
}  // namespace gui_test
