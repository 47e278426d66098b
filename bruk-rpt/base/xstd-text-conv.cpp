/*
 * Converts text by feeding the whole input to iconv and collecting its output through one fixed
 * block. The convert template drives the loop and decides which errors end it, while a conversion
 * object holds the descriptor for the length of the call. The named helpers choose the character
 * sets, with wide characters as the common middle form.
 */
#include "base/xstd-text-conv.h"

#include "base/bruk_exception.h"

#include <cerrno>
#include <vector>

namespace xstd {

namespace {

constexpr size_t block_size = 65536;

// Owns one iconv descriptor; close() reports a failing close, the destructor
// covers every other way out.
class conversion {
public:
    conversion(const char* to, const char* from) : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw bruk::exception::function("convert");
    }
    ~conversion()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    // A copy would close the same descriptor a second time.
    conversion(const conversion&) = delete;
    conversion& operator=(const conversion&) = delete;

    iconv_t get() const { return m_cd; }

    void close()
    {
        const int result = iconv_close(m_cd);
        // Cleared before the throw, so the destructor does not close the descriptor again.
        m_cd = reinterpret_cast<iconv_t>(-1);
        if (result != 0)
            throw bruk::exception::function("convert");
    }

private:
    iconv_t m_cd;
};

}  // namespace

template <typename Out, typename In>
void convert(iconv_call call, Out& out, const In& in, const char* to, const char* from)
{
    using out_char = typename Out::value_type;
    constexpr size_t in_unit = sizeof(typename In::value_type);
    // A full block must hold a whole number of output characters, or the division below would lose
    // bytes.
    static_assert(block_size % sizeof(out_char) == 0);

    conversion cd(to, from);
    std::vector<char> block(block_size);
    // iconv's input argument is not const, but iconv never writes through it.
    char* in_ptr = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    size_t in_left = in.size() * in_unit;
    while (in_left > 0) {
        char* out_ptr = block.data();
        size_t out_left = block.size();
        const size_t result = call(cd.get(), &in_ptr, &in_left, &out_ptr, &out_left);
        // Saved at once, because the append below may allocate and change errno.
        const int error = errno;
        const size_t produced = (block.size() - out_left) / sizeof(out_char);
        // Output is kept before the error is examined, since iconv may have converted part of the
        // input before it stopped.
        out.append(reinterpret_cast<const out_char*>(block.data()), produced);
        if (result != static_cast<size_t>(-1))
            continue;
        if (error == EINVAL)
            break;
        // Stepping over one input unit guarantees progress: UTF-8 input 'a', FF, 'b' comes out as
        // "ab".
        if (error == EILSEQ) {
            const size_t skip = in_left < in_unit ? in_left : in_unit;
            in_ptr += skip;
            in_left -= skip;
        } else if (error != E2BIG) {
            // E2BIG only means that the block is full, so the loop goes on with an empty one.
            throw bruk::exception::function("convert");
        }
    }
    cd.close();
}

// The template body is visible only in this file, so other files can link to just these two
// instances.
template void convert<std::wstring, std::string>(iconv_call, std::wstring&, const std::string&, const char*,
                                                 const char*);
template void convert<std::string, std::wstring>(iconv_call, std::string&, const std::wstring&, const char*,
                                                 const char*);

std::wstring to_wide(const char* charset, const std::string& text)
{
    std::wstring out;
    convert(iconv, out, text, "wchar_t", charset);
    return out;
}

std::string from_wide(const char* charset, const std::wstring& text)
{
    std::string out;
    convert(iconv, out, text, charset, "wchar_t");
    return out;
}

std::wstring wide(const std::string& text)
{
    return to_wide("UTF-8", text);
}

std::string to_utf16le(const std::string& text)
{
    return from_wide("UTF-16LE", wide(text));
}

}  // namespace xstd
