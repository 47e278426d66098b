// Every Qt translation context of the windows reaches the table set's texts
// under its engine context. The expected table is written down here as the
// servers' tables file the texts, grouped by engine context.
#include "app/tovani_context_map.h"

#include "core/qtutils_translations.h"
#include "tr/bruk_tr_engine.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each entry is an engine context followed by the Qt contexts that must lead to it. A Qt context
// may stand here only once, and a pair added to or removed from the program's map needs the same
// change here, because the test also compares the number of pairs.
const std::vector<std::pair<const char*, std::vector<const char*>>> expectedGroups = {
    {"standard buttons", {"QDialogButtonBox", "QPlatformTheme"}},
    {"about", {"TovaniAbout"}},
    {"main", {"TovaniGui", "KvoTovani::Gui"}},
    {"chat area", {"KvoTovani::ChatWidget", "KvoTovani::ChatHover", "KvoTovani::ChatsWidget"}},
    {"user list", {"TovaniUserList", "KvoTovani::UserListDock", "KvoTovani::UserList", "KvoTovani::UserListModel"}},
    {"client list", {"KvoTovani::ClientList", "KvoTovani::ClientListDock", "KvoTovani::ClientListModel"}},
    {"remote desktop", {"KvoTovani::RemoteDesktop"}},
    {"details", {"KvoTovani::DetailsDock", "KvoTovani::Details"}},
    {"chat history", {"TovaniChatHistory", "KvoTovani::ChatHistoryDock", "KvoTovani::ChatHistoryWidget"}},
    {"canned responses",
     {"KvoTovani::CategoryButton", "KvoTovani::CannedDock", "KvoTovani::CannedSwitcher", "KvoTovani::CannedWidget",
      "KvoTovani::CannedTextView"}},
    {"canned response properties", {"TovaniCannedEdit"}},
    {"settings", {"TovaniSettings", "KvoTovani::Settings"}},
    {"settings - events", {"TovaniEventsSettings", "KvoTovani::EventsSettings"}},
    {"settings - account", {"TovaniAccountSettings"}},
    {"settings - remote desktop", {"TovaniKvoRivetSettings"}},
    {"settings - integration", {"TovaniIntegrationSettings"}},
    {"settings - connection", {"TovaniConnectionSettings", "KvoTovani::ConnectionSettings"}},
    {"settings - new connection", {"TovaniNewConnection"}},
    {"settings - schedule", {"TovaniScheduleSettings", "KvoTovani::DScheduleSettings"}},
    {"settings - add schedule rule", {"TovaniAddScheduleRule", "KvoTovani::AddScheduleRule"}},
    {"settings - updates", {"TovaniUpdatesSettings"}},
    {"settings - phone", {"TovaniPhoneSettings"}},
    {"event",
     {"KvoTovani::EventClientWaiting", "KvoTovani::EventInvited", "KvoTovani::EventTransferChat",
      "KvoTovani::EventChatMessage", "KvoTovani::EventAutoInactive", "KvoTovani::EventStartChat",
      "KvoTovani::EventServerMessage", "KvoTovani::EventProgramUpdate", "KvoTovani::EventWouldLikeToJoin"}},
    {"language", {"TovaniLanguage"}},
};

// Must differ from all the "text of ..." strings, since translate() gives the source back when it
// finds nothing.
const char* const source = "Some text";

TEST(ContextMap, EveryWindowContextReadsItsEngineContext)
{
    bruk::tr_engine engine;
    engine.version = "1";
    engine.languages["en"] = {{"NAME", "English"}, {"NATIVE", "English"}, {"MATCH_MAC", "en"}};
    // Adds up the Qt contexts over all groups: the first three groups, for example, bring 2 + 1 +
    // 2 = 5.
    size_t expectedPairs = 0;
    for (const auto& [engineContext, qtContexts] : expectedGroups) {
        // The same source gets a different text in each engine context, so a Qt context mapped to
        // the wrong group reads a wrong text instead of passing by chance.
        engine.translations["gui"][engineContext][source][""] = std::string("text of ") + engineContext;
        expectedPairs += qtContexts.size();
    }
    KvoTovani::registerContextMap();
    QtUtils::TrEngineTranslator::get()->useEngine(engine, false);

    for (const auto& [engineContext, qtContexts] : expectedGroups) {
        for (const char* qtContext : qtContexts) {
            // Names the Qt context in a failure message, as the expected text names only the
            // engine context.
            SCOPED_TRACE(qtContext);
            EXPECT_EQ(QCoreApplication::translate(qtContext, source).toStdString(),
                      std::string("text of ") + engineContext);
        }
    }
    // An unmapped context finds nothing and shows the source.
    EXPECT_EQ(QCoreApplication::translate("KvoTovani::Unmapped", source).toStdString(), source);

    // The lookups above prove that the expected pairs work but would not notice surplus ones, so
    // the map itself is counted as well.
    std::set<std::string> qtContexts;
    size_t pairs = 0;
    // The map carries no length; an entry with a null qtContext ends it and is not counted.
    for (const KvoTovani::ContextPair* pair = KvoTovani::contextMap; pair->qtContext; ++pair, ++pairs)
        qtContexts.insert(pair->qtContext);
    EXPECT_EQ(pairs, expectedPairs);
    // A set keeps one copy of each name, so a Qt context listed twice would make it smaller than
    // the number of pairs.
    EXPECT_EQ(qtContexts.size(), pairs);
}

}  // namespace
