// The supporter list: its tree in every shape, its display setting, its
// connection button and what activating a row sends.
#include "list_fixture.h"

#include "app/tovani_user_list.h"
#include "app/tovani_user_list_model.h"

#include <QtCore/QSettings>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

namespace gui_test {
namespace {

using Display = KvoTovani::UserListModel::Display;

// One row of the table: the setup to build and the whole tree expected from it. In each expected
// line two spaces of indent stand for one level, and the pairs after the text are a role number
// and its value. 32 appears on connection rows, 33 on supporters, 34 on filters and 35 on chats,
// while 36 is on every row and holds the connection's id.
struct Shape {
    const char* name;
    int connections;
    Display display;
    int bobFilters;  // how many filters supporter "bob" is in; "me" is in none
    QStringList tree;
};

class UserTree : public GuiTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(UserTree, ListsEveryRowWithItsKeys)
{
    const Shape& shape = GetParam();
    // Each connection gets the same people, filter and chat ids, so with two of them only the 36
    // value tells a row of host1 from its twin under host2.
    for (int made = 0; made < shape.connections; ++made) {
        auto& seam = addConnection(QStringLiteral("host%1").arg(made + 1));
        addSupporter(seam, QStringLiteral("me"), QStringLiteral("Myself"), QStringLiteral("available"));
        // mid keeps the first bobFilters entries: 0 gives no filter, 1 gives f1, 2 gives f1 and
        // f2.
        addSupporter(seam, QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("busy"),
                     QStringList{QStringLiteral("f1"), QStringLiteral("f2")}.mid(0, shape.bobFilters));
        // Only f1 gets a name. In OneByFiltersInTwo the second filter therefore shows its id as
        // its text, "f2 34=f2".
        seam.state->filter_names[QStringLiteral("f1")] = QStringLiteral("Sales");
        addClient(seam, QStringLiteral("x"), QStringLiteral("Visitor"), QStringLiteral("c1"), QStringLiteral("bob"));
    }
    KvoTovani::UserListModel model(nullptr, shape.display);
    model.rebuild();
    EXPECT_EQ(dumpTree(model), shape.tree) << dumpTree(model).join(QLatin1Char('\n')).toStdString();
    // A second pass over an unchanged model keeps every row.
    const QPersistentModelIndex first = model.index(0, 0);
    // A persistent index turns invalid once its row is removed or the model is reset, so a rebuild
    // that cleared and refilled the tree would fail here.
    model.rebuild();
    EXPECT_TRUE(first.isValid());
}

// A connection row tops the tree only when there are two connections. Display::Filters adds a
// level of filter rows, and a supporter in two filters is listed under both, chat included:
// OneByFiltersInTwo has Bob and his visitor twice. Supporters in no filter gather under "(without
// filter)", which comes first.
const Shape shapes[] = {
    {"OneFlat",
     1,
     Display::Flat,
     0,
     {"Bob (busy) 33=bob 36=1", "  Visitor, Bob 35=c1 36=1", "Myself (available) 33=me 36=1"}},
    {"OneFlatFiltersIgnored",
     1,
     Display::Flat,
     2,
     {"Bob (busy) 33=bob 36=1", "  Visitor, Bob 35=c1 36=1", "Myself (available) 33=me 36=1"}},
    {"OneByFiltersNoneHasOne",
     1,
     Display::Filters,
     0,
     {"(without filter) 34= 36=1", "  Bob (busy) 33=bob 36=1", "    Visitor, Bob 35=c1 36=1",
      "  Myself (available) 33=me 36=1"}},
    {"OneByFiltersInOne",
     1,
     Display::Filters,
     1,
     {"(without filter) 34= 36=1", "  Myself (available) 33=me 36=1", "Sales 34=f1 36=1", "  Bob (busy) 33=bob 36=1",
      "    Visitor, Bob 35=c1 36=1"}},
    {"OneByFiltersInTwo",
     1,
     Display::Filters,
     2,
     {"(without filter) 34= 36=1", "  Myself (available) 33=me 36=1", "Sales 34=f1 36=1", "  Bob (busy) 33=bob 36=1",
      "    Visitor, Bob 35=c1 36=1", "f2 34=f2 36=1", "  Bob (busy) 33=bob 36=1", "    Visitor, Bob 35=c1 36=1"}},
    {"TwoFlat",
     2,
     Display::Flat,
     1,
     {"me@host1 32=1 36=1", "  Bob (busy) 33=bob 36=1", "    Visitor, Bob 35=c1 36=1",
      "  Myself (available) 33=me 36=1", "me@host2 32=2 36=2", "  Bob (busy) 33=bob 36=2",
      "    Visitor, Bob 35=c1 36=2", "  Myself (available) 33=me 36=2"}},
    {"TwoByFiltersInOne",
     2,
     Display::Filters,
     1,
     {"me@host1 32=1 36=1", "  (without filter) 34= 36=1", "    Myself (available) 33=me 36=1", "  Sales 34=f1 36=1",
      "    Bob (busy) 33=bob 36=1", "      Visitor, Bob 35=c1 36=1", "me@host2 32=2 36=2",
      "  (without filter) 34= 36=2", "    Myself (available) 33=me 36=2", "  Sales 34=f1 36=2",
      "    Bob (busy) 33=bob 36=2", "      Visitor, Bob 35=c1 36=2"}},
};

INSTANTIATE_TEST_SUITE_P(Shapes, UserTree, ::testing::ValuesIn(shapes),
                         [](const auto& shapeInfo) { return std::string(shapeInfo.param.name); });

// Adds nothing to GuiTest but a suite name of its own, since the tests below take no Shape
// parameter.
class UserListWidget : public GuiTest {};

// A part of the list's form by its object name.
template <class T>
T* part(const KvoTovani::UserList& list, const char* name)
{
    // The search goes through all descendants and needs both the type and the object name to
    // match. A miss is recorded as a failure with the name, and null is still returned.
    T* found = list.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST_F(UserListWidget, EveryShapeIsEmptyWithoutConnections)
{
    // Even the grouped display makes no "(without filter)" row when there is no connection to hold
    // it.
    KvoTovani::UserListModel model(nullptr, Display::Filters);
    model.rebuild();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(UserListWidget, ChatRowsTakeTheirColourAsForeground)
{
    auto& seam = addConnection();
    addSupporter(seam, QStringLiteral("me"), QStringLiteral("Myself"), QStringLiteral("available"));
    addClient(seam, QStringLiteral("x"), QStringLiteral("Visitor"), QStringLiteral("c1"), QStringLiteral("me"));
    KvoTovani::UserListModel model(nullptr, Display::Flat);
    model.rebuild();
    QString title;
    QColor colour;
    // The expected colour is asked of the connection's state, so the test holds whatever colour
    // the chat has.
    seam.state->getChatData("KvoTovani::UserListModel", QStringLiteral("c1"), title, nullptr, &colour, nullptr);
    // With one connection and the flat display the supporter is the first top row and the chat is
    // its first child.
    const QModelIndex chat = model.index(0, 0, model.index(0, 0));
    EXPECT_EQ(chat.data(Qt::ForegroundRole).value<QColor>(), colour);
    EXPECT_FALSE(chat.data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(UserListWidget, DisplaySettingPersistsAndOnlyExactFiltersMeansFilters)
{
    auto& seam = addConnection();
    addSupporter(seam, QStringLiteral("me"), QStringLiteral("Myself"), QStringLiteral("available"));
    {
        // The inner scope ends this list before the setting is read back, so the next one can
        // learn the display only from the store.
        KvoTovani::UserList list;
        EXPECT_EQ(list.m_model->m_display, Display::Flat);
        part<QAction>(list, "actionCategorised_by_filters")->trigger();
        EXPECT_EQ(list.m_model->m_display, Display::Filters);
        // No rebuild is called here: triggering the action has to regroup the tree by itself.
        EXPECT_EQ(dumpTree(*list.m_model).value(0), "(without filter) 34= 36=1");
        EXPECT_TRUE(part<QAction>(list, "actionCategorised_by_filters")->isChecked());
        EXPECT_FALSE(part<QAction>(list, "action_List_of_users")->isChecked());
    }
    EXPECT_EQ(KvoTovani::settingsStore()->value(QStringLiteral("KvoTovani::UserList::display")).toString(), "filters");
    {
        KvoTovani::UserList list;
        EXPECT_EQ(list.m_model->m_display, Display::Filters);
    }
    // This differs from the stored "filters" only in its capital, and the list falls back to the
    // flat display.
    KvoTovani::settingsStore()->setValue(QStringLiteral("KvoTovani::UserList::display"), QStringLiteral("Filters"));
    KvoTovani::UserList list;
    EXPECT_EQ(list.m_model->m_display, Display::Flat);
    EXPECT_TRUE(part<QAction>(list, "action_List_of_users")->isChecked());
}

TEST_F(UserListWidget, ConnectionButtonShowsAnAmpersandOfTheName)
{
    auto& seam = addConnection();
    seam.connection->description = QStringLiteral("Sales & Support");
    KvoTovani::UserList list;
    list.refreshConnectionInfo();
    EXPECT_EQ(list.m_info_connection_id, seam.id);
    // Qt takes a single ampersand in a button's text as a shortcut mark, so the name's one must be
    // doubled to be seen.
    EXPECT_TRUE(part<QToolButton>(list, "connectionInfo")->text().startsWith(QLatin1String("Sales && Support")));
    EXPECT_FALSE(part<QToolButton>(list, "connectionInfo")->icon().isNull());
}

TEST_F(UserListWidget, ConnectionButtonFollowsTheCurrentRowOfSeveral)
{
    addConnection(QStringLiteral("one"));
    auto& second = addConnection(QStringLiteral("two"));
    KvoTovani::UserList list;
    // The rows must exist before one can be made current below.
    list.m_model->rebuild();
    list.refreshConnectionInfo();
    // Several connections and no current row leave nothing to choose, which gives -1 and an empty
    // button. A single connection is shown without a current row.
    EXPECT_EQ(list.m_info_connection_id, -1);
    EXPECT_TRUE(part<QToolButton>(list, "connectionInfo")->text().isEmpty());
    // With two connections the top rows are the connections themselves, so row 1 is the second
    // one.
    part<QTreeView>(list, "userList")->setCurrentIndex(list.m_model->index(1, 0));
    list.refreshConnectionInfo();
    EXPECT_EQ(list.m_info_connection_id, second.id);
    EXPECT_TRUE(part<QToolButton>(list, "connectionInfo")->text().startsWith(QLatin1String("me@two")));
}

TEST_F(UserListWidget, ActivatingAChatJoinsItASupporterStartsAChatAFilterNothing)
{
    auto& seam = addConnection();
    addSupporter(seam, QStringLiteral("me"), QStringLiteral("Myself"), QStringLiteral("available"));
    addSupporter(seam, QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("busy"));
    addClient(seam, QStringLiteral("x"), QStringLiteral("Visitor"), QStringLiteral("c1"), QStringLiteral("bob"));
    // Set before the list is made, because the list takes its display from the store when
    // constructed.
    KvoTovani::settingsStore()->setValue(QStringLiteral("KvoTovani::UserList::display"), QStringLiteral("filters"));
    KvoTovani::UserList list;
    list.m_model->rebuild();
    QTreeView* tree = part<QTreeView>(list, "userList");
    // Nobody is in a filter, so the only top row is "(without filter)". Bob is listed before
    // Myself, which makes him its first child and his chat the first child of his row.
    const QModelIndex filter = list.m_model->index(0, 0);
    const QModelIndex bob = list.m_model->index(0, 0, filter);
    const QModelIndex chat = list.m_model->index(0, 0, bob);
    ASSERT_EQ(chat.data(KvoTovani::UserListModel::ChatRole).toString(), "c1");

    emit tree->activated(filter);
    EXPECT_TRUE(seam.sent->isEmpty()) << seam.sent->join(QLatin1Char('|')).toStdString();
    emit tree->activated(chat);
    EXPECT_EQ(seam.sent->value(0), "!join-chat");
    EXPECT_EQ(seam.sent->value(1), "c1");
    // Without this the indexes 0 and 1 below would still find the join command.
    seam.sent->clear();
    emit tree->activated(bob);
    EXPECT_EQ(seam.sent->value(0), "!start-chat-with-user");
    EXPECT_EQ(seam.sent->value(1), "bob");
}

}  // namespace
}  // namespace gui_test
