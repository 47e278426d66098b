// KvoTovani::NewConnection: the "New connection" dialog - the connection form
// with an optional server already filled in. OK hands the form to the
// settings dialog that opened it, which registers the connection at once;
// when that dialog is gone by then, nothing is added. No field is checked.
//
// Made without a parent and shown with QtUtils::showModalDeleteOnClose; it
// only guards the settings dialog. GUI thread only; nothing throws.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <memory>

class Ui_TovaniNewConnection;

namespace Ui {
class TovaniConnectionSettings;
}

namespace KvoTovani {

class Settings;

class NewConnection : public QDialog {
    Q_OBJECT

public:
    // `server` null: the server field stays empty.
    NewConnection(Settings* settings, const QString* server);
    ~NewConnection() override;

public slots:
    void accept() override;

private:
    std::unique_ptr<Ui_TovaniNewConnection> m_ui;
    std::unique_ptr<Ui::TovaniConnectionSettings> m_form;
    QPointer<Settings> m_settings;
};

}  // namespace KvoTovani
