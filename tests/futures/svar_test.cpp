/*
 * Checks the unions bruk::svar2 and bruk::svar3 through their tag, which is 0 when empty and
 * otherwise the position, from 1, of the held alternative. A counting element type records copies,
 * assignments and destructions in static counters, so a table of steps can tell which element
 * operations a union call performed. Those steps share one union and run in order, each starting
 * from what the step before left. The other tests copy whole unions, read the wrong alternative,
 * and hold record types beside a null alternative.
 */
#include "base/bruk_app_records.h"
#include "base/bruk_svar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts the element operations the union performs.
struct probe {
    static inline int copies = 0;
    static inline int assigns = 0;
    static inline int destroys = 0;
    static void clear() { copies = assigns = destroys = 0; }

    std::string text;
    explicit probe(std::string t) : text(std::move(t)) {}
    // Declaring the copy operations and the destructor suppresses the implicit moves, so moving a
    // probe also ends here and is counted.
    probe(const probe& o) : text(o.text) { ++copies; }
    probe& operator=(const probe& o)
    {
        text = o.text;
        ++assigns;
        return *this;
    }
    ~probe() { ++destroys; }
};

using value_or_text = bruk::svar2<probe, std::string>;

TEST(Svar, ElementOperationsFollowTheHeldAlternative)
{
    struct step {
        const char* name;
        void (*act)(value_or_text& v, const probe& p);
        int tag;
        int copies, assigns, destroys;
    };
    // The order of the rows matters. The union is empty before the first, holds a probe until the
    // fourth replaces it with a string, and is empty again after the fifth.
    const step steps[] = {
        {"construct_from on empty copies", [](value_or_text& v, const probe& p) { v.construct_from(p); }, 1, 1, 0, 0},
        {"assign_from the same alternative assigns",
         [](value_or_text& v, const probe& p) { v.assign_from(p); }, 1, 0, 1, 0},
        {"assign_from the held value itself does nothing",
         [](value_or_text& v, const probe&) { v.assign_from(v.get<probe>()); }, 1, 0, 0, 0},
        {"assign_from another alternative destroys first",
         [](value_or_text& v, const probe&) { v.assign_from(std::string("other")); }, 2, 0, 0, 1},
        {"destroy of a string leaves empty", [](value_or_text& v, const probe&) { v.destroy(); }, 0, 0, 0, 0},
        {"destroy of empty stays empty", [](value_or_text& v, const probe&) { v.destroy(); }, 0, 0, 0, 0},
    };
    const probe source("x");
    value_or_text v;
    EXPECT_EQ(v.tag(), 0);
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        // Clearing before each call keeps the setup and the earlier rows out of the counts.
        probe::clear();
        s.act(v, source);
        EXPECT_EQ(v.tag(), s.tag);
        EXPECT_EQ(probe::copies, s.copies);
        EXPECT_EQ(probe::assigns, s.assigns);
        EXPECT_EQ(probe::destroys, s.destroys);
    }
}

TEST(Svar, CopiesCarryTheHeldAlternative)
{
    value_or_text held;
    held.construct_from(probe("kept"));
    value_or_text copy(held);
    EXPECT_EQ(copy.get<probe>().text, "kept");

    value_or_text empty;
    value_or_text empty_copy(empty);
    EXPECT_EQ(empty_copy.tag(), 0);

    copy = empty;
    EXPECT_EQ(copy.tag(), 0);
    copy = held;
    // Going through a reference to the union itself makes the next line a self-assignment, which
    // has to keep the held probe.
    const auto& same = copy;
    copy = same;
    EXPECT_EQ(copy.get<probe>().text, "kept");
    try {
        (void)copy.get<std::string>();
        FAIL() << "get of the other alternative returned";
    } catch (const bruk::exception& e) {
        EXPECT_STREQ(e.what(), ":Error in 'get'");
    }
}

TEST(Svar, ClientOrUserRecord)
{
    using record = bruk::svar3<bruk::svar_null, KvoTovani::ClientInfo, KvoTovani::UserInfo>;
    // Tags follow the order of the type list: svar_null is 1, ClientInfo 2 and UserInfo 3. Holding
    // svar_null is therefore different from being empty, which is 0.
    record r;
    r.construct_from(KvoTovani::ClientInfo{});
    record copy = r;
    EXPECT_EQ(copy.tag(), 2);
    copy.assign_from(KvoTovani::UserInfo{});
    EXPECT_EQ(copy.tag(), 3);
    copy.assign_from(bruk::svar_null{});
    EXPECT_EQ(copy.tag(), 1);
}

}  // namespace
