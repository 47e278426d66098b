#include "model/tovani_runtime_start.h"

#include "base/bruk_fs.h"
#include "base/bruk_time.h"
#include "bruk_init.h"
#include "core/qtutils_log.h"

#include <exception>

namespace KvoTovani {

void startRuntime()
{
    QtUtils::bruk_qDebug();
    bruk::init runtime(nullptr);
    bruk::enable_debug_dump();
    try {
        bruk::set_directory_to_exe_path();
    } catch (const std::exception&) {
        // A missing folder only costs the data files beside the executable;
        // the rest of start-up works without them.
    }
}

}  // namespace KvoTovani
