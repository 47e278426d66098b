// One client changing, as the server reports it, and the refresh of the
// client list and of the supporter list that follows - the work of one
// firing of the registry's change signal. The client's name changes, so its
// row in the client list and its chat's row under its supporter change. The
// client list at 1,000 and 10,000 clients (100 of them in chats), the
// supporter list at 200 and 2,000 supporters with five chats each and one
// client in each chat; each pair timed in one run and reported as the growth
// ratio, which should stay near 1 (at most 2): the refresh touches the
// changed rows only.
//
// The supporter list shown in its tree view, collapsed as it opens, with 1,000
// and 10,000 supporters each in one chat with one client: every client's name
// changes, then the list refreshes. The growth should stay near 10 (at most
// 15): the view follows each changed chat row without searching the rows it
// shows for it.
#include "bench_growth.h"
#include "bench_home.h"
#include "bench_qt_app.h"

#include "app/tovani_client_list_model.h"
#include "app/tovani_user_list_model.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "model/tovani_line_readers.h"
#include "model/tovani_secret_store.h"

#include "widgets/qtutils_shown_rows_tree_view.h"

#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// No secrets are read while refreshing; a store that never answers will do.
class NoSecrets : public KvoTovani::SecretStore {
public:
    void read(const QString&, QObject*, Done) override {}
    void write(const QString&, const QString&, QObject*, Done) override {}
    void remove(const QString&, QObject*, Done) override {}
};

// A registry with one connection whose model holds `supporters` supporters,
// each in `chatsEach` chats with one client, and `clients` clients in all.
class Desk {
public:
    Desk(int supporters, int chatsEach, int clients)
    {
        auto* status = new KvoTovani::ConnectionStatus();
        m_conn = new KvoTovani::Connection(status, [](const QString&) {});
        m_id = m_registry.addConnection(m_conn, 1);
        status->setId(m_id);
        m_state = m_registry.connection_state(m_id);
        m_state->logged_in = true;
        m_state->my_id = QStringLiteral("u0");
        for (int user = 0; user < supporters; ++user) {
            const QString userId = QStringLiteral("u%1").arg(user);
            m_state->users.insert(userId,
                                  {{QStringLiteral("nick"), QStringLiteral("Supporter %1").arg(user)},
                                   {QStringLiteral("status"), QStringLiteral("available")}});
            for (int chat = 0; chat < chatsEach; ++chat)
                m_state->user_chats.addChat(userId, QStringLiteral("c%1_%2").arg(user).arg(chat));
        }
        for (int client = 0; client < clients; ++client) {
            const int user = client / chatsEach;
            const QString chat =
                user < supporters ? QStringLiteral("c%1_%2").arg(user).arg(client % chatsEach) : QString();
            m_state->clients.insert(QStringLiteral("k%1").arg(client),
                                    {{QStringLiteral("nick"), QStringLiteral("Visitor %1").arg(client)},
                                     {QStringLiteral("chatsid"), chat},
                                     {QStringLiteral("start-time"), QString::number(1700000000 + client)}});
        }
    }

    // One client's name changes, then the model refreshes.
    template <class Model>
    void refresh(Model& model)
    {
        m_toggle = !m_toggle;
        rename(0, m_toggle ? QStringLiteral("Visitor 0a") : QStringLiteral("Visitor 0"));
        model.refresh();
    }

    // Every client's name changes, then the model refreshes.
    template <class Model>
    void renameAll(Model& model, int clients)
    {
        m_toggle = !m_toggle;
        for (int client = 0; client < clients; ++client)
            rename(client, (m_toggle ? QStringLiteral("Guest %1") : QStringLiteral("Visitor %1")).arg(client));
        model.refresh();
    }

    KvoTovani::Connections m_registry{std::make_unique<NoSecrets>()};

private:
    // The client's name changes, as the server reports it.
    void rename(int client, const QString& nick)
    {
        const KvoTovani::LineList lines{QStringLiteral("k%1").arg(client), QStringLiteral("nick"), nick};
        KvoTovani::LineCursor cursor = lines.cbegin();
        m_registry.handle_protocol(m_id, m_conn, m_state, QStringLiteral("!client-data-update"), cursor, lines.cend());
    }

    KvoTovani::Connection* m_conn = nullptr;
    int m_id = 0;
    KvoTovani::ConnectionState* m_state = nullptr;
    bool m_toggle = false;
};

template <class Model>
struct Listed {
    Listed(int supporters, int chatsEach, int clients, Model* (*make)(KvoTovani::Connections*))
        : desk(supporters, chatsEach, clients),
          model(make(&desk.m_registry))
    {
        model->rebuild();
    }
    Desk desk;
    std::unique_ptr<Model> model;
};

KvoTovani::ClientListModel* makeClientList(KvoTovani::Connections* registry)
{
    return new KvoTovani::ClientListModel(nullptr, registry);
}

KvoTovani::UserListModel* makeUserList(KvoTovani::Connections* registry)
{
    return new KvoTovani::UserListModel(nullptr, KvoTovani::UserListModel::Display::Flat, registry);
}

void bm_client_list_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_lists");
    Listed<KvoTovani::ClientListModel> small(20, 5, 1000, makeClientList);
    Listed<KvoTovani::ClientListModel> large(20, 5, 10000, makeClientList);
    bench::report_growth(state, small, large, [](auto& listed) {
        listed.desk.refresh(*listed.model);
        return listed.model->rowCount();
    });
}

void bm_user_list_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_lists");
    Listed<KvoTovani::UserListModel> small(200, 5, 1000, makeUserList);
    Listed<KvoTovani::UserListModel> large(2000, 5, 10000, makeUserList);
    bench::report_growth(state, small, large, [](auto& listed) {
        listed.desk.refresh(*listed.model);
        return listed.model->rowCount();
    });
}

// The supporter list laid out in its view, as the window shows it.
struct ShownUserList {
    explicit ShownUserList(int supporters) : listed(supporters, 1, supporters, makeUserList), clients(supporters)
    {
        view.setModel(listed.model.get());
        view.setUniformRowHeights(true);
        view.resize(300, 600);
        view.show();
        view.doItemsLayout();
    }
    Listed<KvoTovani::UserListModel> listed;
    QtUtils::ShownRowsTreeView view;
    int clients;
};

void bm_user_list_view_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_lists");
    ShownUserList small(1000);
    ShownUserList large(10000);
    bench::report_growth(state, small, large, [](auto& shown) {
        shown.listed.desk.renameAll(*shown.listed.model, shown.clients);
        return shown.listed.model->rowCount();
    });
}

BENCHMARK(bm_client_list_growth)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_user_list_growth)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_user_list_view_growth)->Unit(benchmark::kMillisecond);

}  // namespace
