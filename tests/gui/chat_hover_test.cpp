// The hover actions over a text view of chat lines: where the button goes,
// when it hides (the cursor position comes from the test), the candidate
// frozen when the menu opens, and the submenus of the connection's
// categories and keywords, built when the menu opens.
#include "gui_fixture.h"

#include "app/tovani_canned_editor.h"
#include "app/tovani_chat_hover.h"
#include "app/tovani_chat_line.h"

#include "widgets/qtutils_text_rects.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#include <memory>

namespace {

using KvoTovani::ChatHover;
using KvoTovani::ChatLine;

// Each case gets a shown text view with three chat lines and a hover over it. The second line is
// two paragraphs, so the lines end in blocks 0, 2 and 3, and these are the numbers the cases pass
// to hoverBlock.
class Hover : public gui_test::GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        seam = &addConnection();
        view = std::make_unique<QTextEdit>();
        view->resize(400, 300);
        new ChatLine(QDateTime::currentDateTime(), QStringLiteral("first <--!CNS!-->one<--!CNE!-->"), view.get());
        new ChatLine(QDateTime::currentDateTime(),
                     QStringLiteral("<p>upper</p><p>second <--!CNS!-->two<--!CNE!--></p>"), view.get());
        new ChatLine(QDateTime::currentDateTime(), QStringLiteral("no candidate"), view.get());
        view->show();
        hover = new ChatHover(view.get(), seam->id);
        // The hover asks this function instead of the platform for the cursor, so a case places
        // the cursor by setting the member. The count shows a case that the hover has really
        // looked.
        hover->setCursorSource([this] {
            ++cursorReads;
            return cursor;
        });
        gui_test::settle();
    }

    void TearDown() override
    {
        // Editors are top level windows of their own, so deleting the view would not take them
        // along. deleteLater leaves the widgets alive while the loop still walks over them.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<KvoTovani::CannedEdit*>(top))
                top->deleteLater();
        }
        // The view goes before the base class tears down, and takes the hover's button and menu
        // with it. A case that has already reset it makes this a no-op.
        view.reset();
        GuiTest::TearDown();
    }

    QTextBlock block(int number) const { return view->document()->findBlockByNumber(number); }

    // The last visual line of the block, in viewport coordinates.
    QRect lineRect(int number) const
    {
        // Both cursors start at the block's beginning and the second runs to its end, so the
        // rectangles cover the whole block. The last one is its last visual line; with no
        // rectangles, value(-1) gives a null QRect instead of failing.
        QTextCursor start(block(number));
        QTextCursor end(block(number));
        end.movePosition(QTextCursor::EndOfBlock);
        QList<QRect> rects;
        QtUtils::getTextRects(view.get(), start, end, rects);
        return rects.value(rects.size() - 1);
    }

    // Sends the event straight to the viewport, which is where a text view receives its mouse
    // events. A move names no button of its own, as Qt does it; a button held during the move goes
    // into `buttons`.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::NoButton)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }

    void hoverBlock(int number) { mouse(QEvent::MouseMove, lineRect(number).center()); }

    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }

    QToolButton* button() const { return hover->button(); }

    // The text of the one open editor, or "?" while none is open.
    static QString editorText()
    {
        // Reads the fields of the first visible editor as text|category|keyword, for example
        // "two|sales:intro|", and closes it. The three named line edits must exist, as they are
        // used unchecked.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* editor = qobject_cast<KvoTovani::CannedEdit*>(top)) {
                // An editor closed by an earlier call can still be among the top level widgets, so
                // being visible is what marks the open one.
                if (!editor->isVisible())
                    continue;
                const QString text = editor->findChild<QLineEdit*>(QStringLiteral("text"))->text();
                const QString category = editor->findChild<QLineEdit*>(QStringLiteral("category"))->text();
                const QString keyword = editor->findChild<QLineEdit*>(QStringLiteral("keyword"))->text();
                // Closed after its fields were copied, so that the next call cannot read this
                // editor again.
                editor->close();
                return text + QLatin1Char('|') + category + QLatin1Char('|') + keyword;
            }
        }
        return QStringLiteral("?");
    }

    connections_test::SeamConnection* seam = nullptr;
    std::unique_ptr<QTextEdit> view;
    ChatHover* hover = nullptr;
    // Far outside the view, so a tick of the hover's timer does not find the cursor on the button
    // unless a case puts it there.
    QPoint cursor{-1000, -1000};
    int cursorReads = 0;
};

TEST_F(Hover, TheButtonSitsBesideTheLastVisualLineOfTheLine)
{
    EXPECT_EQ(button()->text(), QStringLiteral("Actions"));
    EXPECT_TRUE(button()->font().underline());
    EXPECT_EQ(button()->palette().color(button()->foregroundRole()), QColor(255, 0, 0));
    EXPECT_FALSE(button()->isVisible());
    // Blocks 0, 2 and 3 each end a chat line; block 1 is only the upper paragraph of the second
    // one.
    for (int number : {0, 2, 3}) {
        hoverBlock(number);
        const QRect rect = lineRect(number);
        // Moves within 50 ms of the last are shown together at its end.
        ASSERT_TRUE(gui_test::waitFor([&] { return button()->isVisible() && button()->x() == rect.right() + 9; }))
            << number << ": " << button()->x() << " for a line ending at " << rect.right();
        // Both halves are integer divisions: a line at top 40 with height 17 and a button 20 high
        // give 40 + 8 - 10 = 38.
        EXPECT_EQ(button()->y(), rect.top() + rect.height() / 2 - button()->height() / 2) << number;
        EXPECT_EQ(button()->size(), button()->sizeHint());
    }
    // A move with a mouse button held (a selection) leaves it where it is.
    const QPoint before = button()->pos();
    // The button stands beside block 3 by now, so a move over block 0 would shift it if held
    // buttons were ignored.
    mouse(QEvent::MouseMove, lineRect(0).center(), Qt::LeftButton);
    gui_test::settle();
    EXPECT_EQ(button()->pos(), before);
}

TEST_F(Hover, HidesATickAfterLeavingUnlessTheCursorIsOnIt)
{
    hoverBlock(0);
    ASSERT_TRUE(gui_test::waitFor([&] { return button()->isVisible(); }));
    // On the button: the timer's tick finds it there and waits.
    cursor = button()->mapToGlobal(button()->rect().center());
    leave();
    // Waiting for a read of the cursor proves that the timer has ticked. Without it the button
    // would still be visible simply because no time had passed.
    ASSERT_TRUE(gui_test::waitFor([&] { return cursorReads > 0; }));
    EXPECT_TRUE(button()->isVisible());
    // Elsewhere: the next tick hides it.
    cursor = QPoint(-1000, -1000);
    ASSERT_TRUE(gui_test::waitFor([&] { return !button()->isVisible(); }));

    // A press in the view hides it too.
    hoverBlock(0);
    ASSERT_TRUE(gui_test::waitFor([&] { return button()->isVisible(); }));
    mouse(QEvent::MouseButtonPress, lineRect(0).center(), Qt::LeftButton);
    ASSERT_TRUE(gui_test::waitFor([&] { return !button()->isVisible(); }));
}

TEST_F(Hover, EntriesOpenTheEditorWithTheCandidateFrozenAtTheMenu)
{
    seam->state->canned.insert(QStringLiteral("r1"),
                               {{QStringLiteral("text"), QStringLiteral("x")},
                                {QStringLiteral("category"), QStringLiteral("sales:intro")},
                                {QStringLiteral("keyword"), QStringLiteral("a&b;price")}});
    // The case writes into the state directly, so it also has to announce the change itself.
    emit KvoTovani::connections()->m_canned_changed.signal({});
    gui_test::settle();
    QMenu* menu = hover->menu();

    hoverBlock(2);
    ASSERT_TRUE(gui_test::waitFor([&] { return button()->isVisible(); }));
    button()->click();
    ASSERT_TRUE(gui_test::waitFor([&] { return menu->isVisible(); }));
    ASSERT_EQ(gui_test::entries(menu),
              (QStringList{"&Create canned response", "Create canned response in &category...",
                           "Create canned response with &keyword..."}));
    QMenu* categories = menu->actions().at(1)->menu();
    QMenu* keywords = menu->actions().at(2)->menu();
    // A category offers each level of its path: "sales:intro" gives "sales" and "sales:intro".
    EXPECT_EQ(gui_test::entries(categories), (QStringList{"sales", "sales:intro"}));
    // The keyword "a&b;price" is offered whole and as its two parts. The ampersand is doubled
    // because a single one in a menu text would mark the shortcut letter.
    EXPECT_EQ(gui_test::entries(keywords), (QStringList{"a&&b", "a&&b;price", "price"}));
    menu->hide();
    // Hovering another line after the menu opened changes nothing.
    hoverBlock(0);
    gui_test::settle();
    menu->actions().at(0)->trigger();
    EXPECT_EQ(editorText(), QStringLiteral("two||"));
    categories->actions().at(1)->trigger();
    EXPECT_EQ(editorText(), QStringLiteral("two|sales:intro|"));
    // The entry reads "a&&b" but the editor must get "a&b", so the doubling stays in the menu's
    // text and out of the value.
    keywords->actions().at(0)->trigger();
    EXPECT_EQ(editorText(), QStringLiteral("two||a&b"));

    // A line without markers offers an empty text.
    hoverBlock(3);
    // Nothing waits for the button to move here: the click follows the hover directly, and the
    // candidate must already be that of block 3.
    button()->click();
    menu->hide();
    menu->actions().at(0)->trigger();
    EXPECT_EQ(editorText(), QStringLiteral("||"));

    // The submenus follow the responses and stay when emptied.
    seam->state->canned.clear();
    emit KvoTovani::connections()->m_canned_changed.signal({});
    gui_test::settle();
    button()->click();
    ASSERT_TRUE(gui_test::waitFor([&] { return menu->isVisible(); }));
    menu->hide();
    EXPECT_EQ(gui_test::entries(menu),
              (QStringList{"&Create canned response", "Create canned response in &category...",
                           "Create canned response with &keyword..."}));
    // The submenu pointers were taken at the first opening and are still used here, so the
    // submenus must be emptied in place and not replaced.
    EXPECT_EQ(gui_test::entries(categories), QStringList());
    EXPECT_EQ(gui_test::entries(keywords), QStringList());
}

// A change of the responses builds no entry while the menu is closed, in
// every chat pane's hover; the menu builds the entries of the moment it opens.
TEST_F(Hover, EntriesAreBuiltWhenTheMenuOpensNotAtEveryChange)
{
    // Replaces all responses by `count` new ones, each with a category and a keyword of its own,
    // and announces the change. So respond(50) calls for 50 entries in each submenu.
    const auto respond = [&](int count) {
        seam->state->canned.clear();
        for (int n = 0; n < count; ++n)
            seam->state->canned.insert(QStringLiteral("r%1").arg(n),
                                       {{QStringLiteral("text"), QStringLiteral("x")},
                                        {QStringLiteral("category"), QStringLiteral("c%1").arg(n)},
                                        {QStringLiteral("keyword"), QStringLiteral("k%1").arg(n)}});
        emit KvoTovani::connections()->m_canned_changed.signal({});
        gui_test::settle();
    };
    QMenu* menu = hover->menu();
    // findChildren searches the whole tree below the menu, so entries that were taken out of a
    // menu but not deleted would still be counted.
    const auto built = [&] { return menu->findChildren<QAction*>().size(); };
    // A failed ASSERT leaves only this lambda, not the case, so the checks after a call still run.
    const auto open = [&] {
        hoverBlock(2);
        ASSERT_TRUE(gui_test::waitFor([&] { return button()->isVisible(); }));
        button()->click();
        ASSERT_TRUE(gui_test::waitFor([&] { return menu->isVisible(); }));
        menu->hide();
    };

    const qsizetype closed = built();
    respond(50);
    EXPECT_EQ(built(), closed);

    open();
    ASSERT_EQ(menu->actions().size(), 3);
    QMenu* keywords = menu->actions().at(2)->menu();
    EXPECT_EQ(gui_test::entries(keywords).size(), 50);
    const qsizetype shown = built();
    // The guarded pointer turns null if the entry is deleted, which shows that a change with the
    // menu closed leaves the old entries alone, outdated as they are.
    QPointer<QAction> first = keywords->actions().at(0);
    respond(49);
    EXPECT_EQ(built(), shown);
    EXPECT_FALSE(first.isNull());

    open();
    EXPECT_EQ(gui_test::entries(menu->actions().at(1)->menu()).size(), 49);
    EXPECT_EQ(gui_test::entries(keywords).size(), 49);
    // One response fewer means one category and one keyword fewer, so two actions less than at the
    // first opening. A larger number would mean that old entries pile up.
    EXPECT_EQ(built(), shown - 2);
}

TEST_F(Hover, AConnectionWithoutCategoriesOffersOnlyTheCreateEntry)
{
    EXPECT_EQ(gui_test::entries(hover->menu()), QStringList{"&Create canned response"});
    // The guarded pointers show that the button and the menu are destroyed with the view, although
    // the case never deletes the hover itself.
    QPointer<QToolButton> gone = button();
    QPointer<QMenu> menu = hover->menu();
    view.reset();
    gui_test::settle();
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(menu.isNull());
}

}  // namespace
