// The password dialog, driven as a user would from inside its own loop.
#include "qt_wait.h"
#include "widgets/qtutils_password.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

using qt_utils_pwd_private::enter_password;

// A widget of the dialog's form, by its object name.
template <typename T>
T* field(QDialog& dialog, const char* name)
{
    // The name goes into the failure message because a null result is still returned, and the
    // callers dereference it at once.
    T* widget = dialog.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The dialog is created inside enterPassword, which hands out no pointer to it, so it is looked up
// among the application's top-level widgets. One that exists but is not shown yet counts as
// absent, which lets run() poll on null.
enter_password* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<enter_password*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Finds the warning that the dialog itself raises, in the same way as openDialog(); null means
// that no message box is on screen.
QMessageBox* openWarning()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Runs enterPassword while `user_acts` plays the user on the open dialog.
struct session {
    // Serves as both input and output: it fills the dialog's entry at the start, and an accepted
    // dialog writes the new name back here.
    QString user;
    QString password;
    bool remember = false;
    bool result = false;

    // enterPassword blocks until the dialog closes, so the user's part has to be queued beforehand
    // and runs in the loop that the dialog spins. user_acts must end with the dialog closed, by
    // accept() or reject(), or the call does not return.
    void run(int options, bool* remember_box, const std::function<void(enter_password&)>& user_acts)
    {
        // An ASSERT inside the lambda leaves just the lambda, not the test. This flag stays false
        // if the dialog did not open or the timer did not fire, so the check after the call
        // catches both.
        bool acted = false;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(qt_test::waitUntil([] { return openDialog() != nullptr; }));
            user_acts(*openDialog());
            acted = true;
        });
        result = QtUtils::enterPassword("test", "Title", "Message", user, password, remember_box, options);
        EXPECT_TRUE(acted);
    }
};

TEST(PasswordDialog, FocusGoesWhereTheUserTypesNext)
{
    struct focus_case {
        const char* name;
        int options;
        const char* user;
        const char* focused;
    };
    // An empty name needs typing first, so "username" has the focus; with "ann" given, the
    // password is what is missing. Without the row the name is empty too, yet the focus must not
    // land on the hidden entry.
    const focus_case cases[] = {
        {"no user name yet", 0, "", "username"},
        {"user name given", 0, "ann", "password"},
        {"no user-name row", QtUtils::noUserName, "", "password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session s;
        s.user = c.user;
        s.run(c.options, nullptr, [&](enter_password& dialog) {
            // The dialog can be visible before a child has received the focus, so the focus is
            // polled for before it is compared.
            ASSERT_TRUE(qt_test::waitUntil([&] { return dialog.focusWidget() != nullptr; }));
            EXPECT_EQ(dialog.focusWidget()->objectName(), c.focused);
            dialog.reject();
        });
    }
}

TEST(PasswordDialog, NullRememberHidesTheBoxAndTheDialogShrinks)
{
    int with_box = 0;
    int without_box = 0;
    // Starts as true so that the first run also shows that the box takes its initial state from
    // the caller's variable.
    bool remember = true;
    session s;
    s.run(0, &remember, [&](enter_password& dialog) {
        EXPECT_TRUE(field<QCheckBox>(dialog, "remember")->isVisible());
        EXPECT_TRUE(field<QCheckBox>(dialog, "remember")->isChecked());
        with_box = dialog.height();
        dialog.reject();
    });
    s.run(0, nullptr, [&](enter_password& dialog) {
        EXPECT_FALSE(field<QCheckBox>(dialog, "remember")->isVisible());
        EXPECT_FALSE(field<QLineEdit>(dialog, "repeat_password")->isVisible());
        without_box = dialog.height();
        // Being at the minimum height shows that the hidden rows leave no gap behind, which the
        // comparison of the two heights alone would not prove.
        EXPECT_EQ(dialog.height(), dialog.minimumSizeHint().height());
        dialog.reject();
    });
    EXPECT_LT(without_box, with_box);
}

TEST(PasswordDialog, OkWritesBackAndCancelWritesNothing)
{
    session s;
    s.user = "ann";
    s.password = "old";
    bool remember = false;
    // Both runs make the same three edits and differ in how they end, so whatever is written back
    // is due to accept() and not to the editing.
    s.run(0, &remember, [](enter_password& dialog) {
        field<QLineEdit>(dialog, "username")->setText("bob");
        field<QLineEdit>(dialog, "password")->setText("new");
        field<QCheckBox>(dialog, "remember")->setChecked(true);
        dialog.reject();
    });
    EXPECT_FALSE(s.result);
    EXPECT_EQ(s.user, "ann");
    EXPECT_EQ(s.password, "old");
    EXPECT_FALSE(remember);

    // This run starts from "ann" and "old" again, since the cancelled one left the session as it
    // was.
    s.run(0, &remember, [](enter_password& dialog) {
        field<QLineEdit>(dialog, "username")->setText("bob");
        field<QLineEdit>(dialog, "password")->setText("new");
        field<QCheckBox>(dialog, "remember")->setChecked(true);
        dialog.accept();
    });
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.user, "bob");
    EXPECT_EQ(s.password, "new");
    EXPECT_TRUE(remember);
}

TEST(PasswordDialog, WithoutUserNameRowTheUserNameIsKept)
{
    session s;
    s.user = "ann";
    // The hidden entry still exists in the form, so it can be looked up. Accepting must still
    // return "ann" as the user while the password is taken from its own entry.
    s.run(QtUtils::noUserName, nullptr, [](enter_password& dialog) {
        EXPECT_FALSE(field<QLineEdit>(dialog, "username")->isVisible());
        field<QLineEdit>(dialog, "password")->setText("pw");
        dialog.accept();
    });
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.user, "ann");
    EXPECT_EQ(s.password, "pw");
}

// Presses OK with the two entries; a warning, if one comes, is answered.
// True when the dialog closed.
bool pressOk(enter_password& dialog, const QString& first, const QString& second, QString* warning)
{
    field<QLineEdit>(dialog, "password")->setText(first);
    field<QLineEdit>(dialog, "repeat_password")->setText(second);
    // Queued before accept(), so that it runs in whichever loop turns next: one that the warning
    // spins while accept() waits, or that of runFor() below. Without a warning the wait runs out
    // and the caller's string stays as it was.
    QTimer::singleShot(0, [warning] {
        if (!qt_test::waitUntil([] { return openWarning() != nullptr; }, 2000))
            return;
        *warning = openWarning()->text();
        openWarning()->accept();
    });
    dialog.accept();
    // Gives the timer a loop to fire in when accept() returned without one, while the string that
    // `warning` points to still exists.
    qt_test::runFor(50);
    // A refused entry leaves the dialog on screen for another try, so visibility tells the two
    // outcomes apart.
    return !dialog.isVisible();
}

TEST(PasswordDialog, RepeatedEntriesMustMatch)
{
    session s;
    s.run(QtUtils::repeatPassword, nullptr, [](enter_password& dialog) {
        EXPECT_TRUE(field<QLineEdit>(dialog, "repeat_password")->isVisible());
        QString warning;
        // The entries differ in their last character alone, and the dialog must stay open for the
        // second attempt below.
        EXPECT_FALSE(pressOk(dialog, "abc", "abd", &warning));
        EXPECT_EQ(warning, "Passwords should match.");
        // Without this, the text of the first refusal would still be there and look like a second
        // warning.
        warning.clear();
        EXPECT_TRUE(pressOk(dialog, "abc", "abc", &warning));
        EXPECT_TRUE(warning.isEmpty());
    });
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.password, "abc");
}

TEST(PasswordDialog, StrongPasswordRuleIsTheOneItsMessageStates)
{
    struct strength_case {
        const char* password;
        bool strong;
    };
    // "ab12cd" sits exactly on both limits, 6 characters and 2 digits. "longpassword" has 12
    // characters but no digit, and "x9y8z7" has three digits apart from one another, so they need
    // not be adjacent.
    const strength_case cases[] = {
        {"ab12cd", true},  // 6 characters, 2 digits
        {"a1b2", false},  // too short
        {"abcdefgh1", false},  // long, one digit
        {"12345", false},  // digits only, too short
        {"longpassword", false}, {"x9y8z7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(QtUtils::isStrongPassword(c.password), c.strong);
    }

    session s;
    // Both entries are equal here, so the refusal can come from the strength rule and not from a
    // mismatch.
    s.run(QtUtils::repeatPassword | QtUtils::strongPassword, nullptr, [](enter_password& dialog) {
        QString warning;
        EXPECT_FALSE(pressOk(dialog, "longpassword", "longpassword", &warning));
        EXPECT_EQ(warning,
                  "Please enter strong password. Password should have at least 6 characters and 2 numbers in it.");
        // The earlier warning text is still in the string at this point; the return value is what
        // decides.
        EXPECT_TRUE(pressOk(dialog, "ab12cd", "ab12cd", &warning));
    });
    EXPECT_TRUE(s.result);
}

TEST(PasswordDialog, MessageIsPlainText)
{
    session s;
    // Holds a tag and an entity, both of which a QLabel left on automatic format detection could
    // render instead of showing.
    const QString message = "Realm: <b>corp</b> &amp;";
    bool acted = false;
    // Plays the user by hand because session::run passes a fixed message, and this test needs its
    // own.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(qt_test::waitUntil([] { return openDialog() != nullptr; }));
        EXPECT_EQ(field<QLabel>(*openDialog(), "description")->text(), message);
        // text() returns the string as it was set whatever the format, so the format has to be
        // checked separately to know that the tags show literally.
        EXPECT_EQ(field<QLabel>(*openDialog(), "description")->textFormat(), Qt::PlainText);
        openDialog()->reject();
        acted = true;
    });
    QtUtils::enterPassword("test", "Title", message, s.user, s.password, nullptr, 0);
    EXPECT_TRUE(acted);
}

}  // namespace
