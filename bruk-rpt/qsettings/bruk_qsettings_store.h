// The QSettings adapter: the one place in the runtime that uses Qt. Keys and
// values are UTF-8 and stored as strings (read back with toString).
//
// Opening creates a store of the given organisation and application in the
// user scope and the platform's native format; the store is the caller's
// (see base/bruk_settings_store.h for its threads and failures).
#pragma once

#include "base/bruk_settings_store.h"

#include <memory>
#include <string>

namespace bruk {

std::unique_ptr<settings_store> open_qsettings_store(const std::string& organisation, const std::string& application);

}  // namespace bruk
