// The phone-call dialog on a platform without telephony: the numbers it
// offers, the Call button, the error state, the single-use dialog.
#include "qt_wait.h"
#include "widgets/qtutils_phone.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace {

// Has to equal the key that the dialog uses, since the tests both seed the remembered numbers and
// look for them under it.
const QString numbers_key = QStringLiteral("QtUtils::PhoneCallGui::numbers");

// Visible dialogs alone are collected, so one that is closed but still awaiting its deletion is
// not counted.
QList<QtUtils::PhoneCallGui*> openDialogs()
{
    QList<QtUtils::PhoneCallGui*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QtUtils::PhoneCallGui*>(widget); dialog && dialog->isVisible())
            found.append(dialog);
    return found;
}

// Skipping hidden buttons makes null mean "not offered now", whether the button is hidden or does
// not exist; the checks for Call and Retry depend on this.
QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* candidate : dialog->findChildren<QPushButton*>())
        if (candidate->isVisible() && candidate->text() == text)
            return candidate;
    return nullptr;
}

// Null while no number box is on screen, which the wait after Retry uses to see the entry page
// return.
QComboBox* numberBox(QWidget* dialog)
{
    for (QComboBox* box : dialog->findChildren<QComboBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

QStringList items(QComboBox* box)
{
    QStringList texts;
    for (int index = 0; index < box->count(); ++index)
        texts << box->itemText(index);
    return texts;
}

class PhoneDialog : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override
    {
        // openDialogs() returns a list of its own, so deleting the dialogs does not disturb the
        // loop. Tests may therefore end with dialogs still open.
        for (QtUtils::PhoneCallGui* dialog : openDialogs())
            delete dialog;
    }
};

TEST_F(PhoneDialog, NoTelephonyHere)
{
    EXPECT_FALSE(QtUtils::callsSupported());
    EXPECT_TRUE(QtUtils::phoneDevices("Test").isEmpty());
    EXPECT_EQ(QtUtils::defaultPhoneDevice(), "");
    // Without a device there is no call object, which is why pressing Call leads to the error
    // state in a later test.
    EXPECT_EQ(QtUtils::startPhoneCall("", "0123"), nullptr);
}

struct NumbersCase {
    // Doubles as the name of the generated test, so it may hold only letters, digits and
    // underscores, as GoogleTest requires.
    std::string id;
    QStringList remembered;
    QString number;
    int maximum;
    QStringList offered;
};

// GoogleTest picks this up by its name and prints the id in failures instead of the raw bytes of
// the struct.
void PrintTo(const NumbersCase& tested, std::ostream* out)
{
    *out << tested.id;
}

class RememberedNumbers : public ::testing::TestWithParam<NumbersCase> {
protected:
    void SetUp() override { QSettings().clear(); }
};

TEST_P(RememberedNumbers, NumberFirstWithoutEmptiesOrRepeats)
{
    const NumbersCase& tested = GetParam();
    QSettings().setValue(numbers_key, tested.remembered);
    // The list is read on construction, so the settings are seeded before it. The dialog shows
    // itself without a call to show(), and numberBox() depends on that.
    auto* dialog = new QtUtils::PhoneCallGui("Test", QIcon(), "", tested.number, tested.maximum);
    EXPECT_EQ(dialog->numbers(), tested.offered);
    EXPECT_EQ(items(numberBox(dialog)), tested.offered);
    delete dialog;
}

// With five remembered and a maximum of 5, "x" goes in front and "e" drops off the end. A known
// "b" moves rather than appearing twice. An empty number adds no entry, so blank, "a", blank, "a"
// shrinks to a single "a".
INSTANTIATE_TEST_SUITE_P(
    Numbers, RememberedNumbers,
    ::testing::Values(
        NumbersCase{"new_number_pushes_out_the_oldest", {"a", "b", "c", "d", "e"}, "x", 5, {"x", "a", "b", "c", "d"}},
        NumbersCase{"known_number_moves_to_the_front", {"a", "b", "c"}, "b", 5, {"b", "a", "c"}},
        NumbersCase{"empty_entries_dropped", {"", "a", "", "a"}, "", 5, {"a"}},
        NumbersCase{"nothing_remembered", {}, "0123", 5, {"0123"}},
        NumbersCase{"smaller_maximum", {"a", "b"}, "x", 2, {"x", "a"}}),
    [](const ::testing::TestParamInfo<NumbersCase>& param) { return param.param.id; });

TEST_F(PhoneDialog, EmptyNumberDisablesCall)
{
    auto* dialog = new QtUtils::PhoneCallGui("Test", QIcon(), "", "0123", 5);
    QPushButton* call = button(dialog, "Call");
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), "Phone call");
    // The number is preselected so that typing replaces it.
    EXPECT_TRUE(numberBox(dialog)->lineEdit()->hasSelectedText());
    numberBox(dialog)->setEditText("");
    EXPECT_FALSE(call->isEnabled());
    numberBox(dialog)->setEditText("5");
    EXPECT_TRUE(call->isEnabled());
}

TEST_F(PhoneDialog, CallFailsAtOnceAndRetryKeepsTheNumber)
{
    // With no number given and none remembered, the text typed next is the sole source of the
    // number that Retry has to keep.
    auto* dialog = new QtUtils::PhoneCallGui("Test", QIcon(), "", "", 5);
    numberBox(dialog)->setEditText("+41 44 123");
    QTest::mouseClick(button(dialog, "Call"), Qt::LeftButton);
    // Checked without running the event loop: the failure is known by the time the click returns.
    EXPECT_EQ(dialog->state(), QtUtils::PhoneCallGui::State::Error);
    ASSERT_TRUE(qt_test::waitUntil([&] { return button(dialog, "Retry") && button(dialog, "Close"); }));
    EXPECT_EQ(button(dialog, "Call"), nullptr);
    bool names_number = false;
    // The wording and the label are left open; it is enough that one visible label contains the
    // number.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        names_number = names_number || (label->isVisible() && label->text().contains("+41 44 123"));
    EXPECT_TRUE(names_number);
    // A failed call is not remembered.
    EXPECT_FALSE(QSettings().contains(numbers_key));

    QTest::mouseClick(button(dialog, "Retry"), Qt::LeftButton);
    EXPECT_EQ(dialog->state(), QtUtils::PhoneCallGui::State::Entering);
    ASSERT_TRUE(qt_test::waitUntil([&] { return numberBox(dialog) != nullptr; }));
    EXPECT_EQ(numberBox(dialog)->currentText(), "+41 44 123");

    // Signals of a call that is not running change nothing.
    dialog->ok();
    dialog->error();
    // Had ok() been taken as a finished call, the number would now be stored, and error() would
    // have led back to the error state.
    EXPECT_EQ(dialog->state(), QtUtils::PhoneCallGui::State::Entering);
    EXPECT_FALSE(QSettings().contains(numbers_key));
}

TEST_F(PhoneDialog, SingleUseDialogComesToTheFront)
{
    QtUtils::phoneCallGui("Test", QIcon(), "", "1", 5, true);
    ASSERT_EQ(openDialogs().size(), 1);
    QtUtils::PhoneCallGui* first = openDialogs().first();
    // Minimized so that the second request has something to undo; the same dialog must come back
    // instead of a new one for "2".
    first->showMinimized();
    QtUtils::phoneCallGui("Test", QIcon(), "", "2", 5, true);
    ASSERT_EQ(openDialogs().size(), 1);
    EXPECT_EQ(openDialogs().first(), first);
    EXPECT_FALSE(first->isMinimized());

    // Without the single-use flag a further dialog opens beside the first, and TearDown deletes
    // both.
    QtUtils::phoneCallGui("Test", QIcon(), "", "3", 5, false);
    EXPECT_EQ(openDialogs().size(), 2);
}

TEST_F(PhoneDialog, ClosingDeletesItAndKeepsItsGeometry)
{
    // The guarded pointer turns null when the dialog is destroyed, so its deletion can be observed
    // without touching freed memory.
    QPointer<QtUtils::PhoneCallGui> dialog = new QtUtils::PhoneCallGui("Test", QIcon(), "", "1", 5);
    dialog->resize(420, 130);
    dialog->close();
    // Closing does not have to destroy the dialog on the spot, so the event loop is run until it
    // is gone.
    ASSERT_TRUE(qt_test::waitUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(QSettings().contains("QtUtils::PhoneCallGui#geometry"));
    auto* again = new QtUtils::PhoneCallGui("Test", QIcon(), "", "1", 5);
    // The size comes from the saved geometry during construction, before the event loop runs
    // again.
    EXPECT_EQ(again->size(), QSize(420, 130));
    delete again;
}

}  // namespace
