// bruk::ptimer: a future that completes at a given time.
//
// ptimer(due, &id) files a once-only task on the scheduler thread that sets
// the returned future to 1 at the instant `due` of relative_time(). Passing
// the id to cancel_task() before then fails the future with the default
// exception ":", so deferred calls chained to it complete with that failure
// without calling their function. The timer's waiters run on the scheduler
// thread, so they should only hand work on (pcall to the scheduler pool).
//
// Threads: callable on any thread. Throws: whatever filing the task throws;
// the returned future is then never handed out.
#pragma once

#include "base/bruk_fut.h"

namespace bruk {

fut<int> ptimer(long long due, long long* id_out);

}  // namespace bruk
