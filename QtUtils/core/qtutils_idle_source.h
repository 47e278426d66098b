// Where the idle watcher learns how long the user has not touched the
// keyboard or mouse.
//
// IdleSource is the seam: the watcher asks it once per check, on the GUI
// thread. systemIdleSource() is the desktop's own: the X screen saver
// extension (libXss) on one display connection, opened on the first query and
// kept for the whole process; it answers only when Qt itself runs on X11
// (platform "xcb"). Elsewhere (offscreen, Wayland), or when the display or the
// extension is missing, it answers nothing, so the watcher never reports the
// user idle. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace QtUtils {

class IdleSource {
public:
    virtual ~IdleSource() = default;
    // Milliseconds since the last input, or nothing when it cannot be read.
    virtual std::optional<int64_t> idleMilliseconds() = 0;
};

std::shared_ptr<IdleSource> systemIdleSource();

}  // namespace QtUtils
