// KvoTovani::ClientListModel: the table of the client list - one row per
// client of every connection, by start time, with the columns Connection,
// Name, Status, Current page and one per custom client field the servers
// announce.
//
// Each row's key is a KvoTovani::ConnectionClient in column 0 under
// role 32 (KeyRole); a rebuild keeps a row whose key is unchanged at its
// position, so a view's selection survives refreshes. The model reads the
// registry it is given (the program's, connections(), unless a benchmark
// gives its own; it must outlive the model) and rebuilds on its m_changed
// and on every language change.
//
// Owned by its Qt parent. GUI thread only; throws nothing but allocation.
#pragma once

#include "model/tovani_connection_client.h"
#include "model/tovani_connections.h"

#include "core/qtutils_noneditable_model.h"

#include <QtCore/QList>
#include <QtCore/QModelIndex>
#include <QtCore/QPair>
#include <QtCore/QString>

namespace KvoTovani {

class ClientListModel : public QtUtils::NonEditableModel {
    Q_OBJECT

public:
    // Above every role that Qt's views read.
    static constexpr int KeyRole = 32;
    static constexpr int FirstCustomColumn = 4;

    explicit ClientListModel(QObject* parent, Connections* registry = connections());

    // The key of the index's row; false for an index without one.
    bool key(const QModelIndex& index, ConnectionClient& client) const;

    // (field name, title) of the custom columns, as last announced.
    QList<QPair<QString, QString>> m_custom_columns;

public slots:
    void rebuild();
    // Joins the chat of the row's client; nothing when its connection is gone.
    void joinChat(QModelIndex index);
    void retranslateUi();

private:
    Connections* m_registry;
};

}  // namespace KvoTovani
