/*
 * Installs one application-wide event filter that notes the widget the mouse enters and opens the
 * inspector on it at a key shortcut.
 */
#include "widgets/qtutils_vdb_open.h"

#include "widgets/qtutils_visualdebugger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace QtUtils {

void enableVisualDebugger()
{
    static OpenVisualDebugger* filter = nullptr;
    if (filter)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    // The static pointer stays null on this path, so a later call can still install the filter
    // once the application exists.
    if (!app) {
        qDebug("enableVisualDebugger: no application object");
        return;
    }
    filter = new OpenVisualDebugger;
    app->installEventFilter(filter);
}

bool OpenVisualDebugger::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        m_entered = watched->isWidgetType() ? watched : nullptr;
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() == Qt::Key_V && key->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier)) {
            // The pointer is not kept, because the window deletes itself when closed.
            if (m_entered)
                new VisualDebugger(m_entered);
            return true;
        }
    }
    return false;
}

}  // namespace QtUtils
