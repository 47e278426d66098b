// A help desk at scale, as the chat tabs and the chat panes take it.
//
// bm_tabs_change_growth: the tabs of 100 and of 1,000 open chats, shown;
// one chat's visitor changes name and the tabs refresh, as at every change
// of the model. Only that chat's tab is looked at and its title set again;
// the bar lays every tab out once more, from the sizes it measured before.
// The counter "growth" (1,000 chats over 100) says how much the rest still
// costs. Each open chat has its pane: 10,000 open chats take minutes and
// gigabytes to make.
//
// bm_menus_change_growth: 30 open chat panes of a connection with 1,000 and
// with 10,000 other supporters; one model change refreshes every pane. The
// transfer menus are made only when opened, so "growth" should stay near 1.
//
// bm_menu_open_growth: the transfer menu of one of those panes opened and
// closed again, with 1,000 and with 10,000 supporters: what a supporter
// waits for when he opens it.
#include "bench_growth.h"
#include "bench_qt_app.h"

#include "app/tovani_chat_pane.h"
#include "app/tovani_chats_widget.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "model/tovani_view_changes.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabBar>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void ensureApplication()
{
    bench::ensure_offscreen_application<QApplication>("bench_chat_tabs");
}

// A logged-in connection of the program's registry, removed with the object.
class Desk {
public:
    Desk()
    {
        static int nextId = 1;
        KvoTovani::Connections* registry = KvoTovani::connections();
        auto* status = new KvoTovani::ConnectionStatus();
        auto* conn = new KvoTovani::Connection(status, [](const QString&) {});
        m_id = registry->addConnection(conn, nextId++);
        status->setId(m_id);
        m_state = registry->connection_state(m_id);
        m_state->logged_in = true;
        m_state->status = KvoTovani::ConnectionState::Status::Available;
        m_state->my_id = QStringLiteral("me");
        m_state->users.insert(QStringLiteral("me"), {{QStringLiteral("nick"), QStringLiteral("Myself")}});
    }

    ~Desk()
    {
        KvoTovani::connections()->removeConnection(m_id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    int id() const { return m_id; }
    KvoTovani::ConnectionState* state() const { return m_state; }

private:
    int m_id = 0;
    KvoTovani::ConnectionState* m_state = nullptr;
};

// `chats` open chats, each with one visitor, in shown tabs.
class Tabs {
public:
    explicit Tabs(int chats)
    {
        for (int chat = 0; chat < chats; ++chat) {
            const QString id = QStringLiteral("c%1").arg(chat);
            m_desk.state()->clients.insert(
                QStringLiteral("v%1").arg(chat),
                {{QStringLiteral("nick"), QStringLiteral("Visitor %1").arg(chat)}, {QStringLiteral("chatsid"), id}});
            m_desk.state()->mychats.insert(id);
        }
        m_tabs = std::make_unique<KvoTovani::ChatsWidget>();
        m_tabs->resize(1200, 800);
        m_tabs->show();
        for (int chat = 0; chat < chats; ++chat)
            m_tabs->openChatNoFocus(m_desk.id(), QStringLiteral("c%1").arg(chat));
        // A burst of joins builds its panes over several turns.
        while (m_tabs->count() < chats)
            QApplication::processEvents();
        m_tabs->refresh();
        QApplication::processEvents();
    }

    // One visitor's new name, noted as the protocol notes it, and the
    // refresh that follows it.
    int change()
    {
        KvoTovani::ConnectionState* state = m_desk.state();
        QString& nick = state->clients[QStringLiteral("v0")][QStringLiteral("nick")];
        nick = (++m_changes % 2) ? QStringLiteral("Vic") : QStringLiteral("Visitor 0");
        state->m_viewChanges.noteClient(QStringLiteral("v0"));
        state->m_viewChanges.noteChat(QStringLiteral("c0"));
        m_tabs->refresh();
        return m_tabs->tabBar()->count();
    }

private:
    Desk m_desk;
    std::unique_ptr<KvoTovani::ChatsWidget> m_tabs;
    int m_changes = 0;
};

// 30 open chat panes of a connection with `supporters` other supporters,
// each pane's chat supported by the supporter himself (the transfer button
// shows).
class Panes {
public:
    explicit Panes(int supporters)
    {
        KvoTovani::ConnectionState* state = m_desk.state();
        for (int user = 0; user < supporters; ++user)
            state->users.insert(QStringLiteral("u%1").arg(user),
                                {{QStringLiteral("nick"), QStringLiteral("Supporter %1").arg(user)}});
        for (int chat = 0; chat < 30; ++chat) {
            const QString id = QStringLiteral("c%1").arg(chat);
            state->mychats.insert(id);
            state->was_client_chat.insert(id);
            state->chat_supporter.insert(id, QStringLiteral("me"));
            auto* data = new KvoTovani::ChatWidgetData(m_desk.id(), id);
            m_panes.push_back(std::make_unique<KvoTovani::ChatWidget>(data));
            data->pane = m_panes.back().get();
            data->setParent(m_panes.back().get());
        }
    }

    // What one change of the model does to every pane.
    int change()
    {
        for (const auto& pane : m_panes)
            pane->refresh();
        return static_cast<int>(m_panes.size());
    }

    // The first pane's transfer menu opened, then closed and its entries gone.
    int openMenu()
    {
        auto* menu = m_panes.front()->findChild<QMenu*>();
        menu->popup(QPoint(0, 0));
        const int entries = static_cast<int>(menu->actions().size());
        menu->close();
        QApplication::processEvents();
        return entries;
    }

private:
    Desk m_desk;
    std::vector<std::unique_ptr<KvoTovani::ChatWidget>> m_panes;
};

void bm_tabs_change_growth(benchmark::State& state)
{
    ensureApplication();
    Tabs small(100);
    Tabs large(1000);
    bench::report_growth(state, small, large, [](Tabs& tabs) { return tabs.change(); });
}

void bm_menus_change_growth(benchmark::State& state)
{
    ensureApplication();
    Panes small(1000);
    Panes large(10000);
    bench::report_growth(state, small, large, [](Panes& panes) { return panes.change(); });
}

void bm_menu_open_growth(benchmark::State& state)
{
    ensureApplication();
    Panes small(1000);
    Panes large(10000);
    bench::report_growth(state, small, large, [](Panes& panes) { return panes.openMenu(); });
}

// Fixed iterations: the cases are made once per call, and making the chat
// panes takes far longer than the changes timed.
BENCHMARK(bm_tabs_change_growth)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_menus_change_growth)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_menu_open_growth)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
