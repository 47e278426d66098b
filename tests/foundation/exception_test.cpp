/*
 * Checks how an exception's message is put together: from a code and a text joined by a colon,
 * from text streamed in later, and from errno. Streamed text joins the message once, however often
 * that is read, and travels with copies and assignments.
 */
#include "base/bruk_exception.h"
#include "base/bruk_fmt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(Exception, DefaultMessageIsAColon)
{
    EXPECT_STREQ(bruk::exception().what(), ":");
}

TEST(Exception, FunctionNamesTheOperation)
{
    EXPECT_STREQ(bruk::exception::function("localtime").what(), ":Error in 'localtime'");
}

TEST(Exception, StreamedTextFollowsTheMessage)
{
    bruk::exception e("base");
    e.stream() << " and " << 42;
    // Read twice on purpose: adding the streamed text at each read would give "base and 42 and 42"
    // the second time.
    EXPECT_STREQ(e.what(), "base and 42");
    EXPECT_STREQ(e.what(), "base and 42");
    e.stream() << "!";
    const bruk::exception copy(e);
    EXPECT_EQ(copy.description(), "base and 42!");
}

TEST(Exception, AssignmentDiscardsOwnPendingText)
{
    bruk::exception target("old");
    target.stream() << " pending";
    bruk::exception source("new");
    source.stream() << " folded";
    // The source's streamed text must come along, while the target's " pending" must not turn up
    // behind the new message.
    target = source;
    EXPECT_EQ(target.description(), "new folded");
}

TEST(Exception, SystemErrorNamesCallAndPlace)
{
    // system_error is passed no error number and reports the one in errno, so errno is set right
    // before the call.
    errno = ENOENT;
    const bruk::exception e = bruk::exception::system_error("get_file", "open");
    EXPECT_EQ(e.description(), ":Error 2 from 'open' (called in 'get_file'): No such file or directory");
}

TEST(Exception, WrapThrowsCodeColonMessage)
{
    try {
        XSTD_THROW("/xstd/base64/decode", "Decode error");
        FAIL() << "thr returned";
    } catch (const bruk::exception& e) {
        EXPECT_STREQ(e.what(), "/xstd/base64/decode:Decode error");
    }
}

}  // namespace
