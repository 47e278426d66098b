// bruk::connection_def: one server grid and its settings that outlive a
// connection (identity, control protocol, pinned connection keys, signing
// key), kept in configuration storage one file per setting under
// "Grid\<grid configuration name>\<setting>".
//
// Ownership: instances live on the heap; the multiplexer owns its own, the
// application shares one through bruk::object. A definition is immutable after
// construction; everything that changes lives in storage, so any thread may
// use it.
//
// Throws: get_grid_conf ":Error in 'get_grid_conf'" when the configuration
// name is empty (never after construction). Setting reads and writes never
// fail visibly: storage swallows its errors.
#pragma once

#include "base/bruk_storage.h"

#include <map>
#include <string>

namespace bruk {

class connection_def {
public:
    using params = std::map<std::string, std::string>;

    connection_def(const params& values, xstd::StorageLocation where);
    connection_def(const std::string& grid_id, const std::string& grid_conf_name, const std::string& cp_protocol,
                   xstd::StorageLocation where);
    virtual ~connection_def() = default;
    connection_def(const connection_def&) = delete;
    connection_def& operator=(const connection_def&) = delete;

    // Takes the names from the map; a stored "grid_id" or "cp_protocol" is
    // never replaced by a later, different one.
    virtual void init(const params& values);
    virtual std::string get_address() const;

    // Keeps letters, digits, "." and "-", single spaces between words and no
    // leading or trailing "." or space; "tmp" when nothing is left.
    static void fix_reg_conf(std::string& name);

    std::string get_grid_conf() const;
    void set_grid_setting(const std::string& key, const std::string& value) const;
    std::string get_grid_setting(const std::string& key) const;
    std::string get_grid_id() const;
    std::string get_cp_protocol() const;

    // The sanitised configuration name.
    const std::string& grid_conf_name() const { return grid_conf; }

private:
    xstd::StorageLocation location;
    std::string grid_conf;
    std::string user_conf;
};

}  // namespace bruk
