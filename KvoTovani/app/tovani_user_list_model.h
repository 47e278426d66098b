// KvoTovani::UserListModel: the tree of the supporter list - per connection
// (a level shown only with two or more connections), optionally per
// server-side filter, the supporters with the chats each is in.
//
// Rows are keyed by user roles: 32 connection, 33 supporter, 34 filter, 35
// chat; every row carries its connection under role 36. A rebuild keeps each
// row whose key is unchanged at its position, so a view's selection survives
// refreshes. The model reads the registry it is given (the program's,
// connections(), unless a benchmark gives its own; it must outlive the
// model). It rebuilds once from the event loop after construction and on
// every language change; on the registry's m_changed it refreshes: in the
// flat display only the supporters each model noted as changed (see
// ViewChanges), and those in a chat noted as changed, are updated,
// inserted, removed or moved, with their chats, so that one change among
// hundreds of supporters costs about as much as among ten. A connection is
// rebuilt instead in the filter display, or when its record no longer
// reaches back to the last refresh; the whole tree when a connection came
// or went. Either way the rows come out the same. It holds its place in
// each model's record until it is destroyed, so that the records it has
// read can be dropped and the record stays short.
//
// Owned by its Qt parent. GUI thread only; throws nothing but allocation.
#pragma once

#include "app/tovani_select.h"
#include "model/tovani_chat_roster.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_view_sort.h"

#include "core/qtutils_noneditable_model.h"

#include <QtCore/QList>
#include <QtCore/QModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <map>
#include <optional>
#include <vector>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class UserListModel : public QtUtils::NonEditableModel {
    Q_OBJECT

public:
    enum class Display : int { Flat = 0, Filters = 1 };
    // Above every role that Qt's views read.
    enum Role : int {
        ConnectionKeyRole = 32,
        SupporterRole = 33,
        FilterRole = 34,
        ChatRole = 35,
        ConnectionRole = 36,
    };

    UserListModel(QObject* parent, Display display, Connections* registry = connections());
    ~UserListModel() override;

    // The connection of the row; -1 when it carries none.
    int getConnection(const QModelIndex& index) const;
    // A supporter or chat row gives its item; a connection or filter row
    // (or an invalid index) gives false.
    bool getSelection(const QModelIndex& index, Select::Type& type, int& connection, QString& id) const;
    static QString displayToString(Display display);

    Display m_display;

public slots:
    // Every row from the registry.
    void rebuild();
    // Only what changed since the last refresh or rebuild (see above).
    void refresh();
    void rebuildConnection(int connection, QModelIndex parent);
    // Double click or Enter: a connection row opens its settings, a chat row
    // joins the chat, a supporter row starts a chat with him.
    void activate(QModelIndex index);
    void retranslateUi();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    // What one connection's rows show, as of the last refresh.
    struct Shown {
        QPointer<ConnectionState> state;
        unsigned long long position = 0;
        std::optional<ChatRoster> roster;
        // The flat display's supporter rows in row order, and each one's
        // place in it.
        std::vector<NamedId> users;
        QHash<QString, QString> lowerNames;
    };

    void rebuildUsers(int connection, const ConnectionState& state, const ChatRoster& roster,
                      const QList<QString>& users, QModelIndex parent);
    void fillUser(int connection, const ConnectionState& state, const ChatRoster& roster, const QString& user,
                  const QModelIndex& index);
    void fillConnectionRow(int row, int connection);
    // False when the rows no longer match what the model showed.
    bool refreshConnection(int connection, Shown& shown, const QModelIndex& parent);
    bool updateUser(int connection, Shown& shown, const QString& user, const QModelIndex& parent);
    // Moves the connection's position to the end of its model's record and
    // holds it there, so that what the list has read can be dropped.
    void keepPosition(Shown& shown);
    void releaseAll();
    const QString& statusText(ConnectionState::Status status);

    Connections* m_registry;
    std::map<int, Shown> m_shown;
    // The shown text of each status in the current language.
    std::map<ConnectionState::Status, QString> m_statusTexts;
};

}  // namespace KvoTovani
