// The canned responses panel in the main window over connections on the
// seam: its pages per connection, the layout of a search's results, the
// buttons' searches, menus and commands, and its rebuilds.
#include "gui_fixture.h"
#include "peer_login.h"

#include "connections/live.h"

#include "app/tovani_canned_buttons.h"
#include "app/tovani_canned_editor.h"
#include "app/tovani_canned_panel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace gui_test {
namespace {

using KvoTovani::CannedSwitcher;
using KvoTovani::CannedTextView;
using KvoTovani::CannedWidget;
using KvoTovani::CategoryButton;
using KvoTovani::TextButton;

// One line per item of a layout: spaces by size, stretches, buttons by kind
// and text, labels with a "*" when bold, nested layouts in parentheses.
QString describe(QLayout* layout);

// A layout item is a spacer, a nested layout or a widget, so these are asked for in turn. A widget
// of an unknown kind becomes "?", which makes it show up in a comparison instead of vanishing.
QString describeItem(QLayoutItem* item)
{
    if (QSpacerItem* spacer = item->spacerItem()) {
        if (spacer->expandingDirections())
            return QStringLiteral("stretch");
        const QSize size = spacer->sizeHint();
        // A fixed gap has its size in the layout's direction, so the larger side is the gap in a
        // row as well as in a column.
        return QStringLiteral("space %1").arg(qMax(size.width(), size.height()));
    }
    if (QLayout* nested = item->layout())
        return QStringLiteral("(") + describe(nested) + QStringLiteral(")");
    QWidget* widget = item->widget();
    if (auto* category = qobject_cast<CategoryButton*>(widget)) {
        // Category and keyword buttons share one class; the type in their search term is what
        // tells them apart.
        const bool keyword = category->term().first == KvoTovani::CannedSearch::Type::Keyword;
        return (keyword ? QStringLiteral("kw:") : QStringLiteral("cat:")) + category->text();
    }
    if (auto* text = qobject_cast<TextButton*>(widget))
        return QStringLiteral("text:") + text->text();
    // The bold colon between two category parts therefore reads "label::*".
    if (auto* label = qobject_cast<QLabel*>(widget))
        return QStringLiteral("label:") + label->text() + (label->font().bold() ? QStringLiteral("*") : QString());
    return QStringLiteral("?");
}

QString describe(QLayout* layout)
{
    QStringList items;
    for (int index = 0; index < layout->count(); ++index)
        items << describeItem(layout->itemAt(index));
    return items.join(QLatin1Char(' '));
}

// The rows the view made, from the top: a header row alone, the response
// rows of one group together in parentheses, and "space N" where a row
// stands N pixels below the one above it; without rows, the visible items
// of the inner widget's layout.
QStringList describe(CannedTextView* view)
{
    // An empty list means that the view has no inner widget yet.
    QStringList items;
    QWidget* inner = view->widget();
    if (!inner)
        return items;
    QList<QWidget*> rows;
    // Looks at direct children only, so that the buttons inside a row are not taken for rows.
    // isVisibleTo leaves out the state of the widgets above, so a page that is not the current one
    // can be described too.
    for (QWidget* child : inner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->layout() && child->isVisibleTo(inner))
            rows << child;
    }
    // This path yields "label:No matches were found." for a search without hits. Hidden widgets
    // are left out, while spacers and nested layouts are listed.
    if (rows.isEmpty()) {
        if (QLayout* column = inner->layout()) {
            for (int index = 0; index < column->count(); ++index) {
                QWidget* widget = column->itemAt(index)->widget();
                if (!widget || widget->isVisibleTo(inner))
                    items << describeItem(column->itemAt(index));
            }
        }
        return items;
    }
    // Children come in the order they were added, which scrolling and rebuilding can mix up, so
    // the position on screen decides.
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    QStringList group;
    const auto endGroup = [&] {
        if (!group.isEmpty())
            items << QStringLiteral("(") + group.join(QLatin1Char(' ')) + QStringLiteral(")");
        group.clear();
    };
    // Starting at the first row's own top keeps the margin above it from being reported as a gap.
    int bottom = rows.first()->y();
    for (QWidget* row : std::as_const(rows)) {
        // A row that ends at 50 followed by one at 59 gives "space 9". A gap also closes the
        // current group, so responses on either side of it are never put together.
        if (row->y() > bottom) {
            endGroup();
            items << QStringLiteral("space %1").arg(row->y() - bottom);
        }
        const QString line = QStringLiteral("(") + describe(row->layout()) + QStringLiteral(")");
        // A row with a response button belongs to the open group; a row without one is a category
        // header, which closes the group and stands alone.
        if (row->findChild<TextButton*>()) {
            group << line;
        } else {
            endGroup();
            items << line;
        }
        bottom = row->y() + row->height();
    }
    // No gap or header follows the last group, so it is closed here.
    endGroup();
    return items;
}

class CannedPanel : public GuiTest {
protected:
    // The four responses cover the uneven cases: an ampersand in the text, no category, no
    // keyword, and stray separators. ":support:" and ";price" are expected to show as support and
    // price.
    connections_test::SeamConnection& addCannedConnection(const QString& server = QStringLiteral("host"))
    {
        auto& seam = addConnection(server);
        setCanned(seam, QStringLiteral("r1"), QStringLiteral("Our price list"), QStringLiteral("sales:intro"),
                  QStringLiteral("price;benefit"));
        setCanned(seam, QStringLiteral("r2"), QStringLiteral("Q&A for you"), QString(), QStringLiteral("faq"));
        setCanned(seam, QStringLiteral("r3"), QStringLiteral("Welcome"), QStringLiteral("sales"), QString());
        setCanned(seam, QStringLiteral("r4"), QStringLiteral("Bye"), QStringLiteral(":support:"),
                  QStringLiteral(";price"));
        return seam;
    }

    // Changes only the stored data, replacing a response with the same id. The panel learns of it
    // when a test emits m_canned_changed or calls rebuild.
    static void setCanned(connections_test::SeamConnection& seam, const QString& id, const QString& text,
                          const QString& category, const QString& keyword)
    {
        seam.state->canned.insert(id,
                                  {{QStringLiteral("text"), text},
                                   {QStringLiteral("category"), category},
                                   {QStringLiteral("keyword"), keyword}});
    }

    // count responses "Response N: our offer on delivery" with ids r00000 up,
    // every fourth without a category, the rest in six categories of two
    // levels, two keywords each.
    static void fillResponses(connections_test::SeamConnection& seam, int count)
    {
        for (int i = 0; i < count; ++i) {
            // Response 5 becomes r00005 in group2:part1 with the keywords key5 and shipping, while
            // response 4 has no category because 4 is divisible by 4.
            setCanned(seam, QStringLiteral("r%1").arg(i, 5, 10, QLatin1Char('0')),
                      QStringLiteral("Response %1: our offer on delivery").arg(i),
                      i % 4 == 0 ? QString() : QStringLiteral("group%1:part%2").arg(i % 3).arg(i % 2),
                      QStringLiteral("key%1;shipping").arg(i % 7));
        }
    }

    // A window whose panel shows `count` responses of seam, its first row made.
    CannedWidget* shownPanel(connections_test::SeamConnection& seam, int count)
    {
        // Filled before the window is made, so the panel finds the responses when it is first
        // built.
        fillResponses(seam, count);
        makeWindow();
        if (!waitFor([&] { return page(seam.id) != nullptr; }))
            return nullptr;
        CannedWidget* panel = page(seam.id);
        // Response 0 has no category, and such responses stand at the top, so its button tells
        // that the first rows are there. The result is null on a timeout, and the callers assert
        // on it.
        return waitFor([&] {
            return buttonShowing<TextButton>(panel, QStringLiteral("Response 0: our offer on delivery")) != nullptr;
        })
            ? panel
            : nullptr;
    }

    // The buttons the view holds now.
    static QList<QPointer<QToolButton>> buttonsOf(CannedTextView* textView)
    {
        // QPointers, so that a button deleted later reads as null and can be counted as gone.
        QList<QPointer<QToolButton>> buttons;
        for (QToolButton* each : textView->findChildren<QToolButton*>())
            buttons << each;
        return buttons;
    }

    CannedSwitcher* switcher() const { return window->findChild<CannedSwitcher*>(); }

    // Null when the connection has no page, which lets tests wait for a page to come or to go.
    CannedWidget* page(int connection) const
    {
        for (CannedWidget* each : window->findChildren<CannedWidget*>()) {
            if (each->connectionId() == connection)
                return each;
        }
        return nullptr;
    }

    CannedWidget* currentPage() const
    {
        return qobject_cast<CannedWidget*>(switcher()->findChild<QStackedWidget*>()->currentWidget());
    }

    static CannedTextView* view(CannedWidget* page) { return page->findChild<CannedTextView*>(); }
    static QLineEdit* searchLine(CannedWidget* page) { return page->findChild<QLineEdit*>(); }

    // Waits until the view shows exactly `expected`.
    static void expectView(CannedWidget* page, const QStringList& expected)
    {
        // The result of the wait is not used, because the comparison after it reports both lists
        // when they differ.
        waitFor([&] { return describe(view(page)) == expected; });
        EXPECT_EQ(describe(view(page)), expected);
    }

    // Finds buttons only in rows that have been made, and returns the first match. The text is
    // compared as the button holds it, so an ampersand has to be given doubled.
    template <class Button>
    static Button* buttonShowing(CannedWidget* page, const QString& text)
    {
        for (Button* each : view(page)->findChildren<Button*>()) {
            if (each->text() == text)
                return each;
        }
        return nullptr;
    }

    // The whole panel for addCannedConnection, without a search. Responses without a category come
    // first and have no header; then each category path has a header with its responses indented
    // by 9 below it, and sales stands before sales:intro. Groups are 9 pixels apart.
    const QStringList everything{
        "((text:Q&&A for you kw:faq stretch))",
        "space 9",
        "(cat:sales stretch)",
        "((space 9 text:Welcome stretch))",
        "space 9",
        "(cat:sales label::* cat:intro stretch)",
        "((space 9 text:Our price list kw:price kw:benefit stretch))",
        "space 9",
        "(cat:support stretch)",
        "((space 9 text:Bye kw:price stretch))",
    };
};

TEST_F(CannedPanel, OneConnectionShowsItsPageAloneAndTwoOfferAChooserThatFollowsTheFocusedChat)
{
    auto& first = addCannedConnection();
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return page(first.id) != nullptr; }));
    auto* chooser = switcher()->findChild<QComboBox*>();
    // isVisibleTo asks whether the chooser itself is hidden, whatever the state of the window
    // around it.
    EXPECT_FALSE(chooser->isVisibleTo(switcher()));
    EXPECT_FALSE(switcher()->findChild<QLabel*>()->isVisibleTo(switcher()));
    expectView(page(first.id), everything);

    auto& second = addConnection(QStringLiteral("other"));
    // The connection was added after the window was made, so the signal tells the panel to look at
    // the connections again.
    KvoTovani::connections()->m_changed.emitSignal();
    ASSERT_TRUE(waitFor([&] { return page(second.id) != nullptr && chooser->count() == 2; }));
    EXPECT_TRUE(chooser->isVisibleTo(switcher()));
    EXPECT_EQ(chooser->itemText(0), QStringLiteral("me@host"));
    EXPECT_EQ(chooser->itemText(1), QStringLiteral("me@other"));
    // A new connection must not take the current page away from the first.
    EXPECT_EQ(currentPage(), page(first.id));
    expectView(page(second.id), {"label:No matches were found."});
    EXPECT_EQ(view(page(second.id))->widget()->layout()->contentsMargins(), QMargins(9, 9, 9, 9));

    // Nobody touches the chooser here; the opened chat alone has to move both the page and the
    // chooser's index.
    openChat(second, QStringLiteral("c2"));
    ASSERT_TRUE(waitFor([&] { return currentPage() == page(second.id); }));
    EXPECT_EQ(chooser->currentIndex(), 1);
}

TEST_F(CannedPanel, AnOfflineConnectionKeepsItsPageDisabledAndARemovedOneLosesIt)
{
    auto& first = addCannedConnection();
    auto& second = addConnection(QStringLiteral("other"));
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return page(first.id) && page(second.id); }));
    EXPECT_TRUE(page(second.id)->isEnabled());

    // The status is set before the signal is emitted, so that the panel finds the new status when
    // it looks.
    KvoTovani::connections()->setStatus(second.id, KvoTovani::ConnectionState::Status::Offline);
    KvoTovani::connections()->m_changed.emitSignal();
    ASSERT_TRUE(waitFor([&] { return !page(second.id)->isEnabled(); }));
    EXPECT_TRUE(page(first.id)->isEnabled());

    // No signal is emitted by hand after this call, so the removal itself has to lead to the
    // page's end.
    KvoTovani::connections()->removeConnection(first.id);
    ASSERT_TRUE(waitFor([&] { return page(first.id) == nullptr; }));
    // The removed page was the current one, so the remaining page takes over, and with one
    // connection left the chooser hides again.
    EXPECT_EQ(currentPage(), page(second.id));
    EXPECT_FALSE(switcher()->findChild<QComboBox*>()->isVisibleTo(switcher()));
}

TEST_F(CannedPanel, CategoryAndKeywordButtonsLookAndSearchForWhatTheyStandFor)
{
    auto& seam = addCannedConnection();
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return page(seam.id) != nullptr; }));
    CannedWidget* panel = page(seam.id);
    expectView(panel, everything);

    CategoryButton* intro = buttonShowing<CategoryButton>(panel, QStringLiteral("intro"));
    ASSERT_NE(intro, nullptr);
    // The look tells the two kinds apart: categories are blue, bold and underlined, keywords green
    // and not bold.
    EXPECT_EQ(intro->palette().color(QPalette::ButtonText), QColor(0, 102, 153));
    EXPECT_TRUE(intro->font().bold());
    EXPECT_TRUE(intro->font().underline());
    CategoryButton* price = buttonShowing<CategoryButton>(panel, QStringLiteral("price"));
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->palette().color(QPalette::ButtonText), QColor(0, 153, 0));
    EXPECT_FALSE(price->font().bold());

    // The button shows only intro but stands for the whole path, so the search names sales:intro.
    // Welcome, which is in sales itself, is not a hit.
    intro->click();
    EXPECT_EQ(searchLine(panel)->text(), QStringLiteral("cat=sales:intro sortby=text"));
    expectView(
        panel,
        {"(cat:sales label::* cat:intro stretch)", "((space 9 text:Our price list kw:price kw:benefit stretch))"});

    // Looked up again, since the search may have replaced the row that held the earlier button.
    // The hits are r1 and r4, whose keyword is stored as ";price".
    buttonShowing<CategoryButton>(panel, QStringLiteral("price"))->click();
    EXPECT_EQ(searchLine(panel)->text(), QStringLiteral("kw=price sortby=text"));
    expectView(panel,
               {"(cat:sales label::* cat:intro stretch)", "((space 9 text:Our price list kw:price kw:benefit stretch))",
                "space 9", "(cat:support stretch)", "((space 9 text:Bye kw:price stretch))"});

    // The button empties the search line and is then disabled, as there is nothing left to clear.
    panel->findChild<QPushButton*>()->click();
    EXPECT_TRUE(searchLine(panel)->text().isEmpty());
    EXPECT_FALSE(panel->findChild<QPushButton*>()->isEnabled());
    expectView(panel, everything);

    // The word price has hits of its own but zzz has none, so a response has to meet both words.
    searchLine(panel)->setText(QStringLiteral("price zzz"));
    expectView(panel, {"label:No matches were found."});
}

TEST_F(CannedPanel, AnAmpersandIsShownAndInsertedAsItIs)
{
    auto& seam = addCannedConnection();
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return page(seam.id) != nullptr; }));
    expectView(page(seam.id), everything);
    // Qt takes a single ampersand in a button's text as the mark of a shortcut, so it is doubled
    // for display, while responseText keeps the stored form.
    auto* button = buttonShowing<TextButton>(page(seam.id), QStringLiteral("Q&&A for you"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->responseText(), QStringLiteral("Q&A for you"));
    EXPECT_EQ(button->id(), QStringLiteral("r2"));
}

TEST_F(CannedPanel, MenusCreateWhereTheButtonStandsAndRemoveIsSentAtOnce)
{
    auto& seam = addCannedConnection();
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return page(seam.id) != nullptr; }));
    CannedWidget* panel = page(seam.id);
    expectView(panel, everything);

    struct MenuCase {
        QString button;
        int which;  // the nth button showing that text
        QString entry;
    };
    // The category offered comes from where the button stands, not from its own term. The keyword
    // price appears twice, first under sales:intro and then under support, and faq stands in a
    // response without a category, so its entry names none.
    const MenuCase menus[] = {
        {"intro", 0, "&Create new response in category sales:intro"},
        {"price", 0, "&Create new response in category sales:intro with keyword price"},
        {"price", 1, "&Create new response in category support with keyword price"},
        {"faq", 0, "&Create new response with keyword faq"},
    };
    for (const MenuCase& each : menus) {
        QList<CategoryButton*> found;
        for (CategoryButton* button : view(panel)->findChildren<CategoryButton*>()) {
            if (button->text() == each.button)
                found << button;
        }
        // Guards the access by index below: with which at 1, two buttons have to be found.
        ASSERT_GT(found.size(), each.which) << each.button.toStdString();
        CategoryButton* button = found.at(each.which);
        // The call returns while the menu is open, so its entries can be read here, and it is
        // hidden before the next case.
        button->menu(QPoint(1, 1));
        auto* menu = button->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(entries(menu), QStringList{each.entry});
        menu->hide();
    }

    auto* welcome = buttonShowing<TextButton>(panel, QStringLiteral("Welcome"));
    welcome->menu(QPoint(1, 1));
    auto* menu = welcome->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu), (QStringList{"&Copy response", "&Edit response", "&Remove response"}));
    // Cleared so that the comparison sees nothing but the words sent by the menu entry.
    seam.sent->clear();
    menu->actions().at(2)->trigger();
    EXPECT_EQ(*seam.sent, (QStringList{"!remove-canned", "r3"}));
    menu->hide();
    settle();
    // The panel waits for the server's change.
    expectView(panel, everything);
    // The stored data changes before the signal, because the panel reads it in answer to the
    // signal.
    seam.state->canned.remove(QStringLiteral("r3"));
    KvoTovani::connections()->m_canned_changed.emitSignal();
    // Welcome was the only response directly in sales, so that header goes with it, while the
    // group of sales:intro stays.
    expectView(panel,
               {"((text:Q&&A for you kw:faq stretch))", "space 9", "(cat:sales label::* cat:intro stretch)",
                "((space 9 text:Our price list kw:price kw:benefit stretch))", "space 9", "(cat:support stretch)",
                "((space 9 text:Bye kw:price stretch))"});

    // benefit is a keyword button under sales:intro, so the editor has to open with the category
    // from its place and the keyword from its own term.
    buttonShowing<CategoryButton>(panel, QStringLiteral("benefit"))->create();
    QPointer<KvoTovani::CannedEdit> editor;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<KvoTovani::CannedEdit*>(top))
            editor = dialog;
    }
    ASSERT_FALSE(editor.isNull());
    EXPECT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("category"))->text(), QStringLiteral("sales:intro"));
    EXPECT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("keyword"))->text(), QStringLiteral("benefit"));
    // The editor is still open, and left alone it could be found among the top-level widgets by a
    // later search.
    delete editor.data();
}

TEST_F(CannedPanel, ARebuildTakesAChangedResponsesButtonsOutAndDeletesThemFromTheEventLoop)
{
    auto& seam = addCannedConnection();
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return page(seam.id) != nullptr; }));
    CannedTextView* textView = view(page(seam.id));
    expectView(page(seam.id), everything);
    // One button for each outcome: Bye belongs to a response whose text changes, faq to one that
    // gains a keyword, and Welcome to one that stays as it is.
    QPointer<TextButton> button(buttonShowing<TextButton>(page(seam.id), QStringLiteral("Bye")));
    QPointer<CategoryButton> keyword(buttonShowing<CategoryButton>(page(seam.id), QStringLiteral("faq")));
    QPointer<TextButton> unchanged(buttonShowing<TextButton>(page(seam.id), QStringLiteral("Welcome")));
    setCanned(seam, QStringLiteral("r4"), QStringLiteral("Bye now"), QStringLiteral(":support:"),
              QStringLiteral(";price"));
    setCanned(seam, QStringLiteral("r2"), QStringLiteral("Q&A for you"), QString(), QStringLiteral("faq;help"));

    // Called directly, so that the checks below run before the event loop gets a turn.
    textView->rebuild();

    // The replaced buttons have left the view but still exist, so a button is not destroyed within
    // a call that came from it. The faq button goes too, although its own text is the same,
    // because its response changed.
    ASSERT_FALSE(button.isNull());
    ASSERT_FALSE(keyword.isNull());
    EXPECT_FALSE(textView->isAncestorOf(button));
    EXPECT_FALSE(textView->isAncestorOf(keyword));
    EXPECT_TRUE(textView->isAncestorOf(unchanged));
    // The event loop carries out the pending deletions; the button of the unchanged response has
    // to survive them.
    settle();
    EXPECT_TRUE(button.isNull());
    EXPECT_TRUE(keyword.isNull());
    EXPECT_FALSE(unchanged.isNull());
    expectView(page(seam.id),
               {"((text:Q&&A for you kw:faq kw:help stretch))", "space 9", "(cat:sales stretch)",
                "((space 9 text:Welcome stretch))", "space 9", "(cat:sales label::* cat:intro stretch)",
                "((space 9 text:Our price list kw:price kw:benefit stretch))", "space 9", "(cat:support stretch)",
                "((space 9 text:Bye now kw:price stretch))"});
}

TEST_F(CannedPanel, ListsTheChatPeersResponsesAndChangesOnlyWhenThePeerReportsAChange)
{
    const PeerLogin login({"--demo"});
    const auto& peer = login.peer;
    const int id = login.id;
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return page(id) != nullptr; }));
    CannedWidget* panel = page(id);

    // Each list is a category with its header, its response and the gap below, so expected views
    // can be put together by adding lists. The orders come last and therefore end without a gap.
    const QStringList closing{"(cat:Closing stretch)",
                              "((space 9 text:Thank you for contacting us. Have a nice day! kw:bye kw:thanks stretch))",
                              "space 9"};
    const QStringList greetings{"(cat:Greetings stretch)",
                                "((space 9 text:Hello, how can I help you today? kw:hello kw:hi stretch))", "space 9"};
    const QStringList changedGreetings{"(cat:Greetings stretch)", "((space 9 text:Hi there kw:hello kw:hi stretch))",
                                       "space 9"};
    const QStringList orders{
        "(cat:Orders stretch)",
        "((space 9 text:Let me look up your order, one moment please. kw:order kw:wait stretch))", "space 9",
        "(cat:Orders label::* cat:Shipping stretch)",
        "((space 9 text:Parcels usually arrive within two to three working days. kw:delivery kw:parcel stretch))"};
    expectView(panel, closing + greetings + orders);
    ASSERT_FALSE(HasFailure()) << peer->output_so_far();

    auto* hello = buttonShowing<TextButton>(panel, QStringLiteral("Hello, how can I help you today?"));
    hello->menu(QPoint(1, 1));
    // Entry 1 of a response's menu is Edit and entry 2 is Remove.
    hello->findChild<QMenu*>()->actions().at(1)->trigger();
    QPointer<KvoTovani::CannedEdit> editor;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<KvoTovani::CannedEdit*>(top))
            editor = dialog;
    }
    ASSERT_FALSE(editor.isNull());
    editor->findChild<QLineEdit*>(QStringLiteral("text"))->setText(QStringLiteral("Hi there"));
    editor->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    const std::string update =
        connections_test::peerLine(*peer, "chat-command", {"command=!update-canned", "arg1=k1 "});
    // The words after the id are keys and values by turns, so arg3, arg5 and arg7 are the values
    // of category, keyword and text. A space inside a value is printed as %20.
    EXPECT_NE(update.find("arg3=Greetings arg4=keyword arg5=hello;hi arg6=text arg7=Hi%20there"), std::string::npos)
        << update;
    // Waiting for the expected view would succeed at once, since it is already there. Letting the
    // events run first gives a change made too early the chance to show.
    settle();
    EXPECT_EQ(describe(view(panel)), closing + greetings + orders);

    // The peer now reports k1 with its new text and ends the record with an empty string; this
    // report, not the save, is what changes the panel.
    peer->write_input("chat-wait tom\nlines !canned-data k1 category Greetings keyword hello;hi text Hi%20there "
                      "\"\"\n");
    expectView(panel, closing + changedGreetings + orders);

    auto* thanks = buttonShowing<TextButton>(panel, QStringLiteral("Thank you for contacting us. Have a nice day!"));
    thanks->menu(QPoint(1, 1));
    thanks->findChild<QMenu*>()->actions().at(2)->trigger();
    EXPECT_FALSE(connections_test::peerLine(*peer, "chat-command", {"command=!remove-canned", "arg1=k4"}).empty())
        << peer->output_so_far();
    // As after the edit, the sent command alone must not change the view.
    settle();
    EXPECT_EQ(describe(view(panel)), closing + changedGreetings + orders);

    // A record with an id and no keys takes the response away, and its category header goes with
    // it.
    peer->write_input("lines !canned-data k4 \"\"\n");
    expectView(panel, changedGreetings + orders);
}

TEST_F(CannedPanel, ScreenshotOfThePanel)
{
    auto& seam = addCannedConnection();
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return page(seam.id) != nullptr; }));
    expectView(page(seam.id), everything);
    QWidget* dock = switcher()->parentWidget();
    // A fixed size makes the picture independent of the layout of the main window.
    dock->resize(360, 320);
    settle();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const QString path = QStringLiteral(SCREENSHOT_DIR "/gui-canned-panel.png");
    EXPECT_TRUE(dock->grab().save(path)) << path.toStdString();
}

TEST_F(CannedPanel, AmongThousandsOfResponsesOnlyTheRowsInReachAreMadeAndScrollingMakesTheRest)
{
    auto& seam = addConnection();
    CannedWidget* panel = shownPanel(seam, 2000);
    ASSERT_NE(panel, nullptr);
    CannedTextView* textView = view(panel);
    QPointer<TextButton> first(buttonShowing<TextButton>(panel, QStringLiteral("Response 0: our offer on delivery")));
    // The view and a view's height either side of it.
    const int rowsInReach = 3 * textView->viewport()->height() / first->height() + 2;
    // With a viewport of 400 pixels and rows of 25, for example, the bound is 3 * 400 / 25 + 2 =
    // 50 buttons for the 2000 responses.
    EXPECT_LE(textView->findChildren<TextButton*>().size(), rowsInReach);
    // Every line has its place in the inner widget.
    EXPECT_GE(textView->widget()->height(), 2000 * first->height());

    // The checks that follow do not run the event loop first, so moving the bar has to make the
    // new rows and take out the old ones at once.
    textView->verticalScrollBar()->setValue(textView->verticalScrollBar()->maximum());
    EXPECT_FALSE(textView->isAncestorOf(first));
    EXPECT_LE(textView->findChildren<TextButton*>().size(), rowsInReach);
    // Finds the lower edge of the lowest row made. QRect::bottom is one less than top plus height,
    // hence the + 1.
    int bottom = 0;
    for (TextButton* each : textView->findChildren<TextButton*>())
        bottom = qMax(bottom, each->parentWidget()->geometry().bottom() + 1);
    // Just 3 pixels of the inner widget are left below that row, so no further line can follow it.
    EXPECT_EQ(bottom + 3, textView->widget()->height()) << "the last line is made";
    settle();
    EXPECT_TRUE(first.isNull());
}

TEST_F(CannedPanel, ANewSearchShowsItsFirstHitsFromTheTopAndAChangedResponseKeepsTheView)
{
    auto& seam = addConnection();
    CannedWidget* panel = shownPanel(seam, 2000);
    ASSERT_NE(panel, nullptr);
    CannedTextView* textView = view(panel);
    QScrollBar* bar = textView->verticalScrollBar();
    // In the middle, the top row cut by the view's edge.
    const int middle = bar->maximum() / 2 + 7;
    bar->setValue(middle);
    // r00001 keeps the category and keywords that fillResponses gave it, so it stays in its group
    // and only its text differs. The rebuild has no reason to move the view.
    setCanned(seam, QStringLiteral("r00001"), QStringLiteral("Response 1: changed"), QStringLiteral("group1:part1"),
              QStringLiteral("key1;shipping"));
    textView->rebuild();
    EXPECT_EQ(bar->value(), middle);

    // Every seventh response holds the keyword; the made rows answer the
    // search once it has run.
    searchLine(panel)->setText(QStringLiteral("kw=key3"));
    // The digits of the id are the response's number: r00010 gives 10, and 10 % 7 is 3, so it
    // holds key3. The empty list is ruled out first, because all_of is true for no elements.
    const auto answered = [&] {
        const QList<TextButton*> made = textView->findChildren<TextButton*>();
        return !made.isEmpty() && std::all_of(made.cbegin(), made.cend(), [](const TextButton* each) {
            return each->id().mid(1).toInt() % 7 == 3;
        });
    };
    ASSERT_TRUE(waitFor(answered));
    // Unlike the rebuild above, a new search must not keep the old scroll position.
    EXPECT_EQ(bar->value(), 0);
    // Starts at the full height, which lies below the top of any row, so the loop ends with the
    // topmost one; without a visible row the comparison fails.
    int top = textView->widget()->height();
    for (QWidget* row : textView->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (row->layout() && row->isVisibleTo(textView->widget()))
            top = std::min(top, row->y());
    }
    EXPECT_EQ(top, textView->widget()->layout()->contentsMargins().top()) << "the first hit's row is made at the top";
}

TEST_F(CannedPanel, OneChangedResponseAmongThousandsMakesOnlyItsOwnRow)
{
    auto& seam = addConnection();
    CannedWidget* panel = shownPanel(seam, 3000);
    ASSERT_NE(panel, nullptr);
    CannedTextView* textView = view(panel);
    const QList<QPointer<QToolButton>> before = buttonsOf(textView);

    struct ChangeCase {
        const char* what;
        QString id;
        QString text;
        QString category;
        qsizetype made;  // buttons: the response and its two keywords, or none out of view
    };
    // r00000 is at the top and in view, so its row is made anew with three buttons. r02999 has a
    // category and lies far below the view, so its change must make none.
    const ChangeCase changes[] = {
        {"a response in view", QStringLiteral("r00000"), QStringLiteral("Response 0: our offer, changed"), QString(),
         3},
        {"a response out of view", QStringLiteral("r02999"), QStringLiteral("Response 2999: changed"),
         QStringLiteral("group2:part1"), 0},
    };
    for (const ChangeCase& change : changes) {
        // Taken again for each change, so that the buttons made for the first are not counted for
        // the second.
        const QList<QPointer<QToolButton>> was = buttonsOf(textView);
        setCanned(seam, change.id, change.text, change.category, QStringLiteral("key0;shipping"));
        textView->rebuild();
        const QList<QPointer<QToolButton>> now = buttonsOf(textView);
        qsizetype made = 0;
        // Replaced buttons live until the event loop runs, so a new button cannot share the
        // address of an old one and be missed.
        for (const QPointer<QToolButton>& each : now)
            made += was.contains(each) ? 0 : 1;
        EXPECT_EQ(made, change.made) << change.what;
        // As many buttons come in as go out: three for three in the first case, none in the
        // second.
        EXPECT_EQ(now.size(), was.size()) << change.what;
    }
    EXPECT_NE(buttonShowing<TextButton>(panel, QStringLiteral("Response 0: our offer, changed")), nullptr);
    settle();
    qsizetype kept = 0;
    for (const QPointer<QToolButton>& each : before)
        kept += each.isNull() ? 0 : 1;
    // Of the buttons there at the start, only the three of r00000 are gone after both rebuilds and
    // the pending deletions.
    EXPECT_EQ(kept, before.size() - 3);
}

TEST_F(CannedPanel, AHiddenPageMakesNoRowsUntilItIsShown)
{
    auto& small = addCannedConnection();
    auto& large = addConnection(QStringLiteral("other"));
    fillResponses(large, 2000);
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return page(small.id) && page(large.id); }));
    expectView(page(small.id), everything);
    // Changed while its page is hidden, so the later check also shows that the page is built from
    // the current data and not from the state at the start.
    setCanned(large, QStringLiteral("r00000"), QStringLiteral("Changed while hidden"), QString(), QString());
    KvoTovani::connections()->m_canned_changed.emitSignal();
    settle();
    EXPECT_TRUE(view(page(large.id))->findChildren<QToolButton*>().isEmpty());

    // Index 1 is the second connection; making its page current is what has to bring its rows
    // about.
    switcher()->findChild<QComboBox*>()->setCurrentIndex(1);
    ASSERT_TRUE(waitFor(
        [&] { return buttonShowing<TextButton>(page(large.id), QStringLiteral("Changed while hidden")) != nullptr; }));
}

// Counts the widgets made inside a widget, from each ChildAdded event the
// application delivers, so that a row made and dropped again still counts.
class MadeWidgets : public QObject {
public:
    // A filter on the application object sees the events of the objects in its thread, so widgets
    // added at any depth are noticed without a filter on each of them.
    explicit MadeWidgets(QWidget* within) : m_within(within) { qApp->installEventFilter(this); }
    ~MadeWidgets() override { qApp->removeEventFilter(this); }

    int rows() const { return m_rows; }
    int all() const { return m_all; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Each path returns false, so the events go on to their receivers and counting does not
        // alter what happens.
        if (event->type() != QEvent::ChildAdded || !watched->isWidgetType())
            return false;
        auto* parent = static_cast<QWidget*>(watched);
        // A child can still be under construction when ChildAdded arrives, so it is asked only
        // whether it is a widget and not which class it has.
        if (!static_cast<QChildEvent*>(event)->child()->isWidgetType() || !m_within ||
            !(parent == m_within || m_within->isAncestorOf(parent)))
            return false;
        ++m_all;
        // Direct children of the watched widget count as rows; buttons and labels inside a row
        // count only in the total.
        if (parent == m_within)
            ++m_rows;
        return false;
    }

private:
    // Reads as null once the widget is destroyed, after which nothing more is counted.
    QPointer<QWidget> m_within;
    int m_rows = 0;
    int m_all = 0;
};

TEST_F(CannedPanel, TenThousandResponsesArrivingMakeTheRowsInReachOnShownPageAndNoneOnAHiddenOne)
{
    auto& shown = addCannedConnection();
    auto& hidden = addConnection(QStringLiteral("other"));
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return page(shown.id) && page(hidden.id); }));
    expectView(page(shown.id), everything);
    ASSERT_EQ(currentPage(), page(shown.id));
    CannedTextView* shownView = view(page(shown.id));
    CannedTextView* hiddenView = view(page(hidden.id));
    // Measured on a row already shown, so that the bound below fits the font and style in use.
    const int rowHeight = buttonShowing<TextButton>(page(shown.id), QStringLiteral("Welcome"))->height();
    // The view and a view's height either side of it, in rows, and a row
    // at each end cut by the edges.
    const int rowsInReach = 3 * shownView->viewport()->height() / rowHeight + 2;
    // A row holds a response and two keywords, or at most two category
    // parts and their separator.
    const int widgetsPerRow = 3;

    // The counters start after the first four responses are on screen, so the widgets of that
    // first build are not included.
    MadeWidgets madeShown(shownView->widget());
    MadeWidgets madeHidden(hiddenView->widget());
    // The ids r00000 and up differ from r1 to r4, so the four earlier responses stay and the 10000
    // are added to them.
    fillResponses(shown, 10000);
    fillResponses(hidden, 2000);
    // A single signal covers the changes of both connections.
    KvoTovani::connections()->m_canned_changed.emitSignal();
    ASSERT_TRUE(waitFor([&] {
        return buttonShowing<TextButton>(page(shown.id), QStringLiteral("Response 0: our offer on delivery")) !=
            nullptr;
    }));
    settle();
    EXPECT_GT(madeShown.rows(), 0);
    EXPECT_LE(madeShown.rows(), rowsInReach);
    // Each row counts as one widget plus at most three inside it, so 50 rows in reach, for
    // example, would allow 200.
    EXPECT_LE(madeShown.all(), rowsInReach * (1 + widgetsPerRow));
    // The hidden view was told of its 2000 responses as well, but must not make a single widget
    // for them.
    EXPECT_EQ(madeHidden.all(), 0);
    EXPECT_GE(shownView->widget()->height(), 10000 * rowHeight);

    switcher()->findChild<QComboBox*>()->setCurrentIndex(1);
    ASSERT_TRUE(waitFor([&] {
        return buttonShowing<TextButton>(page(hidden.id), QStringLiteral("Response 0: our offer on delivery")) !=
            nullptr;
    }));
    // Being shown late does not lift the limit: the page makes the rows in reach and not those of
    // the 2000.
    EXPECT_LE(madeHidden.rows(), rowsInReach);
    EXPECT_LE(madeHidden.all(), rowsInReach * (1 + widgetsPerRow));
}

// Pictures of the panel with few and with many responses, to be looked at.
TEST_F(CannedPanel, ScreenshotsOfThePanelWithTenAndTenThousandResponses)
{
    // The connections are added in this order, so chooser index 0 has ten responses and index 1
    // has ten thousand, which the file names below rely on.
    for (const int count : {10, 10000})
        fillResponses(addConnection(QStringLiteral("host%1").arg(count)), count);
    makeWindow();
    auto* chooser = switcher()->findChild<QComboBox*>();
    QWidget* dock = switcher()->parentWidget();
    dock->resize(360, 480);
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    for (int row = 0; row < 2; ++row) {
        ASSERT_TRUE(waitFor([&] { return chooser->count() == 2; }));
        chooser->setCurrentIndex(row);
        // Read after the chooser has moved, so that it is the page now in front.
        CannedWidget* panel = currentPage();
        ASSERT_TRUE(waitFor([&] {
            return buttonShowing<TextButton>(panel, QStringLiteral("Response 0: our offer on delivery")) != nullptr;
        }));
        settle();
        const QString path = QStringLiteral(SCREENSHOT_DIR "/gui-canned-panel-%1.png").arg(row == 0 ? 10 : 10000);
        EXPECT_TRUE(dock->grab().save(path)) << path.toStdString();
    }
    // Where one category ends and the next begins, scrolled to the right.
    CannedTextView* textView = view(currentPage());
    // Every fourth response has no category and these stand first, 2500 of 10000, so a quarter of
    // the way down is close to where the first category begins.
    const int middle = textView->verticalScrollBar()->maximum() / 4;
    textView->verticalScrollBar()->setValue(middle);
    settle();
    // The maximum is read after the event loop has run, since the rows made by scrolling down can
    // change the width.
    textView->horizontalScrollBar()->setValue(textView->horizontalScrollBar()->maximum());
    settle();
    const QString path = QStringLiteral(SCREENSHOT_DIR "/gui-canned-panel-10000-scrolled.png");
    EXPECT_TRUE(dock->grab().save(path)) << path.toStdString();
}

}  // namespace
}  // namespace gui_test
