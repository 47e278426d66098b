// The debug log and its window.
//
// enableDebugWindow() (once per process; later calls do nothing) installs the
// library's Qt message handler and, when an application object exists, an
// application event filter (PopupDebugWindow) that opens the window on
// Ctrl+Shift+D released with exactly those modifiers. The handler takes every
// message of Qt's debug output (any type, any thread), writes it to standard
// error as one line (UTF-8, one write), and hands it to the application object's
// thread in a DebugMessage through a queued call; with no application object
// it goes to standard error only. On that thread the message joins the debug
// log (the last 1000 messages, oldest first) and, when the window is open,
// the window.
//
// DebugWindow: at most one, reached through showDebugWindow(), which creates
// it with the whole log and brings it to the front; it deletes itself when
// closed. Its view holds at most the last 1000 lines, as the log does, so an
// append costs the same however long the window has been open; each line goes
// at the very end whatever the user selected, and with "Scroll automatically"
// on the view follows it.
//
// Thread-safety: the handler may run on any thread; it takes one message at a
// time (a lock of its own), so standard error and the window agree on the
// order. Everything else runs on the GUI thread. Nothing throws into Qt.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>

#include <memory>

namespace Ui {
class QtUtilsDebugWindow;
}

namespace QtUtils {

constexpr qsizetype debug_log_messages = 1000;
// Text as stored: two bytes a UTF-16 code unit.
constexpr qsizetype debug_log_bytes = 2 * 1024 * 1024;

void enableDebugWindow();
void showDebugWindow();

class DebugMessage : public QObject {
    Q_OBJECT

public slots:
    void execute(QString text);
};

class PopupDebugWindow : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class DebugWindow : public QDialog {
    Q_OBJECT

public:
    DebugWindow();
    ~DebugWindow() override;

    void appendLine(const QString& line);

private:
    void scrollIfWanted();

    std::unique_ptr<Ui::QtUtilsDebugWindow> m_ui;
};

}  // namespace QtUtils
