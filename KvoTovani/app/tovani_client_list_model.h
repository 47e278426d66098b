// KvoTovani::ClientListModel: the table of the client list - one row per
// client of every connection, by start time, with the columns Connection,
// Name, Status, Current page and one per custom client field the servers
// announce.
//
// Each row's key is a KvoTovani::ConnectionClient in column 0 under
// role 32 (KeyRole); a rebuild keeps a row whose key is unchanged at its
// position, so a view's selection survives refreshes. The model reads the
// registry it is given (the program's, connections(), unless a benchmark
// gives its own; it must outlive the model). On the registry's m_changed it
// refreshes: only the rows of the clients each model noted as changed (see
// ViewChanges), each updated, inserted, removed or moved in place, so that
// one change among thousands of clients costs about as much as among ten.
// It rebuilds instead when a connection came or went, a connection's name,
// its notification setting or the custom columns changed, or a model's
// record no longer reaches back to the last refresh; and on every language
// change. Either way the rows come out the same. It holds its place in each
// model's record until it is destroyed, so that the records it has read can
// be dropped and the record stays short.
//
// Owned by its Qt parent. GUI thread only; throws nothing but allocation.
#pragma once

#include "model/tovani_connection_client.h"
#include "model/tovani_connections.h"
#include "model/tovani_view_sort.h"

#include "core/qtutils_noneditable_model.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QModelIndex>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <map>
#include <vector>

namespace KvoTovani {

class ClientListModel : public QtUtils::NonEditableModel {
    Q_OBJECT

public:
    // Above every role that Qt's views read.
    static constexpr int KeyRole = 32;
    static constexpr int StatusColumn = 2;
    static constexpr int FirstCustomColumn = 4;

    explicit ClientListModel(QObject* parent, Connections* registry = connections());
    ~ClientListModel() override;

    // The key of the index's row; false for an index without one.
    bool key(const QModelIndex& index, ConnectionClient& client) const;

    // (field name, title) of the custom columns, as last announced.
    QList<QPair<QString, QString>> m_custom_columns;

public slots:
    // Every row from the registry.
    void rebuild();
    // Only what changed since the last refresh or rebuild (see above).
    void refresh();
    // Joins the chat of the row's client; nothing when its connection is gone.
    void joinChat(QModelIndex index);
    void retranslateUi();

private:
    // What one connection's rows show, as of the last refresh.
    struct Shown {
        QPointer<ConnectionState> state;
        unsigned long long position = 0;
        QString name;
        bool notifySecondary = false;
        QHash<QString, qint64> start;
        QHash<QString, QString> chatOf;
        QHash<QString, QSet<QString>> clientsIn;
    };

    bool notifySecondary(int connection) const;
    // Moves the connection's position to the end of its model's record and
    // holds it there, so that what the list has read can be dropped.
    void keepPosition(Shown& shown);
    void releaseAll();
    void fillRow(int row, const ConnectionClient& client);
    // False when the rows no longer match what the model showed.
    bool updateClient(int connection, Shown& shown, const QString& client);
    void show(Shown& shown, const QString& client, qint64 start, const QString& chat);
    void forget(Shown& shown, const QString& client);

    Connections* m_registry;
    // The rows' keys, in row order.
    std::vector<TimedClient> m_order;
    std::map<int, Shown> m_shown;
};

}  // namespace KvoTovani
