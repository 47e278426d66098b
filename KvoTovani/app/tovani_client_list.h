// KvoTovani::ClientList: the view of the client list (a tree view over a
// KvoTovani::ClientListModel it owns) with the context action "Close chat".
// Selecting a row makes the client the global selection (select());
// another list's selection clears this view's; activating a row joins the
// client's chat. The Connection column shows only with two or more
// connections, the Current page column only while some connection shows
// pages; the Status column starts wide enough for a client chatting with one
// supporter; the column widths persist under the object name.
//
// Owned by its Qt parent (the client list dock). GUI thread only; throws
// nothing.
#pragma once

#include "app/tovani_client_list_model.h"

#include <QtCore/QItemSelection>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QTreeView>

class QAction;

namespace KvoTovani {

class ClientList : public QTreeView {
    Q_OBJECT

public:
    explicit ClientList(QWidget* parent = nullptr);

    ClientListModel* clientModel() const { return m_model; }

    QPointer<QAction> m_closeAction;

public slots:
    void selected(QItemSelection selection);
    void deselectExcept(QWidget* widget);
    // Selects that client's row and makes it current; clears the selection
    // when the client is not listed.
    void selectClient(int connection, QString client);
    void changed();
    void closeClient();
    void retranslateUi();

private:
    QPointer<ClientListModel> m_model;
};

}  // namespace KvoTovani
