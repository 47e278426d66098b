#include "model/tovani_schedule_enforcer.h"

namespace KvoTovani {

// No rule is enforced yet: the statuses stay as the supporter chose them.
void ensureSchedule() {}

}  // namespace KvoTovani
