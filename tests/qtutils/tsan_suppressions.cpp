// The thread sanitizer cannot see glib's own locks (futexes of its own), so
// the keyring's D-Bus worker threads in glib, gio and libsecret look racy to
// it. Reports with a frame in those libraries are left out; races in our own
// frames alone still fail the run.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libsecret-1.so.0\n";
}
