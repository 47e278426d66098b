// The fixture of the window tests: a fresh main window over the program's
// registry and selection, connections added on the seam, and helpers to find
// what a supporter would see and press.
#pragma once

#include "connections/seam.h"

#include "app/tovani_chats_widget.h"
#include "app/tovani_gui.h"
#include "app/tovani_phone.h"
#include "app/tovani_select.h"
#include "model/tovani_connections.h"

#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gui_test {

using connections_test::settle;
using connections_test::waitFor;

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        // The registry's own status outlives a test (one that left its last
        // connection offline leaves it offline), and the windows read it.
        KvoTovani::connections()->m_status = KvoTovani::ConnectionState::Status::Available;
    }

    void TearDown() override
    {
        window.reset();
        KvoTovani::select()->noneSelected(KvoTovani::select()->m_widget);
        seams.clear();
        for (int id : KvoTovani::connections()->connections())
            KvoTovani::connections()->removeConnection(id);
        settle();
        connections_test::clearSettings();
        // The phone caller keeps the last selection of any watched view for
        // the whole process; a test that selected text must not hand it on.
        KvoTovani::phoneCaller()->m_selection.clear();
        // A test that quit leaves the registry shutting down; the next one starts afresh.
        KvoTovani::connections()->m_exit = 0;
    }

    KvoTovani::Gui& makeWindow()
    {
        window = std::make_unique<KvoTovani::Gui>();
        settle();
        return *window;
    }

    // A connection on the seam whose supporter is "me" ("Myself").
    connections_test::SeamConnection& addConnection(const QString& server = QStringLiteral("host"))
    {
        const int wanted = seams.empty() ? 1 : seams.back()->id + 1;
        seams.push_back(std::make_unique<connections_test::SeamConnection>(*KvoTovani::connections(), wanted, server));
        auto& seam = *seams.back();
        seam.state->logged_in = true;
        seam.state->my_id = QStringLiteral("me");
        seam.state->users[QStringLiteral("me")][QStringLiteral("nick")] = QStringLiteral("Myself");
        return seam;
    }

    // Opens the chat's tab as the registry does when the supporter joins it.
    void openChat(const connections_test::SeamConnection& seam, const QString& chat)
    {
        seam.state->mychats.insert(chat);
        emit KvoTovani::connections()->chatJoined(seam.id, chat);
        // The tabs refresh at most every 100 ms; the window follows them.
        int connection = -1;
        QString focused;
        ASSERT_TRUE(waitFor([&] {
            return window->getChatsWidget()->getFocusedChat(connection, focused) && focused == chat &&
                button(QStringLiteral("&Invite"))->isEnabled();
        }));
    }

    template <class T>
    T* child(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    QAction* action(const char* name) const { return child<QAction>(name); }

    // The chats of the tabs, left to right.
    QStringList tabOrder() const
    {
        QStringList order;
        KvoTovani::ChatsWidget* tabs = window->getChatsWidget();
        for (int index = 0; index < tabs->count(); ++index) {
            auto* data = tabs->widget(index)->findChild<KvoTovani::ChatWidgetData*>();
            order << (data ? data->id : QStringLiteral("?"));
        }
        return order;
    }

    // The tool-bar button whose text is `text` (shortcut marks included).
    QToolButton* button(const QString& text) const
    {
        for (QToolButton* each : window->findChildren<QToolButton*>()) {
            if (each->text() == text)
                return each;
        }
        return nullptr;
    }

    // The menu bar's menu titled `title`.
    QMenu* barMenu(const QString& title) const
    {
        for (QAction* entry : window->menuBar()->actions()) {
            if (entry->text() == title)
                return entry->menu();
        }
        return nullptr;
    }

    std::unique_ptr<KvoTovani::Gui> window;
    std::vector<std::unique_ptr<connections_test::SeamConnection>> seams;
};

// Entries of a menu by text, separators as "-".
// The menu opened as a click opens it (some menus make their entries only
// then); it stays open until closed.
inline QMenu* opened(QMenu* menu)
{
    menu->popup(QPoint(0, 0));
    return menu;
}

inline QStringList entries(const QMenu* menu)
{
    QStringList out;
    for (const QAction* entry : menu->actions())
        out << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    return out;
}

}  // namespace gui_test
