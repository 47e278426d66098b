// KvoTovani::Gui: the console's one main window, made on first use by gui()
// and never destroyed (the process ends without running destructors).
//
// Start-up calls initialSetup() once, then showGui() unless the console
// starts hidden; the single-instance channel's commands reach ipcCommand().
// userExit() removes the login item and ends the console through exit().
//
// GUI thread only; nothing throws into Qt.
#pragma once

#include <QMainWindow>
#include <QStringList>

namespace KvoTovani {

class Gui : public QMainWindow {
    Q_OBJECT

public:
    Gui();

public slots:
    void initialSetup();
    void showGui();
    void ipcCommand(const QStringList& arguments);
    void userExit();
    void exit();
};

Gui* gui();

}  // namespace KvoTovani
