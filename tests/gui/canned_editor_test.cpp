// The canned response editor over a connection on the seam: what Save,
// Delete and Cancel send, the new ids, the completers, and a save after the
// connection lost its model.
#include "gui_fixture.h"

#include "app/tovani_canned_editor.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

using KvoTovani::CannedEdit;

// Fixture with one connection that stores a single response, r1. The tests change seam->state to
// alter what the dialog finds in the model, and compare seam->sent, the words of the commands that
// the dialog sent.
class CannedEditor : public gui_test::GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        seam = &addConnection();
        seam->state->canned.insert(QStringLiteral("r1"),
                                   {{QStringLiteral("text"), QStringLiteral("Our price list")},
                                    {QStringLiteral("category"), QStringLiteral("sales:intro")},
                                    {QStringLiteral("keyword"), QStringLiteral("price;benefit")},
                                    {QStringLiteral("lang"), QStringLiteral("en")}});
        // Drops what the setup may have sent, so that tests can compare the whole list.
        seam->sent->clear();
    }

    void TearDown() override
    {
        // Deleting a dialog deletes its message box, another top-level widget.
        QList<QPointer<CannedEdit>> open;
        // The dialogs are gathered before any is deleted, because the raw pointers from
        // topLevelWidgets could dangle after the first deletion. Other widgets give a null entry,
        // and deleting null does nothing.
        for (QWidget* top : QApplication::topLevelWidgets())
            open << qobject_cast<CannedEdit*>(top);
        for (const QPointer<CannedEdit>& dialog : open)
            delete dialog.data();
        GuiTest::TearDown();
    }

    static QLineEdit* field(QDialog& dialog, const char* name)
    {
        return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    }

    static QPushButton* pushButton(QDialog& dialog, const char* name)
    {
        return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    static void type(QDialog& dialog, const QString& text, const QString& category, const QString& keyword)
    {
        field(dialog, "text")->setText(text);
        field(dialog, "category")->setText(category);
        field(dialog, "keyword")->setText(keyword);
    }

    // The id that the dialog sent its record under.
    QString sentId() const { return seam->sent->size() > 1 ? seam->sent->at(1) : QString(); }

    connections_test::SeamConnection* seam = nullptr;
};

TEST_F(CannedEditor, NewIdsAreThreeNumbersAndDifferBetweenDialogs)
{
    const QRegularExpression form(QStringLiteral("^([0-9]+)_[0-9]+_[0-9]+$"));
    // The time is taken on both sides of the calls, which bounds the first number of each id
    // without knowing the exact second it was made in.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString first = CannedEdit::newId();
    const QString second = CannedEdit::newId();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    for (const QString& id : {first, second}) {
        const QRegularExpressionMatch match = form.match(id);
        ASSERT_TRUE(match.hasMatch()) << id.toStdString();
        EXPECT_GE(match.captured(1).toLongLong(), before);
        EXPECT_LE(match.captured(1).toLongLong(), after);
    }
    // Both ids can carry the same second, so the other two numbers have to make the difference.
    EXPECT_NE(first, second);
}

TEST_F(CannedEditor, CopyOfAResponseSendsOnlyItsThreeFieldsUnderANewId)
{
    // Built from the values of a response, not from its id, so the dialog treats it as new: Delete
    // is off and the save uses another id.
    CannedEdit dialog(seam->id, seam->state->canned.value(QStringLiteral("r1")));
    EXPECT_EQ(field(dialog, "text")->text(), QStringLiteral("Our price list"));
    EXPECT_EQ(field(dialog, "category")->text(), QStringLiteral("sales:intro"));
    EXPECT_EQ(field(dialog, "keyword")->text(), QStringLiteral("price;benefit"));
    EXPECT_FALSE(pushButton(dialog, "remove")->isEnabled());
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(SCREENSHOT_DIR "/gui-canned-editor.png")));

    pushButton(dialog, "okButton")->click();

    // Nine words: the command, the id, three pairs of key and value, and an empty string that ends
    // the record. The stored lang is not among them.
    ASSERT_EQ(seam->sent->size(), 9);
    EXPECT_NE(sentId(), QStringLiteral("r1"));
    EXPECT_EQ(seam->sent->mid(2), (QStringList{"category", "sales:intro", "keyword", "price;benefit", "text",
                                               "Our price list", ""}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(CannedEditor, EditKeepsTheOtherKeysUnderTheOldIdAndSavesEmptyFieldsAsTheyAre)
{
    CannedEdit dialog(seam->id, QStringLiteral("r1"));
    EXPECT_EQ(field(dialog, "keyword")->text(), QStringLiteral("price;benefit"));
    type(dialog, QString(), QStringLiteral(" support "), QString());

    pushButton(dialog, "okButton")->click();

    // The save replaces the three edited keys and keeps lang. The spaces around support are not
    // trimmed. Of the two empty strings at the end, the first is the value of text and the second
    // ends the record.
    EXPECT_EQ(*seam->sent, (QStringList{"!update-canned", "r1", "category", " support ", "keyword", "", "lang", "en",
                                        "text", "", ""}));
}

TEST_F(CannedEditor, EditOfAResponseDeletedMeanwhileSendsTheFieldsUnderTheOldId)
{
    CannedEdit dialog(seam->id, QStringLiteral("r1"));
    // The response goes after the dialog has loaded it. The save then finds no stored keys to
    // keep, so lang is missing from what is sent while the id r1 stays.
    seam->state->canned.clear();
    type(dialog, QStringLiteral("New"), QString(), QStringLiteral("kw"));

    pushButton(dialog, "okButton")->click();

    EXPECT_EQ(*seam->sent,
              (QStringList{"!update-canned", "r1", "category", "", "keyword", "kw", "text", "New", ""}));
}

TEST_F(CannedEditor, DeleteSendsTheRemovalAtOnceAndCancelSendsNothing)
{
    CannedEdit cancelled(seam->id, QStringLiteral("r1"));
    // The change makes sure that Cancel drops edits and is not quiet merely because nothing was
    // altered.
    type(cancelled, QStringLiteral("changed"), QString(), QString());
    pushButton(cancelled, "cancelButton")->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_TRUE(seam->sent->isEmpty());

    CannedEdit deleting(seam->id, QStringLiteral("r1"));
    ASSERT_TRUE(pushButton(deleting, "remove")->isEnabled());
    pushButton(deleting, "remove")->click();
    // Compared with no turn of the event loop in between, so the command has to leave within the
    // click itself.
    EXPECT_EQ(*seam->sent, (QStringList{"!remove-canned", "r1"}));
    // Delete ends the dialog with the same result as Cancel, so a caller cannot tell the two apart
    // by it.
    EXPECT_EQ(deleting.result(), QDialog::Rejected);
}

TEST_F(CannedEditor, SaveWithoutAModelKeepsTheDialogOpenWithAWarningAndSendsNothing)
{
    // Made on the heap, so that a dialog which wrongly closed and deleted itself would show as a
    // null QPointer. TearDown deletes it otherwise.
    auto* opened = new CannedEdit(seam->id, QStringLiteral("r1"));
    QPointer<CannedEdit> dialog(opened);
    dialog->show();
    type(*dialog, QStringLiteral("typed"), QString(), QString());
    KvoTovani::connections()->removeConnection(seam->id);
    gui_test::settle();
    // Cleared after the removal, so that only what the save sends is counted.
    seam->sent->clear();

    pushButton(*dialog, "okButton")->click();
    gui_test::settle();

    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(field(*dialog, "text")->text(), QStringLiteral("typed"));
    EXPECT_TRUE(seam->sent->isEmpty());
    // The click has already returned while the warning is visible, so the box must be shown
    // without blocking the caller.
    auto* warning = dialog->findChild<QMessageBox*>();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->icon(), QMessageBox::Warning);
    EXPECT_TRUE(warning->isVisible());
}

// The object name of a line edit, the prefix typed into it, and the complete list of offers in
// their expected order.
struct CompletionCase {
    const char* field;
    const char* typed;
    QStringList offered;
};

class CannedEditorCompletion : public CannedEditor, public testing::WithParamInterface<CompletionCase> {};

TEST_P(CannedEditorCompletion, OffersStoredCombinationsAndPrefixesInAnyCase)
{
    // Beside r1 this adds a category that begins with sales but is no level below it, and a
    // keyword that differs from benefit only in case.
    seam->state->canned.insert(QStringLiteral("r2"),
                               {{QStringLiteral("text"), QStringLiteral("Salesforce")},
                                {QStringLiteral("category"), QStringLiteral("salesforce")},
                                {QStringLiteral("keyword"), QStringLiteral("Benefit")}});
    CannedEdit dialog(seam->id, QStringLiteral("r1"));
    QCompleter* completer = field(dialog, GetParam().field)->completer();
    ASSERT_NE(completer, nullptr);
    completer->setCompletionPrefix(QString::fromUtf8(GetParam().typed));
    QStringList offered;
    // setCurrentRow returns false past the last match, which ends the loop; with no match the list
    // stays empty.
    for (int row = 0; completer->setCurrentRow(row); ++row)
        offered << completer->currentCompletion();
    EXPECT_EQ(offered, GetParam().offered);
}

// A stored list is offered in parts and whole: price;benefit gives price, benefit and
// price;benefit. A category is offered by its leading levels, so sales:intro gives sales and
// sales:intro, and the prefix intro finds nothing. Matching ignores case, but Benefit and benefit
// remain two offers.
INSTANTIATE_TEST_SUITE_P(
    Fields, CannedEditorCompletion,
    testing::Values(CompletionCase{"keyword", "PRICE", {"price", "price;benefit"}},
                    CompletionCase{"keyword", "bEn", {"Benefit", "benefit"}},
                    CompletionCase{"category", "SALES", {"sales", "sales:intro", "salesforce"}},
                    CompletionCase{"category", "sales:", {"sales:intro"}},
                    CompletionCase{"category", "intro", {}}));

TEST_F(CannedEditor, OpenersShowAModalDialogFilledFromTheirArguments)
{
    // The first opener makes a new response, so its Delete is off; the second loads r1 and has it
    // on.
    KvoTovani::cannedCreateWithKeyword(seam->id, QStringLiteral("Hi"), QStringLiteral("sales"), QStringLiteral("kw"));
    KvoTovani::cannedEdit(seam->id, QStringLiteral("r1"));
    QList<CannedEdit*> open;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<CannedEdit*>(top))
            open << dialog;
    }
    ASSERT_EQ(open.size(), 2);
    QStringList texts;
    for (CannedEdit* dialog : open) {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Canned response properties"));
        texts << field(*dialog, "text")->text() + "|" + field(*dialog, "category")->text() + "|" +
                field(*dialog, "keyword")->text() + "|" +
                (pushButton(*dialog, "remove")->isEnabled() ? "delete" : "no delete");
    }
    // The order of topLevelWidgets is unspecified, so the descriptions are sorted before they are
    // compared.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"Hi|sales|kw|no delete", "Our price list|sales:intro|price;benefit|delete"}));
    QPointer<CannedEdit> closing(open.first());
    // A dialog from the openers has to delete itself when closed; the other one is left for
    // TearDown.
    closing->close();
    gui_test::settle();
    EXPECT_TRUE(closing.isNull());
}

}  // namespace
