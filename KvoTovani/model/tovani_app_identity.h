// The console's identity as the servers see it: the protocol number sent at
// login and returned by Connections::protocolVersion(), the translation
// format version of the table check, and the version told to servers.
// Constants only.
#pragma once

namespace KvoTovani {

inline constexpr int app_proto = 11;
inline constexpr const char* app_tver = "1";
inline constexpr const char* app_version = "2.0.0";

}  // namespace KvoTovani
