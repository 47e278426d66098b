/*
 * Checks the counting handle bruk::object: when the object behind it is deleted, by which deleter
 * and how often. Handles made separately from raw pointers must count together if the pointers
 * lead into the same object, even at different addresses, so the tests build them in varied orders
 * and watch counters that destructors raise. Others drop handles from inside the object itself,
 * during assignment and from several threads. The counters live outside the counted objects and
 * have to outlive them.
 */
#include "base/bruk_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Counts destructions per kind so each case can see what was deleted, once.
struct tally {
    int whole = 0;
    int part = 0;
};

struct base_part {
    explicit base_part(tally* t) : counts(t) {}
    virtual ~base_part() { ++counts->part; }
    tally* counts;
    char pad[8]{};
};

// First base of whole. Its virtual destructor and padding take up room, which puts base_part at a
// higher address than the start of the whole object.
struct leading {
    virtual ~leading() = default;
    char pad[8]{};
};

// A whole object whose base_part sits past the start.
struct whole : leading, base_part {
    explicit whole(tally* t) : base_part(t) {}
    ~whole() override { ++counts->whole; }
    char more[16]{};
};

template <typename T>
void* address_of(T* p)
{
    return static_cast<void*>(p);
}

TEST(ObjectHandle, NullPointerGivesEmptyHandles)
{
    bruk::object<whole> empty(nullptr);
    EXPECT_TRUE(empty.empty());
    bruk::object<whole> copy(empty);
    bruk::object<whole> assigned;
    assigned = empty;
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(assigned.empty());
    // Copy and assignment keep the emptiness, and all three handles must refuse access by throwing
    // where a plain pointer would hand out null.
    for (const bruk::object<whole>* h : {&empty, &copy, &assigned}) {
        try {
            h->get();
            FAIL() << "get on an empty handle returned";
        } catch (const bruk::exception& e) {
            EXPECT_STREQ(e.what(), ":Error in 'get'");
        }
        EXPECT_THROW((void)h->operator->(), bruk::exception);
    }
}

// Different ways of making a second handle to one object: the object is
// deleted once, through the whole object's deleter, when the last goes.
struct sharing_case {
    const char* name;
    // Makes the handles; the first element is the last to be dropped.
    std::function<void(whole*, std::vector<std::function<void()>>&)> wrap;
};

TEST(ObjectHandle, HandlesToOneObjectShareOneCount)
{
    const sharing_case cases[] = {
        {"twice from the same pointer",
         [](whole* w, std::vector<std::function<void()>>& drops) {
             // Once wrap has returned, the lambda's copy of the shared_ptr is the sole owner, so
             // its reset destroys the handle at that moment. The lambda is mutable because reset
             // changes the captured copy.
             auto a = std::make_shared<bruk::object<whole>>(w);
             auto b = std::make_shared<bruk::object<whole>>(w);
             drops.push_back([a]() mutable { a.reset(); });
             drops.push_back([b]() mutable { b.reset(); });
         }},
        {"whole first, then its inner base part",
         [](whole* w, std::vector<std::function<void()>>& drops) {
             auto a = std::make_shared<bruk::object<whole>>(w);
             // The cast moves the pointer to the base_part inside w, so a and b are made from two
             // different addresses of one object.
             auto b = std::make_shared<bruk::object<base_part>>(static_cast<base_part*>(w));
             drops.push_back([b]() mutable { b.reset(); });
             drops.push_back([a]() mutable { a.reset(); });
         }},
        {"inner base part first, then the whole",
         [](whole* w, std::vector<std::function<void()>>& drops) {
             // Here the count begins with a pointer into the middle of the object and has to cover
             // the whole of it once a is made.
             auto b = std::make_shared<bruk::object<base_part>>(static_cast<base_part*>(w));
             auto a = std::make_shared<bruk::object<whole>>(w);
             drops.push_back([b]() mutable { b.reset(); });
             drops.push_back([a]() mutable { a.reset(); });
         }},
        {"converted copy of the whole",
         [](whole* w, std::vector<std::function<void()>>& drops) {
             auto a = std::make_shared<bruk::object<whole>>(w);
             // Made from the existing handle and not from a raw pointer, so the conversion itself
             // has to share the count.
             auto b = std::make_shared<bruk::object<base_part>>(*a);
             drops.push_back([b]() mutable { b.reset(); });
             drops.push_back([a]() mutable { a.reset(); });
         }},
    };
    for (const sharing_case& c : cases) {
        SCOPED_TRACE(c.name);
        tally t;
        std::vector<std::function<void()>> drops;
        c.wrap(new whole(&t), drops);
        // Runs from the last index down to 1. With two entries i starts at 2, the test lowers it
        // to 1 and drops[1] runs; the next test ends the loop. Index 0 is left for the final
        // check.
        for (size_t i = drops.size(); i-- > 1;) {
            drops[i]();
            EXPECT_EQ(t.whole, 0);
        }
        drops[0]();
        // One deletion of the whole object runs both destructors, so each count must be 1. A
        // second deletion would raise them further.
        EXPECT_EQ(t.whole, 1);
        EXPECT_EQ(t.part, 1);
    }
}

struct small {
    virtual ~small() { ++*deleted_small; }
    // Has to point to a live counter before any small is destroyed, since the destructor writes
    // through it unchecked.
    static inline int* deleted_small = nullptr;
    char pad[8]{};
};

struct large : small {
    ~large() override { ++*deleted_large; }
    static inline int* deleted_large = nullptr;
    char more[64]{};
};

TEST(ObjectHandle, WiderTypeAtTheSameAddressTakesOverTheDeleter)
{
    int s = 0;
    int l = 0;
    small::deleted_small = &s;
    large::deleted_large = &l;
    // small is the sole base of large and both are polymorphic, so the two pointers differ in type
    // and not in address.
    auto* x = new large;
    {
        bruk::object<small> narrow(static_cast<small*>(x));
        bruk::object<large> wide(x);
        // A narrower handle made later changes nothing.
        bruk::object<small> narrow_again(static_cast<small*>(x));
    }
    // Deleting the large object runs ~large and then ~small, so a single deletion gives 1 and 1.
    EXPECT_EQ(l, 1);
    EXPECT_EQ(s, 1);
}

// Records its run instead of deleting: the test owns the memory.
struct recording_deleter : i_deleter {
    explicit recording_deleter(int* r) : runs(r) {}
    void _delete() override { ++*runs; }
    int* runs;
};

TEST(ObjectHandle, PointerOnePastTheEndStartsItsOwnEntry)
{
    struct block {
        char bytes[16];
    };
    // The blocks are adjacent, so &pair[1] is the end of the first and the start of the second. A
    // range check that took the end as inside would count both handles as one object.
    auto* pair = new block[2];
    int first_runs = 0;
    int second_runs = 0;
    bruk::object<block> first(&pair[0], new recording_deleter(&first_runs));
    bruk::object<block> second(&pair[1], new recording_deleter(&second_runs));
    first.reset();
    EXPECT_EQ(first_runs, 1) << "the second handle joined the first object's count";
    second.reset();
    EXPECT_EQ(second_runs, 1);
    // The recording deleters left the memory alone, so the array is freed here, after both handles
    // have let go.
    delete[] pair;
}

struct self_dropping {
    bruk::object<self_dropping>* owner = nullptr;
    bool* alive = nullptr;
    ~self_dropping() { *alive = false; }
    // Resets the handle that the call came through and then reads a member of its own. That is
    // valid just as long as something else keeps the object alive until the call returns.
    bool drop_owner_and_check()
    {
        owner->reset();
        return *alive;
    }
};

TEST(ObjectHandle, CallThroughTheLastHandleOutlivesItsOwnReset)
{
    bool alive = true;
    bruk::object<self_dropping> h(new self_dropping);
    h.get()->owner = &h;
    h.get()->alive = &alive;
    // operator-> has to hold a reference of its own for the length of the call. alive is still
    // true inside it and turns false once that reference goes as well.
    EXPECT_TRUE(h->drop_owner_and_check());
    EXPECT_FALSE(alive);
    EXPECT_TRUE(h.empty());
}

struct chain {
    // Destroying one link drops the handle to the next, so a deletion starts from within a
    // destructor.
    bruk::object<chain> next;
    int* deleted;
    explicit chain(int* d) : deleted(d) {}
    ~chain() { ++*deleted; }
};

TEST(ObjectHandle, DestructorsDropFurtherHandlesWithoutDeadlock)
{
    int deleted = 0;
    bruk::object<chain> head(new chain(&deleted));
    bruk::object<chain> at = head;
    for (int i = 0; i < 50; ++i) {
        at.get()->next = bruk::object<chain>(new chain(&deleted));
        at = at.get()->next;
    }
    // Reset ahead of head, because at refers to the last link and would keep that one alive.
    at.reset();
    // Starts a cascade through the first object and its 50 followers, 51 in all. A plain lock held
    // while a deleter runs would be asked for again by the next drop and block.
    head.reset();
    EXPECT_EQ(deleted, 51);
}

struct holder {
    bruk::object<holder> self_ref;
    int* deleted;
    explicit holder(int* d) : deleted(d) {}
    ~holder() { ++*deleted; }
};

TEST(ObjectHandle, AssignmentTakesTheNewReferenceFirst)
{
    int deleted = 0;
    {
        bruk::object<holder> only(new holder(&deleted));
        const bruk::object<holder>& same = only;
        // Assigns the handle to itself. Dropping the old reference before taking the new one would
        // bring the count to zero and delete the object.
        only = same;
        EXPECT_FALSE(only.empty());
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);

    // Assigning from a handle that lives inside the object being released.
    int outer_deleted = 0;
    int inner_deleted = 0;
    bruk::object<holder> h(new holder(&outer_deleted));
    h.get()->self_ref = bruk::object<holder>(new holder(&inner_deleted));
    // The handle on the right is a member of the object that h is about to release. Releasing
    // first would destroy it before it was read. Taken first, the inner object survives on h's
    // reference after the outer one has gone with its own.
    h = h.get()->self_ref;
    EXPECT_EQ(outer_deleted, 1);
    EXPECT_EQ(inner_deleted, 0);
    h.reset();
    EXPECT_EQ(inner_deleted, 1);
}

TEST(ObjectHandle, ConcurrentCopiesAndDropsDeleteOnce)
{
    // Atomic, because the last handle can go on any of the threads.
    std::atomic<int> deleted{0};
    struct counted {
        std::atomic<int>* deleted;
        ~counted() { ++*deleted; }
    };
    for (int round = 0; round < 20; ++round) {
        auto* raw = new counted{&deleted};
        bruk::object<counted> shared(raw);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The captured copy of shared keeps the object alive while the thread runs, so new
            // handles made from raw join a count that still exists.
            threads.emplace_back([shared, raw] {
                for (int i = 0; i < 100; ++i) {
                    bruk::object<counted> copy(shared);
                    bruk::object<counted> from_raw(raw);
                    copy = from_raw;
                }
            });
        }
        // The test's own handle goes while the threads may still be running, so the last drop can
        // fall to any of them.
        shared.reset();
        for (std::thread& t : threads)
            t.join();
    }
    // One deletion for each of the 20 rounds; a lower number would mean a lost object, a higher
    // one a double deletion.
    EXPECT_EQ(deleted.load(), 20);
}

}  // namespace
