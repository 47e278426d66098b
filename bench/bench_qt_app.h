// The one Qt application of a benchmark process that needs one, made on
// first use: the runtime started in a fresh home first, then the offscreen
// platform and the application type the benchmark needs (QGuiApplication for
// models, QApplication for widgets). The application lives until the process
// ends. Main thread only.
#pragma once

#include "bench_home.h"

#include <QtCore/QByteArray>

#include <string>

namespace bench {

template <typename Application>
void ensure_offscreen_application(const char* program)
{
    static std::string name = program;
    static char* argv[] = {name.data(), nullptr};
    static int argc = 1;
    static Application* app = nullptr;
    if (!app) {
        start_runtime_in_fresh_home();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new Application(argc, argv);
    }
}

}  // namespace bench
