// For the test areas that run Qt with the keyring and the GUI executor
// (each adds this file to its own executable, since a library member that
// nothing references would not be linked in).
// Reports the thread sanitizer cannot judge, because the synchronisation sits
// in uninstrumented libraries behind locks of their own (futexes it cannot
// see):
// - glib, gio and libsecret: the keyring's D-Bus worker threads;
// - the carrier object of QtUtils::exe_in_thread, whose moc code Qt calls on
//   the target thread before the carrier's own lock is taken (the task it
//   carries is handed over under that lock and stays checked);
// - the connection adapter's hand-over to the GUI thread from a transport
//   thread: Qt appends to the GUI thread's posted-event list under a
//   futex-based lock of its own while the GUI thread posts to it as well.
// Every other report still fails the run.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libsecret-1.so.0\n"
           "race:QtUtils::ExecuteInThread::metaObject\n"
           "race:KvoTovani::AutoTransport::onGuiThread\n";
}
