// Checks against Python's standard library: base64, hashlib, urllib.parse and
// the UTF-16 codec, over the deterministic cases of python_peer.py.
#include "base/bruk_hash.h"
#include "base/bruk_urlcode.h"
#include "base/xstd-text-b64.h"
#include "base/xstd-text-conv.h"
#include "base/xstd-text-hex.h"

#include "support/netbuf_env.h"
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using fields = std::vector<std::string>;

// The peer's lines, each split into its kind and its hex fields decoded.
std::vector<fields> peer_cases()
{
    const auto peer = test_support::run_process({"/usr/bin/python3", TEST_SOURCE_DIR "/text/python_peer.py"});
    // A failed peer run yields an empty list, which the size checks at the head of the tests turn
    // into a failure.
    if (peer.status != 0)
        return {};
    std::vector<fields> cases;
    std::istringstream lines(peer.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        fields f;
        std::string word;
        words >> word;
        f.push_back(word);
        while (words >> word) {
            // The peer writes "-" for an empty field, because splitting on blanks could never
            // yield an empty word. It has to become an empty string before dehexcode sees it,
            // which refuses an odd length.
            std::string bytes = word == "-" ? std::string() : word;
            xstd::dehexcode(bytes);
            f.push_back(bytes);
        }
        cases.push_back(f);
    }
    return cases;
}

class PythonPeer : public testing::Test {
protected:
    // The peer runs once for the suite, and both tests pick their lines from the shared result.
    static void SetUpTestSuite() { s_cases = peer_cases(); }

    static std::vector<fields> of_kind(const std::string& kind)
    {
        std::vector<fields> out;
        for (const fields& f : s_cases) {
            if (f[0] == kind)
                out.push_back(f);
        }
        return out;
    }

    static inline std::vector<fields> s_cases;
};

TEST_F(PythonPeer, BytesCases)
{
    const auto cases = of_kind("bytes");
    // Without this bound an empty list would pass, since the loop below would check nothing.
    ASSERT_GT(cases.size(), 80u) << "python3 peer did not run";
    for (const fields& f : cases) {
        // The kind and six data fields. ASSERT leaves the test here, before the indexing below
        // could pass the end.
        ASSERT_EQ(f.size(), 7u);
        const std::string& data = f[1];
        SCOPED_TRACE("length " + std::to_string(data.size()));
        EXPECT_EQ(xstd::encode_base64(data, xstd::base64_encoding).to_string(), f[2]);
        std::string decoded = f[2];
        xstd::decode_base64(decoded, xstd::base64_encoding);
        EXPECT_EQ(decoded, data);
        // Cuts at the first '=', so "YQ==" becomes "YQ" and must still decode to "a". Without
        // padding find gives npos and substr keeps the whole text.
        std::string unpadded = f[2].substr(0, f[2].find('='));
        xstd::decode_base64(unpadded, xstd::base64_encoding);
        EXPECT_EQ(unpadded, data);
        EXPECT_EQ(xstd::get_md5(data), f[3]);
        xstd::sha512 digest;
        digest.update(netbuf::from_string(data));
        EXPECT_EQ(digest.finish(), f[4]);
        EXPECT_EQ(urldecode(f[5]), data);
        EXPECT_EQ(percentdecode(f[6]), data);
        // The encoder is checked by round trip, not against the peer's text.
        EXPECT_EQ(urldecode(urlencode(data)), data);
    }
}

TEST_F(PythonPeer, Utf16le)
{
    const auto cases = of_kind("unicode");
    ASSERT_EQ(cases.size(), 40u) << "python3 peer did not run";
    for (const fields& f : cases)
        EXPECT_EQ(xstd::to_utf16le(f[1]), f[2]) << xstd::hexcode(f[1]);
}

}  // namespace
