// The developer keys (Ctrl+Shift+D the debug window, Ctrl+Shift+R a layout to
// the clipboard): the release of the letter with exactly Shift and Control
// held. Pure; any thread.
#pragma once

#include <QEvent>
#include <QKeyEvent>

namespace QtUtils {

inline bool isDeveloperKey(const QEvent* event, int key)
{
    if (event->type() != QEvent::KeyRelease)
        return false;
    const auto* key_event = static_cast<const QKeyEvent*>(event);
    return key_event->key() == key && key_event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier);
}

}  // namespace QtUtils
