#include "core/qtutils_idle_source.h"

#include <QDebug>
#include <QGuiApplication>

// After Qt: Xlib defines macros (Bool, Status, None) that Qt's headers use.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace QtUtils {

namespace {

// Opened on the first query, on the GUI thread, and never closed; null when
// there is no X display to ask.
Display* idle_display()
{
    static Display* const display = []() -> Display* {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return nullptr;
        Display* opened = XOpenDisplay(nullptr);
        if (!opened) {
            qWarning() << "Idle detection: the X display could not be opened";
            return nullptr;
        }
        int event_base = 0;
        int error_base = 0;
        if (!XScreenSaverQueryExtension(opened, &event_base, &error_base)) {
            qWarning() << "Idle detection: the X server has no screen saver extension";
            XCloseDisplay(opened);
            return nullptr;
        }
        return opened;
    }();
    return display;
}

class x11_idle_source final : public IdleSource {
public:
    std::optional<int64_t> idleMilliseconds() override
    {
        Display* display = idle_display();
        if (!display)
            return std::nullopt;
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (!info)
            return std::nullopt;
        std::optional<int64_t> idle;
        if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
            idle = int64_t(info->idle);
        XFree(info);
        return idle;
    }
};

}  // namespace

std::shared_ptr<IdleSource> systemIdleSource()
{
    static const std::shared_ptr<IdleSource> source = std::make_shared<x11_idle_source>();
    return source;
}

}  // namespace QtUtils
