/*
 * Cleans the configuration name of a server grid and reads and writes that grid's settings under a
 * storage path built from it. The constructors run init, which must fix the name before it touches
 * a setting, because each key contains it. Identity and protocol are read back from storage, so
 * the getters return the stored value and not the one last offered.
 */
#include "transport/bruk_connection_def.h"

#include "base/bruk_exception.h"
#include "base/bruk_fmt.h"
#include "base/xstd-text.h"

#include <cctype>

namespace bruk {

connection_def::connection_def(const params& values, xstd::StorageLocation where) : location(where)
{
    // During construction this virtual call reaches this class's init, not an override in a
    // derived class.
    init(values);
}

connection_def::connection_def(const std::string& grid_id, const std::string& grid_conf_name,
                               const std::string& cp_protocol, xstd::StorageLocation where)
    : connection_def(params{{"grid_id", grid_id}, {"grid_conf", grid_conf_name}, {"cp_protocol", cp_protocol}},
                     where)
{
}

void connection_def::init(const params& values)
{
    grid_conf = xstd::take(values, "grid_conf");
    fix_reg_conf(grid_conf);
    if (location == xstd::per_user) {
        user_conf = xstd::take(values, "user_conf");
        fix_reg_conf(user_conf);
    }
    for (const char* first_stays : {"grid_id", "cp_protocol"}) {
        const std::string offered = xstd::take(values, first_stays);
        // First value wins: with "A" stored as grid_id, an offered "B" is ignored, and an empty
        // offer stores nothing.
        if (!offered.empty() && get_grid_setting(first_stays).empty())
            set_grid_setting(first_stays, offered);
    }
}

void connection_def::fix_reg_conf(std::string& name)
{
    // The result becomes one level of a storage path, so a backslash must not survive. " My  Grid
    // (EU) .1." ends as "My Grid EU.1"; a non-ASCII letter turns into spaces, byte by byte.
    for (char& c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool ascii_alnum = byte < 0x80 && std::isalnum(byte);
        if (!ascii_alnum && c != '.' && c != '-')
            c = ' ';
    }
    while (replace_all(name, "  ", " ")) {
    }
    // Runs after the spaces are collapsed, so at most one space stands before a dot.
    while (replace_all(name, " .", ".")) {
    }
    while (!name.empty() && (name.front() == '.' || name.front() == ' '))
        name.erase(0, 1);
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    if (name.empty())
        name = "tmp";
}

std::string connection_def::get_grid_conf() const
{
    if (grid_conf.empty())
        throw exception::function("get_grid_conf");
    return "Grid\\" + grid_conf;
}

void connection_def::set_grid_setting(const std::string& key, const std::string& value) const
{
    xstd::set_config_string_ex(location, get_grid_conf() + "\\" + key, value, xstd::persistent);
}

std::string connection_def::get_grid_setting(const std::string& key) const
{
    return xstd::get_config_string_ex(location, get_grid_conf() + "\\" + key);
}

std::string connection_def::get_grid_id() const
{
    return get_grid_setting("grid_id");
}

std::string connection_def::get_cp_protocol() const
{
    return get_grid_setting("cp_protocol");
}

std::string connection_def::get_address() const
{
    return get_grid_setting("address");
}

}  // namespace bruk
