// QtUtils::Notification: the desktop pop-up that slides up at the bottom
// right of the work area, shows a bold message, an italic second line and a
// 24 x 24 icon, and reports a click.
//
// showNotification() makes, fills, places and shows one and returns it; the
// caller owns nothing: the pop-up deletes itself when it is closed. A left
// click on it or on one of its labels emits accepted(), its close button
// rejected(); either way it is then deleted. hide() only hides it.
//
// Placement: the work area (available geometry) of the primary screen, origin
// included, is taken when the pop-up is shown; the window rises 3 pixels per
// 10 ms from below it and rests exactly at notificationRestPosition(). The
// pop-up is a frameless, stay-on-top tool window shown without activation, so
// typing in another window goes on. Texts are plain text (markup is shown
// literally); a line wider than five sixths of the screen is cut there.
//
// A modal dialog blocks every other window of the program, the pop-up's
// close button included, and at the bottom right of a small screen the
// pop-up would lie over the dialog's buttons: while a modal dialog is open
// the pop-up waits hidden (one shown then waits before it first shows), and
// once the last one has closed it slides up again. A hide() while it waits
// ends the wait.
//
// GUI thread only; nothing throws.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

#include <memory>

class QLabel;

namespace Ui {
class QtUtilsNotification;
}

namespace QtUtils {

// Where the pop-up's top-left corner rests: 30 pixels from the work area's
// right edge and 10 pixels above its bottom edge.
QPoint notificationRestPosition(const QRect& workArea, const QSize& window);

class Notification : public QDialog {
    Q_OBJECT

public:
    Notification();
    ~Notification() override;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    // Caps the label at limit pixels wide (left aligned, cut, not wrapped);
    // true when it had to.
    static bool limit_qlabel(QLabel* label, int limit);

public slots:
    void changeNotification(const QString& title, const QString& text, const QIcon& icon);
    void position();

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend Notification* showNotification(const QString& title, const QString& text, const QIcon& icon);

    // Starts the timer that slides the pop-up, or that looks at the modal
    // dialogs while it waits.
    void runTimer(int interval);
    void stopTimer();
    // Hides the pop-up until no modal dialog is open.
    void wait();

    std::unique_ptr<Ui::QtUtilsNotification> m_ui;
    QPointer<QTimer> m_timer;
    QRect m_workArea;
    // Hidden by the pop-up itself while a modal dialog is open.
    bool m_waiting = false;
    bool m_steppingAside = false;
};

Notification* showNotification(const QString& title, const QString& text, const QIcon& icon);

}  // namespace QtUtils
