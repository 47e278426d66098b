// The supporter and client lists over a real login to the chat peer: what
// the server's commands build, change and remove, and what the lists send.
#include "list_fixture.h"
#include "peer_login.h"

#include "connections/live.h"

#include "app/tovani_client_list.h"
#include "app/tovani_client_list_model.h"
#include "app/tovani_user_list.h"

#include <QtCore/QDir>
#include <QtGui/QAction>

namespace gui_test {
namespace {

class ListsOverThePeer : public GuiTest {};

// The rows' names and status texts, top to bottom.
QStringList clientRows(const KvoTovani::ClientListModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.index(row, 1).data().toString() + QStringLiteral(" | ") + model.index(row, 2).data().toString();
    return rows;
}

TEST_F(ListsOverThePeer, ServerCommandsBuildBothListsAndTheListsSendTheirCommands)
{
    const PeerLogin login({"--demo"});
    const auto& peer = login.peer;
    const int id = login.id;
    makeWindow();
    auto* users = window->findChild<KvoTovani::UserList*>();
    auto* clients = window->findChild<KvoTovani::ClientList*>();
    ASSERT_TRUE(users && clients);
    const KvoTovani::ClientListModel& clientModel = *clients->clientModel();

    // The demo's login lists the clients ("!client-data"), the supporters
    // ("!domain-user") and their filters ("!domain-user-filters"); the
    // colleague's chat comes from "!domain-user-chats".
    peer->write_input("chat-wait tom\nlines !domain-user-chats u2 ch1 \"\"\n");
    const QStringList flat{"Maria Lind (available) 33=u2 36=1", "  Anna Berg, Maria Lind 35=ch1 36=1",
                           "tom (available) 33=u1 36=1"};
    EXPECT_TRUE(waitFor([&] { return dumpTree(*users->m_model) == flat && clientModel.rowCount() == 3; }))
        << dumpTree(*users->m_model).join(QLatin1Char('\n')).toStdString() << "\n"
        << peer->output_so_far();
    EXPECT_EQ(clientRows(clientModel),
              QStringList({"Anna Berg | Chatting with: Maria Lind", "Jonas Weber | Waiting", "Li Wei | Waiting"}));
    users->displayFilters();
    EXPECT_EQ(dumpTree(*users->m_model),
              QStringList({"(without filter) 34= 36=1", "  tom (available) 33=u1 36=1", "Sales 34=f1 36=1",
                           "  Maria Lind (available) 33=u2 36=1", "    Anna Berg, Maria Lind 35=ch1 36=1"}));
    ASSERT_FALSE(HasFailure());

    peer->write_input("lines !waiting-for c2 Maria%20Lind \"\" !client-gone c3\n");
    EXPECT_TRUE(waitFor([&] { return clientModel.rowCount() == 2; })) << peer->output_so_far();
    EXPECT_EQ(clientRows(clientModel),
              QStringList({"Anna Berg | Chatting with: Maria Lind", "Jonas Weber | Waiting for: Maria Lind"}));

    emit clients->activated(clientModel.index(1, 1));
    EXPECT_FALSE(connections_test::peerLine(*peer, "chat-command", {"command=!join-chat", "arg1=ch2"}).empty())
        << peer->output_so_far();

    clients->selectClient(id, QStringLiteral("c1"));
    ASSERT_TRUE(clients->m_closeAction->isEnabled());
    clients->m_closeAction->trigger();
    EXPECT_FALSE(connections_test::peerLine(*peer, "chat-command", {"command=!close-client", "arg1=c1"}).empty())
        << peer->output_so_far();

    // The window with both lists and the pane describing the client.
    window->resize(1100, 760);
    window->show();
    settle();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(window->grab().save(QStringLiteral(SCREENSHOT_DIR "/gui-lists-and-details.png")));
}

}  // namespace
}  // namespace gui_test
