/*
 * Raises, places and styles top-level windows. Work that needs a mapped window goes through
 * ExposeAction: a show arms it, the next exposure runs putInFront or fitInScreen once, and a later
 * show arms it again. fitInScreen can therefore run twice for one dialog, first with an estimated
 * frame and then with the real one.
 */
#include "widgets/qtutils_windows.h"

#include "core/qtutils_wm_activate.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace QtUtils {

namespace {

// Watches the widget for its show and its window for the first exposure
// after it, when a window manager has framed and placed it, and then runs
// the action; a child of the widget, so it ends with it. A widget shown
// already waits for its next exposure.
class ExposeAction : public QObject {
public:
    ExposeAction(QWidget* widget, void (*action)(QWidget*)) : QObject(widget), m_widget(widget), m_action(action)
    {
        widget->installEventFilter(this);
        if (widget->isVisible())
            waitForExposure();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Show) {
            waitForExposure();
        } else if (event->type() == QEvent::Expose && m_waiting && m_widget && watched == m_widget->windowHandle() &&
                   m_widget->windowHandle()->isExposed()) {
            // Cleared before the action runs, so that exposures the action causes, by a resize for
            // instance, do not run it again.
            m_waiting = false;
            m_action(m_widget);
        }
        return false;
    }

private:
    void waitForExposure()
    {
        m_waiting = true;
        // Done at each show because the widget may have got a new window since. Installing the
        // same filter twice does not make it run twice. A child widget without a native window has
        // no handle, so its action never runs.
        if (QWindow* window = m_widget->windowHandle())
            window->installEventFilter(this);
    }

    QPointer<QWidget> m_widget;
    void (*m_action)(QWidget*);
    bool m_waiting = false;
};

}  // namespace

bool isInFront(QWidget* widget)
{
    return widget->isVisible() && !widget->isMinimized() && widget->isActiveWindow();
}

void putInFront(QWidget* widget)
{
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
    widget->show();
    widget->raise();
    widget->activateWindow();
    askWindowManagerToActivate(widget->window()->winId());
}

void putInFrontWhenShown(QWidget* widget)
{
    new ExposeAction(widget, putInFront);
}

void fitInScreenWhenShown(QWidget* widget)
{
    new ExposeAction(widget, fitInScreen);
}

void embedWidget(QWidget* container, QWidget* child, int margin)
{
    QLayout* layout = container->layout();
    if (!layout)
        layout = new QVBoxLayout(container);
    if (margin >= 0)
        layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(child);
}

void fitInScreen(QWidget* widget)
{
    if (!widget || !widget->isWindow() || (widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const bool placed = widget->testAttribute(Qt::WA_Moved) || widget->isVisible();
    QRect inner = widget->isVisible() ? widget->geometry() : widget->normalGeometry();
    if (!widget->testAttribute(Qt::WA_Resized) && !widget->isVisible())
        inner.setSize(widget->sizeHint().expandedTo(widget->minimumSizeHint()).expandedTo(widget->minimumSize()));
    QScreen* screen = QGuiApplication::screenAt(inner.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // A frame the window manager has drawn is known once shown; before that
    // a title bar and borders as most draw them.
    QMargins frame;
    if (widget->isVisible() && widget->frameGeometry() != widget->geometry()) {
        const QRect outer = widget->frameGeometry();
        const QRect shown = widget->geometry();
        frame = QMargins(shown.left() - outer.left(), shown.top() - outer.top(), outer.right() - shown.right(),
                         outer.bottom() - shown.bottom());
    } else {
        const int border = 4;
        frame = QMargins(border, widget->style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
    }
    // A room of 1920x1080 with margins of 4, 28, 4 and 4 leaves 1912x1048 for the contents; a
    // larger minimum size wins over that.
    const QSize most = room.marginsRemoved(frame).size().expandedTo(widget->minimumSize());
    QRect fitted(inner.topLeft(), inner.size().boundedTo(most));
    if (placed) {
        const QRect outer = fitted.marginsAdded(frame);
        // With a room from 0 to 1919, a frame from 1800 to 2199 gives max(-1800, -280), so it
        // moves left by 280. When the frame is wider than the room the left edge wins, and
        // likewise the top one, which keeps the title bar in view.
        const int dx = std::max(room.left() - outer.left(), std::min(0, room.right() - outer.right()));
        const int dy = std::max(room.top() - outer.top(), std::min(0, room.bottom() - outer.bottom()));
        fitted.translate(dx, dy);
        if (fitted != inner)
            widget->setGeometry(fitted);
    } else if (fitted.size() != inner.size()) {
        // Only the size is set, which leaves the position to the window manager.
        widget->resize(fitted.size());
    }
}

void showModalDeleteOnClose(QDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Must come before show(): a change of modality does not take effect on a visible window.
    dialog->setModal(true);
    fitInScreen(dialog);
    fitInScreenWhenShown(dialog);
    dialog->show();
}

void setEnabledForAllChidren(QWidget* widget, bool enabled)
{
    // Deeper widgets follow their parent's state through Qt, and one disabled by itself stays
    // disabled when its parent is enabled again.
    for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setEnabled(enabled);
}

void notificationStyle(QWidget* widget)
{
    // Replaces all earlier window flags and hides a visible widget, so call it before showing.
    widget->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

}  // namespace QtUtils
