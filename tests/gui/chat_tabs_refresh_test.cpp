// The chat tabs refreshed after server commands among many open chats: each
// change, dispatched as the server sends it, leaves every tab with the
// title, icon and colour the model gives its chat, while the refresh looks
// at the touched chats' tabs only and the bar measures only the new looks.
// And the bar of the chat tabs lays its tabs out as Qt's own QTabBar does.
#include "gui_fixture.h"
#include "list_fixture.h"
#include "tab_measures.h"

#include "app/tovani_chat_tab_bar.h"
#include "model/tovani_connection_state.h"

#include "core/qtutils_strings.h"
#include "core/qtutils_text_bounds.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtWidgets/QTabBar>

#include <functional>
#include <memory>
#include <utility>

namespace gui_test {
namespace {

using KvoTovani::ChatsWidget;

struct TabChange {
    const char* name;
    QStringList lines;
    // The open chats whose look the change may touch.
    int touched;
};

// Open chats c0 .. c23, each with its visitor v0 .. v23; the supporter ann
// is in c1 and c2, and c2 is a visitor's chat that the supporter himself
// supports.
constexpr int openChats = 24;

class ChatTabsRefresh : public GuiTest, public ::testing::WithParamInterface<TabChange> {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        makeWindow();
        seam = &addConnection();
        tabs = window->getChatsWidget();
        addSupporter(*seam, QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("available"));
        for (int chat = 0; chat < openChats; ++chat) {
            const QString id = QStringLiteral("c%1").arg(chat);
            addClient(*seam, QStringLiteral("v%1").arg(chat), QStringLiteral("Visitor %1").arg(chat), id,
                      chat == 1 || chat == 2 ? QStringLiteral("ann") : QString());
            seam->state->mychats.insert(id);
        }
        addClient(*seam, QStringLiteral("w"), QStringLiteral("Waiting"), QString());
        seam->state->was_client_chat.insert(QStringLiteral("c2"));
        seam->state->chat_supporter.insert(QStringLiteral("c2"), QStringLiteral("me"));
        for (int chat = 0; chat < openChats; ++chat)
            emit KvoTovani::connections()->chatJoinedBackground(seam->id, QStringLiteral("c%1").arg(chat));
        window->show();
        ASSERT_TRUE(waitFor([&] { return looks() == modelLooks(); }));
        settle();
        tabs->tabBar()->setStyle(&measures);
    }

    void TearDown() override
    {
        tabs->tabBar()->setStyle(nullptr);
        GuiTest::TearDown();
    }

    // Dispatches the lines as one batch from the connection's server.
    void feed(const QStringList& lines) { gui_test::feedBatch(seam->id, lines); }

    // Each tab's chat, text, icon and colour as shown.
    QStringList looks() const
    {
        QStringList out;
        for (int index = 0; index < tabs->count(); ++index) {
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(tabOrder().at(index), tabs->tabText(index))
                       .arg(tabs->tabIcon(index).cacheKey())
                       .arg(tabs->tabBar()->tabTextColor(index).name());
        }
        return out;
    }

    // The same as the model gives it for each tab's chat, asked afresh.
    QStringList modelLooks() const
    {
        QStringList out;
        for (const QString& chat : tabOrder()) {
            QString title;
            QIcon icon;
            QColor color;
            seam->state->getChatData("KvoTovani::ChatsWidget", chat, title, &icon, &color, nullptr);
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(chat, QtUtils::buttonEscape(QtUtils::shownText(title)))
                       .arg(icon.cacheKey())
                       .arg(color.name());
        }
        return out;
    }

    connections_test::SeamConnection* seam = nullptr;
    ChatsWidget* tabs = nullptr;
    gui_test::TabMeasures measures;
};

TEST_P(ChatTabsRefresh, ShowsTheModelLookingAtTheTouchedTabsOnly)
{
    const TabChange& change = GetParam();
    const QStringList before = looks();
    const long long lookedAt = tabs->m_tabsLookedAt;
    measures.asked = 0;

    feed(change.lines);
    tabs->refresh();

    EXPECT_EQ(looks(), modelLooks());
    EXPECT_LE(tabs->m_tabsLookedAt - lookedAt, change.touched);
    // A new look is measured whole and with its title elided.
    EXPECT_LE(measures.asked, 2 * change.touched);
    if (change.touched > 0 && change.touched < openChats) {
        EXPECT_NE(looks(), before) << "the change shows";
    }
}

const TabChange tabChanges[] = {
    {"NothingOpenTouched", {"!client-data", "w", "nick", "Walker", ""}, 0},
    {"VisitorRenamed", {"!client-data-update", "v5", "nick", "Vic & Co"}, 1},
    {"VisitorMovesToAnotherChat", {"!client-data-update", "v6", "chatsid", "c7"}, 2},
    {"VisitorLeaves", {"!client-gone", "v8"}, 1},
    {"VisitorArrivesInAChat", {"!client-data", "n", "nick", "Nina", "chatsid", "c9", ""}, 1},
    {"SupporterRenamed", {"!domain-user", "ann", "nick", "Anna", ""}, 2},
    {"SupporterLeavesAChat", {"!domain-user-chats", "ann", "c2", ""}, 2},
    {"SupporterGone", {"!domain-user-gone", "ann"}, 2},
    {"NewTextInAChat", {"!chat-line", "c3", "hello", "1700000000", "v3", "0"}, 1},
    {"ChatNoLongerAVisitorsChat", {"!chat-meta", "c2", ""}, 1},
    {"EverythingMayHaveChanged", {"!filter-names", "f1", "Sales", ""}, openChats},
};

INSTANTIATE_TEST_SUITE_P(Changes, ChatTabsRefresh, ::testing::ValuesIn(tabChanges),
                         [](const ::testing::TestParamInfo<TabChange>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(ChatTabsRefresh, AMovedTabGetsItsLookBack)
{
    tabs->setCurrentIndex(4);
    tabs->moveCurrentTab(2);
    ASSERT_EQ(tabOrder().constLast(), QStringLiteral("c4"));
    EXPECT_TRUE(waitFor([&] { return looks() == modelLooks(); }));
}

TEST_F(ChatTabsRefresh, ALanguageChangeLooksAtEveryTab)
{
    const long long lookedAt = tabs->m_tabsLookedAt;
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(tabs, &change);
    tabs->refresh();
    EXPECT_EQ(tabs->m_tabsLookedAt - lookedAt, openChats);
}

// The same steps on a ChatTabBar and on Qt's own QTabBar leave every tab
// and both bars' size hints the same.
using BarStep = std::function<void(QTabBar&)>;

class ChatTabBarLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (QTabBar* bar : {static_cast<QTabBar*>(&ours), &qts}) {
            bar->setDrawBase(false);
            bar->setMovable(true);
            bar->setUsesScrollButtons(true);
            for (int tab = 0; tab < 12; ++tab) {
                const QString text = QStringLiteral("Visitor %1").arg(QString(tab % 4 + 1, QLatin1Char('x')));
                if (tab % 3 == 0)
                    bar->addTab(QIcon(QStringLiteral(":/tovani_icons/person.png")), text);
                else
                    bar->addTab(text);
            }
            bar->resize(500, 40);
            bar->show();
        }
    }

    QStringList layout(const QTabBar& bar) const
    {
        QStringList out;
        for (int tab = 0; tab < bar.count(); ++tab) {
            const QRect rect = bar.tabRect(tab);
            out << QStringLiteral("%1 %2,%3 %4x%5")
                       .arg(bar.tabText(tab))
                       .arg(rect.x())
                       .arg(rect.y())
                       .arg(rect.width())
                       .arg(rect.height());
        }
        out << QStringLiteral("hint %1x%2 minimum %3x%4")
                   .arg(bar.sizeHint().width())
                   .arg(bar.sizeHint().height())
                   .arg(bar.minimumSizeHint().width())
                   .arg(bar.minimumSizeHint().height());
        return out;
    }

    KvoTovani::ChatTabBar ours;
    QTabBar qts;
};

TEST_F(ChatTabBarLayout, LaysTheTabsOutAsQTabBarDoes)
{
    const std::pair<const char*, BarStep> steps[] = {
        {"as made", [](QTabBar&) {}},
        {"a title longer", [](QTabBar& bar) { bar.setTabText(5, QStringLiteral("A much longer visitor name")); }},
        {"a title shorter", [](QTabBar& bar) { bar.setTabText(1, QStringLiteral("V")); }},
        {"an icon added", [](QTabBar& bar) { bar.setTabIcon(4, QIcon(QStringLiteral(":/tovani_icons/chat.png"))); }},
        {"an icon removed", [](QTabBar& bar) { bar.setTabIcon(0, QIcon()); }},
        {"the last tab current", [](QTabBar& bar) { bar.setCurrentIndex(bar.count() - 1); }},
        {"a tab moved", [](QTabBar& bar) { bar.moveTab(2, 8); }},
        {"the first tab removed", [](QTabBar& bar) { bar.removeTab(0); }},
        {"a tab disabled", [](QTabBar& bar) { bar.setTabEnabled(6, false); }},
        {"larger icons", [](QTabBar& bar) { bar.setIconSize(QSize(40, 40)); }},
        {"a larger font",
         [](QTabBar& bar) {
             QFont font = bar.font();
             font.setPointSizeF(font.pointSizeF() + 6);
             bar.setFont(font);
         }},
        {"titles elided, no scroll buttons",
         [](QTabBar& bar) {
             bar.setElideMode(Qt::ElideRight);
             bar.setUsesScrollButtons(false);
         }},
        {"document mode", [](QTabBar& bar) { bar.setDocumentMode(true); }},
        {"tabs below", [](QTabBar& bar) { bar.setShape(QTabBar::TriangularSouth); }},
    };
    for (const auto& [name, step] : steps) {
        step(ours);
        step(qts);
        EXPECT_EQ(layout(ours), layout(qts)) << name;
    }
}

}  // namespace
}  // namespace gui_test
