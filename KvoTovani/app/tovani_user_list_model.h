// KvoTovani::UserListModel: the tree of the supporter list - per connection
// (a level shown only with two or more connections), optionally per
// server-side filter, the supporters with the chats each is in.
//
// Rows are keyed by user roles: 32 connection, 33 supporter, 34 filter, 35
// chat; every row carries its connection under role 36. A rebuild keeps each
// row whose key is unchanged at its position, so a view's selection survives
// refreshes. The model reads the registry it is given (the program's,
// connections(), unless a benchmark gives its own; it must outlive the
// model) and rebuilds on its m_changed, once from the event loop after
// construction and on every language change.
//
// Owned by its Qt parent. GUI thread only; throws nothing but allocation.
#pragma once

#include "app/tovani_select.h"
#include "model/tovani_connections.h"

#include "core/qtutils_noneditable_model.h"

#include <QtCore/QList>
#include <QtCore/QModelIndex>
#include <QtCore/QString>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class ChatRoster;
class ConnectionState;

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

    // The connection of the row; -1 when it carries none.
    int getConnection(const QModelIndex& index) const;
    // A supporter or chat row gives its item; a connection or filter row
    // (or an invalid index) gives false.
    bool getSelection(const QModelIndex& index, Select::Type& type, int& connection, QString& id) const;
    static QString displayToString(Display display);

    Display m_display;

public slots:
    void rebuild();
    void rebuildConnection(int connection, QModelIndex parent);
    // Double click or Enter: a connection row opens its settings, a chat row
    // joins the chat, a supporter row starts a chat with him.
    void activate(QModelIndex index);
    void retranslateUi();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    void rebuildUsers(int connection, const ConnectionState& state, const ChatRoster& roster,
                      const QList<QString>& users, QModelIndex parent);

    Connections* m_registry;
};

}  // namespace KvoTovani
