// Stand-ins for the application's client and user records.
//
// The runtime only needs to copy, assign and destroy these records inside a
// client-or-user tagged union (svar3 over svar_null and these two); it never
// looks at a field. The application owns the real definitions and replaces
// these empty ones with them.
#pragma once

namespace KvoTovani {

struct ClientInfo {};
struct UserInfo {};

}  // namespace KvoTovani
