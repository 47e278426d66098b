#include "widgets/qtutils_windows.h"

#include "core/qtutils_wm_activate.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace QtUtils {

namespace {

// Watches the widget for its show and its window for the first exposure
// after it; a child of the widget, so it ends with it.
class FrontOnExpose : public QObject {
public:
    explicit FrontOnExpose(QWidget* widget) : QObject(widget), m_widget(widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Show) {
            m_waiting = true;
            if (QWindow* window = m_widget->windowHandle())
                window->installEventFilter(this);
        } else if (event->type() == QEvent::Expose && m_waiting && m_widget && watched == m_widget->windowHandle() &&
                   m_widget->windowHandle()->isExposed()) {
            m_waiting = false;
            putInFront(m_widget);
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    bool m_waiting = false;
};

}  // namespace

bool isInFront(QWidget* widget)
{
    return widget->isVisible() && !widget->isMinimized() && widget->isActiveWindow();
}

void putInFront(QWidget* widget)
{
    widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
    widget->show();
    widget->raise();
    widget->activateWindow();
    askWindowManagerToActivate(widget->window()->winId());
}

void putInFrontWhenShown(QWidget* widget)
{
    new FrontOnExpose(widget);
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

void showModalDeleteOnClose(QDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->show();
}

void setEnabledForAllChidren(QWidget* widget, bool enabled)
{
    for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setEnabled(enabled);
}

void notificationStyle(QWidget* widget)
{
    widget->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

}  // namespace QtUtils
