// KvoTovani::startRuntime: brings up the runtime library the way the console
// does before anything else of it runs, so the console and the probe start
// alike.
//
// Runtime log lines then go to Qt's debug output; the runtime is started once
// (a second call throws bruk::exception, as bruk::init does); the working
// directory becomes the executable's folder, where the data files lie. When
// that change fails the data files are looked for in the inherited working
// directory and start-up goes on. Main thread, with the Qt application made.
#pragma once

namespace KvoTovani {

void startRuntime();

}  // namespace KvoTovani
