// The client list: its columns, its rows kept by client across refreshes,
// the "Close chat" action and activation.
#include "list_fixture.h"

#include "app/tovani_client_list.h"
#include "app/tovani_client_list_model.h"
#include "model/tovani_settings_records.h"

#include <QtCore/QDataStream>
#include <QtCore/QSettings>
#include <QtGui/QAction>
#include <QtWidgets/QHeaderView>

namespace gui_test {
namespace {

// The list with the width its contents ask for in a column.
class MeasuredClientList : public KvoTovani::ClientList {
public:
    using QTreeView::sizeHintForColumn;
};

// The helpers write straight into the state of a connection made by addConnection(), so the tests
// fill that state before they build the list, or call rebuild() or changed() afterwards. The
// helpers are static: the fixture keeps nothing of its own between calls.
class ClientListTest : public GuiTest {
protected:
    // The connection's integration settings as its server sent them.
    static KvoTovani::IntegrationSettings* integration(connections_test::SeamConnection& seam)
    {
        // Created on first use and stored in the state. Later calls return the same object, so a
        // test can change one setting between two refreshes and keep the others.
        if (!seam.state->m_integrationSettings)
            seam.state->m_integrationSettings = new KvoTovani::IntegrationSettings(seam.state);
        return seam.state->m_integrationSettings;
    }

    // Client `id` waiting since `start` (seconds).
    static void addWaiting(connections_test::SeamConnection& seam, const QString& id, const QString& nick, int start)
    {
        // The chat id is derived from the client id, "x" giving "chat-x", which is what the
        // activation test expects in the join command.
        addClient(seam, id, nick, QStringLiteral("chat-") + id);
        seam.state->clients[id][QStringLiteral("start-time")] = QString::number(start);
    }

    static QString selectedClient(const KvoTovani::ClientList& list)
    {
        const QModelIndexList rows = list.selectionModel()->selectedRows();
        KvoTovani::ConnectionClient key;
        if (rows.size() != 1 || !list.clientModel()->key(rows.first(), key))
            return QStringLiteral("<none>");
        return key.client;
    }
};

TEST_F(ClientListTest, CustomColumnsFollowTheAnnouncedFields)
{
    auto& seam = addConnection();
    // Fields are "key:title" pairs separated by semicolons. Three of them after the four fixed
    // columns make the 7 expected below.
    integration(seam)->customClientInfo = QStringLiteral("a:Alpha;b:Beta;c:Gamma");
    addWaiting(seam, QStringLiteral("x"), QStringLiteral("Visitor"), 100);
    // Entries are separated by "#". There is none for b, so column 5 must stay empty and the value
    // of c must not slide into it.
    seam.state->clients[QStringLiteral("x")][QStringLiteral("custom_fields")] =
        QStringLiteral("name=a&value=1#name=c&value=3");
    KvoTovani::ClientListModel model(nullptr);
    ASSERT_EQ(model.columnCount(), 7);
    // Holds the model by reference, so the same lambda reads the new titles after the rebuild.
    const auto header = [&](int column) { return model.headerData(column, Qt::Horizontal).toString(); };
    EXPECT_EQ(QStringList({header(0), header(1), header(2), header(3), header(4), header(5), header(6)}),
              QStringList({"Connection", "Name", "Status", "Current page", "Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(model.index(0, 4).data().toString(), "1");
    EXPECT_EQ(model.index(0, 5).data().toString(), "");
    EXPECT_EQ(model.index(0, 6).data().toString(), "3");

    // Now c is the sole field and has another title. Its value is matched by key, not by position,
    // so the 3 moves from column 6 to column 4.
    integration(seam)->customClientInfo = QStringLiteral("c:Order");
    model.rebuild();
    ASSERT_EQ(model.columnCount(), 5);
    EXPECT_EQ(header(4), "Order");
    EXPECT_EQ(model.index(0, 4).data().toString(), "3");
    EXPECT_EQ(model.index(0, 1).data().toString(), "Visitor");
    EXPECT_EQ(model.index(0, 0).data().toString(), "me@host");
}

TEST_F(ClientListTest, ConnectionAndPageColumnsHideByTheirRules)
{
    auto& first = addConnection(QStringLiteral("one"));
    KvoTovani::ClientList list;
    // With a single connection changed() hides section 0, which names the connection; the second
    // connection below brings it back.
    list.changed();
    EXPECT_TRUE(list.header()->isSectionHidden(0));
    EXPECT_FALSE(list.header()->isSectionHidden(3));

    auto& second = addConnection(QStringLiteral("two"));
    // `first` is still used after the second addConnection(), so adding a connection must leave
    // earlier references valid.
    integration(first)->hideUrl = true;
    list.changed();
    EXPECT_FALSE(list.header()->isSectionHidden(0));
    EXPECT_FALSE(list.header()->isSectionHidden(3)) << "one connection still shows pages";

    integration(second)->hideUrl = true;
    list.changed();
    EXPECT_TRUE(list.header()->isSectionHidden(3));
}

TEST_F(ClientListTest, StatusColumnShowsTheWholeStatusOfAClientWithOneSupporter)
{
    auto& seam = addConnection();
    // Three kinds of status: c1 is in a chat with supporter u2, c2 waits with a supporter named in
    // waiting_for, and c3 waits with none.
    addSupporter(seam, QStringLiteral("u2"), QStringLiteral("Maria Lindqvist"), QStringLiteral("available"));
    addClient(seam, QStringLiteral("c1"), QStringLiteral("Anna"), QStringLiteral("chat-1"), QStringLiteral("u2"));
    addWaiting(seam, QStringLiteral("c2"), QStringLiteral("Jonas"), 100);
    seam.state->waiting_for[QStringLiteral("c2")] = {QStringLiteral("Maria Lindqvist")};
    addWaiting(seam, QStringLiteral("c3"), QStringLiteral("Li"), 200);
    MeasuredClientList list;
    ASSERT_EQ(list.clientModel()->rowCount(), 3);
    // An empty status would ask for next to no width and let the comparison below pass without
    // testing anything.
    for (int row = 0; row < 3; ++row)
        ASSERT_FALSE(list.clientModel()->index(row, 2).data().toString().isEmpty()) << row;
    EXPECT_LE(list.sizeHintForColumn(2), list.header()->sectionSize(2))
        << list.clientModel()->index(0, 2).data().toString().toStdString();
}

TEST_F(ClientListTest, SavedColumnWidthsWinOverTheDefaults)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The version is pinned so that the bytes keep one format whichever Qt 6 release runs the
    // test.
    out.setVersion(QDataStream::Qt_6_0);
    // One width per column, counted from column 0, written before the list is constructed. Column
    // 0 is not compared below: its visibility depends on the connections, and a hidden section
    // reports a size of 0.
    out << QList<QVariant>({100, 120, 77, 300});
    QSettings().setValue(QStringLiteral("KvoTovani::ClientList#columns"), bytes);
    KvoTovani::ClientList list;
    EXPECT_EQ(list.header()->sectionSize(1), 120);
    EXPECT_EQ(list.header()->sectionSize(2), 77);
    EXPECT_EQ(list.header()->sectionSize(3), 300);
}

TEST_F(ClientListTest, SelectedRowStaysThroughAnUnrelatedChange)
{
    auto& seam = addConnection();
    addWaiting(seam, QStringLiteral("x"), QStringLiteral("Xavier"), 100);
    addWaiting(seam, QStringLiteral("y"), QStringLiteral("Yvonne"), 200);
    KvoTovani::ClientList list;
    list.selectClient(seam.id, QStringLiteral("y"));
    ASSERT_EQ(selectedClient(list), "y");
    EXPECT_EQ(list.currentIndex().row(), 1);

    // Everything changed here belongs to other clients: x gets a new nick and a supporter, z is
    // new. After the rebuild the row of y must be selected again although the rows around it
    // differ.
    seam.state->clients[QStringLiteral("x")][QStringLiteral("nick")] = QStringLiteral("Xena");
    seam.state->waiting_for[QStringLiteral("x")] = {QStringLiteral("me")};
    addWaiting(seam, QStringLiteral("z"), QStringLiteral("Zoe"), 300);
    list.clientModel()->rebuild();
    EXPECT_EQ(selectedClient(list), "y");
    EXPECT_EQ(list.clientModel()->index(0, 1).data().toString(), "Xena");
    EXPECT_EQ(list.clientModel()->rowCount(), 3);

    // The selection shared through select() is separate from the view's own, so it is checked too:
    // it must still name y.
    KvoTovani::Select::Type type{};
    int connection = -1;
    QString id;
    ASSERT_TRUE(KvoTovani::select()->getSelection(type, connection, id));
    EXPECT_EQ(type, KvoTovani::Select::Type::Client);
    EXPECT_EQ(id, "y");
}

TEST_F(ClientListTest, SelectingAnUnlistedClientLeavesNoSelection)
{
    auto& seam = addConnection();
    addWaiting(seam, QStringLiteral("x"), QStringLiteral("Xavier"), 100);
    KvoTovani::ClientList list;
    list.selectClient(seam.id, QStringLiteral("x"));
    ASSERT_EQ(selectedClient(list), "x");
    list.selectClient(seam.id, QStringLiteral("nobody"));
    EXPECT_EQ(selectedClient(list), "<none>");
    // The client id alone is not enough: x under another connection number is a different key, so
    // it matches no row.
    list.selectClient(seam.id + 1, QStringLiteral("x"));
    EXPECT_EQ(selectedClient(list), "<none>");
}

TEST_F(ClientListTest, CloseChatOnlyWhileAClientIsTheGlobalSelection)
{
    auto& seam = addConnection();
    addWaiting(seam, QStringLiteral("x"), QStringLiteral("Xavier"), 100);
    KvoTovani::ClientList list;
    // The client is listed but not selected, and a listed row alone must not enable the action.
    list.changed();
    EXPECT_FALSE(list.m_closeAction->isEnabled());
    EXPECT_EQ(list.m_closeAction->text(), "Close chat");

    list.selectClient(seam.id, QStringLiteral("x"));
    EXPECT_TRUE(list.m_closeAction->isEnabled());
    list.m_closeAction->trigger();
    // The whole record is compared, so a second command, or one sent earlier, would fail here as
    // well.
    EXPECT_EQ(*seam.sent, QStringList({"!close-client", "x"}));

    for (const auto type :
         {KvoTovani::Select::Type::Supporter, KvoTovani::Select::Type::OpenChat, KvoTovani::Select::Type::PastChat}) {
        // Selecting the client again puts each pass back in the state where closing is allowed, so
        // the disabled action below is the effect of the new selection.
        list.selectClient(seam.id, QStringLiteral("x"));
        QWidget other;
        KvoTovani::select()->select(&other, type, seam.id, QStringLiteral("item"));
        list.changed();
        EXPECT_FALSE(list.m_closeAction->isEnabled()) << static_cast<int>(type);
        seam.sent->clear();
        // Called directly, past the disabled action: closeClient() must check the global selection
        // itself and send nothing.
        list.closeClient();
        EXPECT_TRUE(seam.sent->isEmpty());
    }
}

TEST_F(ClientListTest, ActivationJoinsTheClientsChatUnlessItsConnectionIsGone)
{
    auto& seam = addConnection();
    addWaiting(seam, QStringLiteral("x"), QStringLiteral("Xavier"), 100);
    KvoTovani::ClientList list;
    // The signal is emitted by hand, so the test needs no mouse or key events. The index is in the
    // status column, yet the key of its row is found.
    emit list.activated(list.clientModel()->index(0, 2));
    EXPECT_EQ(*seam.sent, QStringList({"!join-chat", "chat-x"}));

    // A row still listed while its connection is already gone.
    seam.sent->clear();
    const QModelIndex row = list.clientModel()->index(0, 0);
    // The key is rewritten to a connection number that was never added while the row itself stays.
    // Activating it must then find no connection and send nothing.
    list.clientModel()->setData(row, QVariant::fromValue(KvoTovani::ConnectionClient{seam.id + 1, "x"}),
                                KvoTovani::ClientListModel::KeyRole);
    emit list.activated(row);
    EXPECT_TRUE(seam.sent->isEmpty());
}

}  // namespace
}  // namespace gui_test
