/*
 * Counts down a task's awaited futures, plus one hold kept until start(), and hands the task to
 * its executor when the last hold goes.
 */
#include "base/bruk_pcall.h"

namespace bruk {

void ptask_void::cnt_inc(void* count)
{
    static_cast<std::atomic<int>*>(count)->fetch_add(1, std::memory_order_seq_cst);
}

void ptask_void::fut_value(void* task)
{
    static_cast<ptask_void*>(task)->dec();
}

void ptask_void::fut_exception(void* task, const char*)
{
    auto* self = static_cast<ptask_void*>(task);
    // Drops the holds of the other withdrawn records; the dec() below drops this one's.
    self->remove();
    self->dec();
}

void ptask_void::dec()
{
    if (m_count.fetch_sub(1, std::memory_order_seq_cst) != 1)
        return;
    m_executor.execute(m_executor.ctx, &runnable_f<ptask_void>::run, &runnable_f<ptask_void>::del, this);
}

}  // namespace bruk
