/*
 * Checks when shared handles free what they point to: a counted block copied across threads, and
 * objects that carry their own count and are asked before deletion. Destructors bump counters kept
 * outside the object, so a test can still read them after the last handle has gone and can tell
 * one deletion from none or two.
 */
#include "base/bruk_refc.h"
#include "base/bruk_rpc_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct destroy_counter {
    static inline std::atomic<int> destroyed{0};
    int value = 0;
    ~destroy_counter() { ++destroyed; }
};

TEST(Refc, ConcurrentDropsFreeTheBlockOnce)
{
    destroy_counter::destroyed = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        {
            // This handle ends with the inner block, possibly while the threads still copy theirs,
            // so the last drop can fall on the test thread or on one of the four.
            bruk::refc<destroy_counter> shared;
            shared->value = round;
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([copy = shared]() mutable {
                    for (int i = 0; i < 200; ++i) {
                        bruk::refc<destroy_counter> more(copy);
                        // Both handles name the same block, so the assignment must not free it
                        // while releasing the old reference.
                        copy = more;
                    }
                });
            }
        }
        for (std::thread& t : threads)
            t.join();
    }
    EXPECT_EQ(destroy_counter::destroyed.load(), 20);
}

class plugin : public bruk::refc_obj_class {
public:
    plugin(int* deleted, bool keep_alive) : m_deleted(deleted), m_keep_alive(keep_alive) {}
    ~plugin() override { ++*m_deleted; }
    // Returning true keeps the handle from deleting the object, which then has to be ended by
    // someone else; false lets the deletion go ahead.
    bool on_refc_delete() override
    {
        asked = true;
        return m_keep_alive;
    }
    bool asked = false;
    int calls() { return ++m_calls; }

private:
    int* m_deleted;
    bool m_keep_alive;
    int m_calls = 0;
};

TEST(RefcObj, LastReferenceAsksThenDeletes)
{
    struct scenario {
        const char* name;
        bool keep_alive;
        int deleted_after;
    };
    const scenario scenarios[] = {{"object ends itself", true, 0}, {"default deletion", false, 1}};
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        int deleted = 0;
        auto* raw = new plugin(&deleted, s.keep_alive);
        {
            bruk::refc_obj<plugin> a(raw);
            bruk::refc_obj<bruk::refc_obj_class> b(a);
            // The handle to the base class shares the object's own count.
            EXPECT_EQ(raw->count.load(), 2);
            EXPECT_EQ(a->calls(), 1);
            EXPECT_EQ(raw->count.load(), 2);
        }
        EXPECT_EQ(deleted, s.deleted_after);
        // The pointer is still valid only if the object refused deletion, and the test must then
        // delete it itself.
        if (s.keep_alive) {
            EXPECT_TRUE(raw->asked);
            delete raw;
        }
    }
}

TEST(RefcObj, EmptyPointerResetsQuietlyAndRefusesAccess)
{
    bruk::refc_obj<plugin> empty;
    empty.reset();
    EXPECT_TRUE(empty.empty());
    try {
        (void)empty->calls();
        FAIL() << "access through an empty pointer returned";
    } catch (const bruk::exception& e) {
        EXPECT_STREQ(e.what(), ":Error in 'get'");
    }
}

TEST(RefcObj, SafeCallKeepsTheObjectThroughItsOwnReset)
{
    int deleted = 0;
    struct resetter : plugin {
        using plugin::plugin;
        bruk::refc_obj<resetter>* owner = nullptr;
        int drop_owner()
        {
            owner->reset();
            return calls();
        }
    };
    bruk::refc_obj<resetter> h(new resetter(&deleted, false));
    h.get()->owner = &h;
    // The arrow holds a reference until the full expression ends, so the object outlives the reset
    // of its one owner and calls() can still change a member. The deletion has happened by the
    // next line.
    EXPECT_EQ(h->drop_owner(), 1);
    EXPECT_EQ(deleted, 1);
}

}  // namespace

namespace {

// An answer-ignoring reply handler, as the application's plug-in forwarding
// passes one.
class ignoring_handler : public bruk::rpc_plugin_handle_reply_i {
public:
    explicit ignoring_handler(int* deleted) : m_deleted(deleted) {}
    ~ignoring_handler() override { ++*m_deleted; }
    bruk::executor get_executor() override { return bruk::executor{}; }
    void handle_reply(netbuf&) override {}
    void handle_exception(const bruk::exception&) override {}
    void handle_plugin_error() override {}

private:
    int* m_deleted;
};

TEST(RefcObj, ReplyHandlerHeldThroughItsInterface)
{
    int deleted = 0;
    {
        const bruk::refc_obj<ignoring_handler> concrete(new ignoring_handler(&deleted));
        const bruk::refc_obj<bruk::rpc_plugin_handle_reply_i> handler(concrete);
        EXPECT_EQ(handler->get_executor().execute, nullptr);
    }
    // The two handles of different types shared one count, so the handler is deleted once, when
    // the second goes.
    EXPECT_EQ(deleted, 1);
}

}  // namespace
