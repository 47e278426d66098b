// The schedule enforcer: the one object that applies the connections'
// schedule rules to their statuses. ensureSchedule() makes it on first use;
// later calls do nothing. GUI thread only; nothing throws.
#pragma once

namespace KvoTovani {

void ensureSchedule();

}  // namespace KvoTovani
