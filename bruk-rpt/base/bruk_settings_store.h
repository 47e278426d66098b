// bruk::settings_store: a store of text values under text keys, kept by the
// desktop's settings service. The runtime sees only this interface; the one
// implementation is the QSettings adapter (qsettings/bruk_qsettings_store.h),
// so no toolkit type reaches the runtime's headers.
//
// Ownership: whoever opens a store owns it; what was set is written no later
// than the store's destruction.
// Threads: one thread at a time per store object; stores of the same name
// opened on different threads serialise their own file access.
// Failures: nothing throws but allocation; an absent key reads as "" and a
// failed write is silent.
#pragma once

#include <string>

namespace bruk {

class settings_store {
public:
    virtual ~settings_store() = default;

    virtual std::string value(const std::string& key) const = 0;
    virtual void set_value(const std::string& key, const std::string& value) = 0;
};

}  // namespace bruk
