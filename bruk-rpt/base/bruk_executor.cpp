/*
 * Runs or drops one unit of work; data is released even when the work throws.
 */
#include "base/bruk_executor.h"

namespace bruk {

void runnable::run_and_delete() const
{
    try {
        if (run)
            run(data);
    } catch (...) {
    }
    delete_only();
}

void runnable::delete_only() const
{
    try {
        if (del)
            del(data);
    } catch (...) {
    }
}

}  // namespace bruk
