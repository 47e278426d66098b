// The global selection across the supporter list, the client list and a
// third selecting widget, in the main window, with the details pane
// following it.
#include "list_fixture.h"

#include "app/tovani_client_list.h"
#include "app/tovani_client_list_model.h"
#include "app/tovani_details.h"
#include "app/tovani_user_list.h"

#include <QtWidgets/QDockWidget>
#include <QtWidgets/QTreeView>

namespace gui_test {
namespace {

// Runs the real lists and the details pane in a window with one connection. Tests select rows in
// one list, then read the global selection through held() and count the rows still selected in the
// others.
class Selection : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        auto& seam = addConnection();
        addSupporter(seam, QStringLiteral("me"), QStringLiteral("Myself"), QStringLiteral("available"));
        addSupporter(seam, QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("busy"),
                     {QStringLiteral("f1")});
        addClient(seam, QStringLiteral("x"), QStringLiteral("Visitor"), QStringLiteral("c1"), QStringLiteral("bob"));
        makeWindow();
        users = window->findChild<KvoTovani::UserList*>();
        clients = window->findChild<KvoTovani::ClientList*>();
        details = window->findChild<KvoTovani::Details*>();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // missing list.
        ASSERT_TRUE(users && clients && details);
        tree = users->findChild<QTreeView*>(QStringLiteral("userList"));
        // Both models are rebuilt by hand, so the rows are there without waiting for the window to
        // update.
        users->m_model->rebuild();
        clients->clientModel()->rebuild();
    }

    // What the selection holds: "TYPE:CONNECTION:ID", or "none".
    static QString held()
    {
        KvoTovani::Select::Type type{};
        int connection = -1;
        QString id;
        // The three variables are filled in by the call and mean something only when it returns
        // true.
        if (!KvoTovani::select()->getSelection(type, connection, id))
            return QStringLiteral("none");
        // The type is written as its number, 0 for a supporter, 1 for a client, 2 for an open chat
        // and 3 for a past chat, so "0:1:bob" is supporter bob on connection 1.
        return QStringLiteral("%1:%2:%3").arg(static_cast<int>(type)).arg(connection).arg(id);
    }

    // Goes through the view's selection model, so the list gets the same signal as from a click.
    void pick(const QModelIndex& index) { tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect); }

    // This counts cells and the client list's counterpart counts rows; the tests compare both with
    // 0 only, where they agree.
    int treeSelected() const { return static_cast<int>(tree->selectionModel()->selectedIndexes().size()); }
    int clientsSelected() const { return static_cast<int>(clients->selectionModel()->selectedRows().size()); }

    KvoTovani::UserList* users = nullptr;
    KvoTovani::ClientList* clients = nullptr;
    KvoTovani::Details* details = nullptr;
    QTreeView* tree = nullptr;
};

TEST_F(Selection, DocksHoldTheListsAndThePane)
{
    for (const char* name : {"KvoTovani::UserListDock", "KvoTovani::ClientListDock", "KvoTovani::DetailsDock"})
        EXPECT_NE(window->findChild<QDockWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(users->parentWidget()->objectName(), "KvoTovani::UserListDock");
    EXPECT_EQ(clients->parentWidget()->objectName(), "KvoTovani::ClientListDock");
    EXPECT_EQ(details->parentWidget()->objectName(), "KvoTovani::DetailsDock");
}

TEST_F(Selection, EachNewSelectionClearsTheOtherLists)
{
    const QModelIndex bob = users->m_model->index(0, 0);
    // Bob is in the first row, so the supporter himself has none ahead of him. The check guards
    // the picks that follow.
    ASSERT_EQ(bob.data(KvoTovani::UserListModel::SupporterRole).toString(), "bob");
    pick(bob);
    EXPECT_EQ(held(), "0:1:bob");
    EXPECT_TRUE(details->m_last_content.contains(QLatin1String("Bob"))) << details->m_last_content.toStdString();

    clients->selectClient(1, QStringLiteral("x"));
    EXPECT_EQ(held(), "1:1:x");
    // The tree's row was cleared from outside, and reacting to that must not wipe the client just
    // selected.
    EXPECT_EQ(treeSelected(), 0);
    EXPECT_TRUE(details->m_last_content.contains(QLatin1String("Visitor")));

    // A third list takes over; the client list's own loss of its rows then
    // changes nothing, as the selection is no longer its own.
    QWidget history;
    KvoTovani::select()->select(&history, KvoTovani::Select::Type::PastChat, 1, QStringLiteral("old"));
    EXPECT_EQ(clientsSelected(), 0);
    EXPECT_EQ(held(), "3:1:old");

    // The first row under Bob is his chat c1. The plain index from above may be used again because
    // the model has not changed since.
    pick(users->m_model->index(0, 0, bob));
    EXPECT_EQ(held(), "2:1:c1");
    const QString chatDescription = details->m_last_content;
    EXPECT_TRUE(chatDescription.contains(QLatin1String("<hr/>"))) << chatDescription.toStdString();

    // Deselecting everything where the selection was made clears it, and
    // the pane keeps its last description.
    tree->selectionModel()->clearSelection();
    EXPECT_EQ(held(), "none");
    // Gives a late update of the pane the chance to show before the text is compared.
    settle();
    EXPECT_EQ(details->m_last_content, chatDescription);
}

TEST_F(Selection, FilterAndConnectionRowsClearTheItem)
{
    users->displayFilters();
    clients->selectClient(1, QStringLiteral("x"));
    ASSERT_EQ(held(), "1:1:x");
    const QModelIndex filter = users->m_model->index(0, 0);
    ASSERT_TRUE(filter.data(KvoTovani::UserListModel::FilterRole).isValid());
    pick(filter);
    EXPECT_EQ(held(), "none");
    // A filter row selects no item, yet its list becomes the holder, which is why the client list
    // loses its row as well.
    EXPECT_EQ(KvoTovani::select()->m_widget, users);
    EXPECT_EQ(clientsSelected(), 0);

    addConnection(QStringLiteral("other"));
    users->m_model->rebuild();
    // Selected anew, so that picking the connection row has something to clear.
    clients->selectClient(1, QStringLiteral("x"));
    // With two connections the connections have top-level rows of their own, and row 1 is one of
    // them.
    const QModelIndex connection = users->m_model->index(1, 0);
    ASSERT_TRUE(connection.data(KvoTovani::UserListModel::ConnectionKeyRole).isValid());
    pick(connection);
    EXPECT_EQ(held(), "none");
    EXPECT_EQ(clientsSelected(), 0);
}

TEST_F(Selection, DeselectingInAListThatDoesNotOwnTheSelectionChangesNothing)
{
    pick(users->m_model->index(0, 0));
    QWidget other;
    KvoTovani::select()->select(&other, KvoTovani::Select::Type::Client, 1, QStringLiteral("x"));
    EXPECT_EQ(treeSelected(), 0);
    // The supporter list made the first selection but no longer holds it, so its report is
    // ignored.
    KvoTovani::select()->noneSelected(users);
    // Calls the client list's handler directly with an empty selection, as if its rows had just
    // been deselected.
    clients->selected(QItemSelection());
    EXPECT_EQ(held(), "1:1:x");
    // The same call from the present holder does clear the selection, so it is the holder that
    // makes the difference.
    KvoTovani::select()->noneSelected(&other);
    EXPECT_EQ(held(), "none");
}

}  // namespace
}  // namespace gui_test
