// KvoTovani::ChatNoPermission: the question shown when a server put the
// supporter out of a chat he may not join - whether to ask for permission.
// Yes sends the request; the box closes by itself once the question no
// longer applies (the chat became his, the connection logged out or went).
//
// EventDialog::chatNoPermission opens one; the box has no parent, is modal
// without blocking and deletes itself when closed. GUI thread only; nothing
// throws.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

namespace KvoTovani {

class ChatNoPermission : public QMessageBox {
    Q_OBJECT

public:
    ChatNoPermission(int connection, const QString& chat);

    const int m_connection;
    const QString m_chat;

public slots:
    void recheck();
    // Yes sends the request for permission.
    void answered(QAbstractButton* button);
};

namespace EventDialog {
void chatNoPermission(int connection, const QString& chat);
}

}  // namespace KvoTovani
