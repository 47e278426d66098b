/*
 * Builds an X11 client message naming the window and sends it to the root window, over the display
 * connection Qt already holds.
 */
#include "core/qtutils_wm_activate.h"

#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>

namespace QtUtils {

bool askWindowManagerToActivate(quintptr nativeWindow)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || nativeWindow == 0)
        return false;
    // Zeroed, so the fields not set below, such as the requestor's own active window, read as
    // none.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(nativeWindow);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2: a pager or task bar, acting for the user; no time stamp.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // XSendEvent only fills Xlib's buffer; without the flush the request could wait there.
    XFlush(display);
    return true;
}

}  // namespace QtUtils
