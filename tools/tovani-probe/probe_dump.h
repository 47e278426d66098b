// The probe's "dump": one connection's model as a JSON object, its members
// under the data model's names; maps as objects, sets as sorted arrays,
// statuses as their words, the pending requests as their sorted ids and the
// server's account record as {"name","email","photoLink"} (null while the
// model holds none).
//
// GUI thread (the model's); throws nothing but allocation.
#pragma once

#include <QtCore/QJsonObject>

namespace KvoTovani {
class ConnectionState;
}

namespace TovaniProbe {

QJsonObject dumpState(const KvoTovani::ConnectionState& state);

}  // namespace TovaniProbe
