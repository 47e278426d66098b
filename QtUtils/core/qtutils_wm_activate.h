// Asking an X11 window manager to activate a top-level window the way a task
// bar does.
//
// Qt's own activation request tells the window manager it comes from the
// application and carries the time of the last X event Qt has read. A
// window manager that prevents focus stealing refuses it when that time is
// older than the moment the user activated another window, which is the
// usual case when the program is asked to come to the front over another
// channel (a second start's hand-over arrives on a local socket, not as an X
// event). A request with the task bar's source is honoured as the user's.
//
// GUI thread only. Nothing is thrown.
#pragma once

#include <QtCore/QtGlobal>

namespace QtUtils {

// Sends _NET_ACTIVE_WINDOW for the native window to the root window; true
// when it was sent (the application runs on X11), false on other platforms
// (offscreen, Wayland), where the caller's Qt request is all there is.
bool askWindowManagerToActivate(quintptr nativeWindow);

}  // namespace QtUtils
