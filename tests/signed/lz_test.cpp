// LZMA buffers against the reference encoders: lzma_alone writes the known
// size into the header, xz --format=lzma writes "unknown" and an end marker.
#include "signed_env.h"

#include "base/bruk_lzbuffer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace signed_test {
namespace {

// One row of the encoder test. The name becomes the suffix of the test's name, so it must be
// unique and hold only letters, digits and underscores; the switches are appended to the
// lzma_alone command line.
struct lz_case {
    const char* name;
    size_t size;
    std::vector<std::string> switches;
};

class LzmaAlone : public ::testing::TestWithParam<lz_case> {};

TEST_P(LzmaAlone, DecodesByteExact)
{
    const lz_case& c = GetParam();
    scratch dir;
    // The size also serves as the second argument, so the three cases of 70000 bytes ask for the
    // same sample and differ only in their switches.
    const std::string plain = sample_data(c.size, static_cast<unsigned>(c.size));
    write_whole(dir / "plain", plain);
    std::vector<std::string> argv{"/usr/bin/lzma_alone", "e", dir / "plain", dir / "packed"};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    run_ok(argv);
    const std::string packed = read_whole(dir / "packed");

    // The same packed file is decoded twice, in this process and by the driver's lz command, and
    // both results must equal the plain bytes.
    std::string out;
    ASSERT_TRUE(bruk::extract_lz_buffer(packed, out));
    EXPECT_EQ(out, plain);

    const test_support::process_result r = run_brukdrv({"lz", dir / "packed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain);
}

// The numbers in the names are the header's properties byte, (pb * 5 + lp) * 9 + lc. The defaults
// lc=3, lp=0, pb=2 give 10 * 9 + 3 = 93, and lc=0, lp=4, pb=4 give 24 * 9 = 216. With -d12 the
// dictionary is 4096 bytes, far less than the 300000 bytes of data, so the window wraps many
// times.
INSTANTIATE_TEST_SUITE_P(
    Files, LzmaAlone,
    ::testing::Values(lz_case{"empty", 0, {}}, lz_case{"one_byte", 1, {}}, lz_case{"default_props_93", 100000, {}},
                      lz_case{"props_0", 70000, {"-lc0", "-lp0", "-pb0"}},
                      lz_case{"props_216", 70000, {"-lc0", "-lp4", "-pb4"}},
                      lz_case{"lc4_pb4", 70000, {"-lc4", "-lp0", "-pb4"}},
                      lz_case{"small_dictionary", 300000, {"-d12"}},
                      lz_case{"one_megabyte", 1024 * 1024, {"-a0"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A valid lzma_alone buffer of the sample, to be damaged by the cases below.
std::string packed_sample(const scratch& dir, const std::string& plain, const std::vector<std::string>& switches = {})
{
    // Both files are overwritten on each call, so one scratch directory can serve several samples;
    // the caller gets the packed bytes, not the path.
    write_whole(dir / "plain", plain);
    std::vector<std::string> argv{"/usr/bin/lzma_alone", "e", dir / "plain", dir / "packed"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    run_ok(argv);
    return read_whole(dir / "packed");
}

// Writes the declared size, low byte first, into bytes 5 to 12, behind the properties byte and the
// four bytes of dictionary size. The buffer must hold at least 13 bytes. For 20001, which is
// 0x4E21, byte 5 becomes 0x21 and byte 6 becomes 0x4E.
void set_size(std::string& packed, uint64_t size)
{
    for (int i = 0; i < 8; ++i)
        packed[5 + static_cast<size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
}

// The marker text shows that a refusal leaves the caller's output as it was, neither cleared nor
// partly filled.
void expect_refused(const std::string& packed)
{
    std::string out = "untouched";
    EXPECT_FALSE(bruk::extract_lz_buffer(packed, out));
    EXPECT_EQ(out, "untouched");
}

// The driver must end with 1 and print nothing, so that no partly decoded data reaches its output.
void expect_driver_fails(const scratch& dir, const std::string& packed)
{
    write_whole(dir / "bad", packed);
    const test_support::process_result r = run_brukdrv({"lz", dir / "bad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST(LzBuffer, ShortHeadersFail)
{
    scratch dir;
    const std::string packed = packed_sample(dir, sample_data(1000, 1));
    // The header is 1 + 4 + 8 = 13 bytes, so the last round has a complete header with no stream
    // behind it, and that must fail too.
    for (size_t length = 0; length <= 13; ++length) {
        SCOPED_TRACE(length);
        expect_refused(packed.substr(0, length));
    }
    expect_driver_fails(dir, packed.substr(0, 12));
}

TEST(LzBuffer, PropertiesAbove224Fail)
{
    scratch dir;
    std::string packed = packed_sample(dir, sample_data(1000, 2));
    // The largest valid byte comes from pb=4, lp=4, lc=8: (4 * 5 + 4) * 9 + 8 = 224.
    for (int props = 225; props <= 255; ++props) {
        SCOPED_TRACE(props);
        packed[0] = static_cast<char>(props);
        expect_refused(packed);
    }
    // The buffer still carries 255 from the last round of the loop.
    expect_driver_fails(dir, packed);
}

TEST(LzBuffer, LiteralBitsAboveFourFail)
{
    scratch dir;
    // lzma_alone accepts lc up to 8; the decoder keeps lc + lp at most 4.
    const std::string lc5 = packed_sample(dir, sample_data(5000, 3), {"-lc5", "-lp0"});
    expect_refused(lc5);
    expect_driver_fails(dir, lc5);
    // Here lc and lp are each within the limit of 4 and only their sum, 5, is not, so checking lc
    // alone would not be enough.
    expect_refused(packed_sample(dir, sample_data(5000, 3), {"-lc4", "-lp1"}));
}

TEST(LzBuffer, WrongDeclaredSizesFail)
{
    scratch dir;
    const size_t size = 20000;
    const std::string packed = packed_sample(dir, sample_data(size, 4));
    // The last value has the true size in its low 32 bits, so a decoder that cut the field to 32
    // bits would wrongly accept it.
    for (const uint64_t declared : {uint64_t{size} + 1, uint64_t{size} - 1, uint64_t{0}, uint64_t{size} * 2,
                                    bruk::max_lz_size + 1, uint64_t{size} + (uint64_t{1} << 32)}) {
        SCOPED_TRACE(declared);
        std::string damaged = packed;
        set_size(damaged, declared);
        expect_refused(damaged);
        if (declared == size + 1)
            expect_driver_fails(dir, damaged);
    }
}

TEST(LzBuffer, DamagedStreamsFail)
{
    scratch dir;
    const std::string packed = packed_sample(dir, sample_data(20000, 5));
    expect_refused(packed.substr(0, packed.size() - 1));
    expect_refused(packed.substr(0, packed.size() / 2));
    // The stream itself is intact here; a single byte left over after it must be enough for a
    // refusal.
    expect_refused(packed + "x");
}

TEST(LzBuffer, UnknownSizeIsRefusedWithFlatMemory)
{
    scratch dir;
    // The "unknown" size is all ones: a decoder that trusted the low 32 bits
    // of the header would allocate 4 GiB before looking at the stream.
    const std::string plain(1024 * 1024, '\0');
    const std::string packed = run_ok({"/usr/bin/xz", "--format=lzma", "-c"}, plain);
    ASSERT_GT(packed.size(), 13u);
    // Makes sure that the header really says "unknown"; otherwise the refusal below could have
    // another cause.
    ASSERT_EQ(packed.substr(5, 8), std::string(8, '\xff'));

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::string out;
    EXPECT_FALSE(bruk::extract_lz_buffer(packed, out));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the peak of the process and never falls, so the difference is how far the call
    // raised it: less than 16 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);  // kilobytes

    write_whole(dir / "packed", packed);
    const test_support::process_result r = run_brukdrv({"lz", dir / "packed"});
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace signed_test
