// KvoTovani::Settings: the settings dialog. Until its pages are built it is
// an empty dialog that remembers the server a new connection was asked for.
//
// Made by its opener and shown with QtUtils::showModalDeleteOnClose, so it
// deletes itself when closed. GUI thread only; throws nothing.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>

namespace KvoTovani {

class Settings : public QDialog {
    Q_OBJECT

public:
    explicit Settings(QWidget* parent = nullptr);

    // Starts a new connection to that server ("" when none is known).
    void newConnection(const QString& server);
    // The server of the last newConnection call; null before any.
    const QString& newConnectionServer() const { return m_newServer; }
    // Opens the pages of that connection; -1 before any call.
    void selectConnection(int connection);
    int selectedConnection() const { return m_connection; }

public slots:
    void retranslateUi();

private:
    QString m_newServer;
    int m_connection = -1;
};

}  // namespace KvoTovani
