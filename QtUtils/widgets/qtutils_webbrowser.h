// The window for showing web pages inside the program: back, forward, reload
// and stop actions and an address field, meant to host an embedded browser.
// This build has none: initialized() is false, the navigation slots and
// Return in the address field do nothing, and the program hands a URL to the
// desktop's opener instead of showing this window.
//
// The window owns its form's widgets and the address field (Qt parents).
// GUI thread only; nothing throws except allocation failures.
#pragma once

#include "ui_qtutils_webbrowser.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

class QLineEdit;

namespace QtUtils {

class WebBrowser : public QMainWindow, public Ui::QtUtilsWebBrowser {
    Q_OBJECT

public:
    explicit WebBrowser(QWidget* parent);

    // Whether the embedded browser works; never here.
    bool initialized() const;

public slots:
    void back();
    void forward();
    void reload();
    void stop();
    // Puts the URL into the address field.
    void open(QString url);

private slots:
    void openLink();
    void busyStart();
    void busyStop();

private:
    QPointer<QLineEdit> m_address;
};

}  // namespace QtUtils
