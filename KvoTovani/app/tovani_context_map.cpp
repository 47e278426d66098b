/*
 * Lists which engine context each Qt translation context belongs to, and hands the list pair by
 * pair to QtUtils::mapContext. Several Qt contexts may share one engine context, as
 * "TovaniSettings" and "KvoTovani::Settings" both do with "settings", so the mapping runs many to
 * one. The table is constant data, and the one function walks it from the first pair to the
 * closing nulls.
 */
#include "app/tovani_context_map.h"

#include "core/qtutils_translations.h"

namespace KvoTovani {

// tr() in a Q_OBJECT class looks its texts up under the full class name, namespace included, so
// the first string has to match that name letter for letter, and renaming a class means changing
// its row too. No first string occurs twice, so the order of the rows decides nothing.
const ContextPair contextMap[] = {
    {"QDialogButtonBox", "standard buttons"},
    // Qt 6 translates the standard buttons' texts in this context.
    {"QPlatformTheme", "standard buttons"},
    {"TovaniAbout", "about"},
    {"TovaniGui", "main"},
    {"KvoTovani::Gui", "main"},
    {"KvoTovani::ChatWidget", "chat area"},
    {"KvoTovani::ChatHover", "chat area"},
    {"KvoTovani::ChatsWidget", "chat area"},
    {"TovaniUserList", "user list"},
    {"KvoTovani::UserListDock", "user list"},
    {"KvoTovani::UserList", "user list"},
    {"KvoTovani::UserListModel", "user list"},
    {"KvoTovani::ClientList", "client list"},
    {"KvoTovani::ClientListDock", "client list"},
    {"KvoTovani::ClientListModel", "client list"},
    {"KvoTovani::RemoteDesktop", "remote desktop"},
    {"KvoTovani::DetailsDock", "details"},
    {"KvoTovani::Details", "details"},
    {"TovaniChatHistory", "chat history"},
    {"KvoTovani::ChatHistoryDock", "chat history"},
    {"KvoTovani::ChatHistoryWidget", "chat history"},
    {"KvoTovani::CategoryButton", "canned responses"},
    {"KvoTovani::CannedDock", "canned responses"},
    {"KvoTovani::CannedSwitcher", "canned responses"},
    {"KvoTovani::CannedWidget", "canned responses"},
    {"KvoTovani::CannedTextView", "canned responses"},
    {"TovaniCannedEdit", "canned response properties"},
    {"TovaniSettings", "settings"},
    {"KvoTovani::Settings", "settings"},
    {"TovaniEventsSettings", "settings - events"},
    {"KvoTovani::EventsSettings", "settings - events"},
    {"TovaniAccountSettings", "settings - account"},
    {"TovaniKvoRivetSettings", "settings - remote desktop"},
    {"TovaniIntegrationSettings", "settings - integration"},
    {"TovaniConnectionSettings", "settings - connection"},
    {"KvoTovani::ConnectionSettings", "settings - connection"},
    {"TovaniNewConnection", "settings - new connection"},
    {"TovaniScheduleSettings", "settings - schedule"},
    {"KvoTovani::DScheduleSettings", "settings - schedule"},
    {"TovaniAddScheduleRule", "settings - add schedule rule"},
    {"KvoTovani::AddScheduleRule", "settings - add schedule rule"},
    {"TovaniUpdatesSettings", "settings - updates"},
    {"TovaniPhoneSettings", "settings - phone"},
    {"KvoTovani::EventClientWaiting", "event"},
    {"KvoTovani::EventInvited", "event"},
    {"KvoTovani::EventTransferChat", "event"},
    {"KvoTovani::EventChatMessage", "event"},
    {"KvoTovani::EventAutoInactive", "event"},
    {"KvoTovani::EventStartChat", "event"},
    {"KvoTovani::EventServerMessage", "event"},
    {"KvoTovani::EventProgramUpdate", "event"},
    {"KvoTovani::EventWouldLikeToJoin", "event"},
    {"TovaniLanguage", "language"},
    {nullptr, nullptr},
};

void registerContextMap()
{
    // The null qtContext ends the walk, so no length is kept anywhere. New rows belong above the
    // null pair: a row below it would not be registered, and without that pair the loop would read
    // past the array.
    for (const ContextPair* pair = contextMap; pair->qtContext; ++pair)
        QtUtils::mapContext(pair->qtContext, pair->engineContext);
}

}  // namespace KvoTovani
