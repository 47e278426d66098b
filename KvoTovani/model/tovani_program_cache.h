// The program cache: the folder that keeps the parts of signed program
// packages for one run of the console, so a second download of the same
// program only fetches the parts that changed.
//
// The folder is per user, under $XDG_CACHE_HOME (else "~/.cache"), named
// "Kvo Tovani program cache" + "_" + Unix time + "_" + a random number, mode
// 0700. The first call of a run removes this user's earlier folders of that
// name (symbolic links are removed, never followed) and makes a new one; the
// path then stays the same for the run unless the folder disappears.
//
// Threads: any; the runtime's global lock guards the remembered path.
// Throws: bruk::exception ":Error in 'programDownloadCacheDir'" when no folder
// could be made in 100 tries.
#pragma once

#include <string>

namespace KvoTovani {

// The folder's path (UTF-8).
std::string programDownloadCacheDir();

}  // namespace KvoTovani
