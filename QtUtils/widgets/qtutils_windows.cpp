#include "widgets/qtutils_windows.h"

#include "core/qtutils_wm_activate.h"

#include <QDialog>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace QtUtils {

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
