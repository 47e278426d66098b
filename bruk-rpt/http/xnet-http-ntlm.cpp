// The low-level DES calls are deprecated in OpenSSL 3 but need no legacy
// provider, unlike the EVP route to single DES.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "http/xnet-http-ntlm.h"

#include "base/bruk_fmt.h"
#include "base/bruk_hash.h"
#include "base/xstd-text-b64.h"
#include "base/xstd-text-conv.h"
#include "base/xstd-text.h"
#include "http/xnet-http-auth.h"

#include <openssl/des.h>

#include <cstring>

namespace xnet {

namespace {

// Eight bytes including the final zero, which is why it is copied by sizeof and not as a C string.
const char signature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

// Writes the low byte first: 0x8201 becomes 01 82. It overwrites in place, so out must already
// reach pos + 1.
void encode_short(std::string& out, size_t pos, size_t value)
{
    if (value > 65535)
        XSTD_THROW("/xnet/ntlm/encode_short", "Number too big");
    out[pos] = static_cast<char>(value & 0xff);
    out[pos + 1] = static_cast<char>(value >> 8);
}

uint16_t decode_short(const std::string& bytes)
{
    if (bytes.size() != 2)
        XSTD_THROW("/xnet/ntlm/decode_short", "Wrong size " + std::to_string(bytes.size()));
    // The unsigned casts stop sign extension: bytes 82 01 give 0x0182, while a signed first byte
    // would fill the high byte with ones.
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                 (static_cast<unsigned char>(bytes[1]) << 8));
}

// Writes the 8-byte buffer descriptor at pos, pointing at the current end of
// the message, and appends the payload there.
void put_security_buffer(std::string& message, size_t pos, const std::string& payload)
{
    encode_short(message, pos, payload.size());
    encode_short(message, pos + 2, payload.size());
    // The offset is the size before the payload is appended, so this must precede the append. It
    // goes through encode_short, so a payload must start at or below 65535; the two bytes above it
    // stay zero.
    encode_short(message, pos + 4, message.size());
    message[pos + 6] = 0;
    message[pos + 7] = 0;
    message += payload;
}

// The zero fill leaves unset descriptors and flags at 0. The size must be at least 9 to hold the
// type byte.
std::string header(size_t size, char type)
{
    std::string message(size, '\0');
    std::memcpy(message.data(), signature, sizeof signature);
    message[8] = type;
    return message;
}

// Spreads 56 key bits over eight bytes, seven in the top of each, leaving the lowest bit for
// parity. If key7 starts 01 80, the last bit of the first byte moves on: key[1] is 80 | 40 = C0,
// and odd parity makes it C1.
void setup_des_key(const unsigned char* key7, DES_key_schedule& schedule)
{
    DES_cblock key;
    key[0] = key7[0];
    key[1] = static_cast<unsigned char>((key7[0] << 7) | (key7[1] >> 1));
    key[2] = static_cast<unsigned char>((key7[1] << 6) | (key7[2] >> 2));
    key[3] = static_cast<unsigned char>((key7[2] << 5) | (key7[3] >> 3));
    key[4] = static_cast<unsigned char>((key7[3] << 4) | (key7[4] >> 4));
    key[5] = static_cast<unsigned char>((key7[4] << 3) | (key7[5] >> 5));
    key[6] = static_cast<unsigned char>((key7[5] << 2) | (key7[6] >> 6));
    key[7] = static_cast<unsigned char>(key7[6] << 1);
    DES_set_odd_parity(&key);
    // The unchecked call also accepts keys that DES counts as weak, which a hash or a short
    // password can yield.
    DES_set_key_unchecked(&key, &schedule);
}

std::string des_encrypt(const unsigned char* key7, const unsigned char* block)
{
    DES_key_schedule schedule;
    setup_des_key(key7, schedule);
    DES_cblock in;
    DES_cblock out;
    std::memcpy(in, block, 8);
    DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
    return std::string(reinterpret_cast<const char*>(out), 8);
}

const unsigned char* bytes_of(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string text_form(const std::string& utf8, bool unicode)
{
    return unicode ? xstd::to_utf16le(utf8) : utf8;
}

// The base64 message of the first "NTLM <message>" challenge: a proxy may
// offer other schemes' challenges before it in the same answer.
std::string ntlm_message(const xstd::http& response, bool proxy)
{
    const std::string wanted = xstd::lc(get_field_authenticate(proxy));
    for (const auto& [name, values] : response.fields) {
        if (xstd::lc(name) != wanted)
            continue;
        for (const auto& value : values) {
            const auto pieces = xstd::split(" ", value);
            // A bare "NTLM" offer splits into one piece and is passed over, because it carries no
            // message.
            if (pieces.size() == 2 && xstd::lc(pieces[0]) == "ntlm")
                return pieces[1];
        }
    }
    XSTD_THROW("/xnet/set_ntlm_auth3", "No message type 2 response found");
}

}  // namespace

// Payloads follow the 32-byte header in the order of the calls, not of the descriptors. Host "PC1"
// lands at offset 32 and domain "CORP" at 35.
std::string make_ntlm_type1(const std::string& host, const std::string& domain)
{
    std::string message = header(32, 1);
    encode_short(message, 12, 0xB203);
    put_security_buffer(message, 24, xstd::uc(host));
    put_security_buffer(message, 16, xstd::uc(domain));
    return message;
}

void set_ntlm_auth1(xstd::http& request, bool proxy, const std::string& host, const std::string& domain)
{
    request.set_field(get_field_authorization(proxy),
                      "NTLM " + xstd::encode_base64(make_ntlm_type1(host, domain), xstd::base64_encoding).to_string());
}

ntlm_challenge decode_message_2(const std::string& message)
{
    // The nonce ends at byte 32, so this one check covers each fixed offset read below.
    if (message.size() < 32)
        XSTD_THROW("/xnet/ntlm/decode_message_2", "Wrong size " + std::to_string(message.size()));
    if (message[8] != 2)
        XSTD_THROW("/xnet/ntlm/decode_message_2",
                   "Wrong type " + std::to_string(static_cast<unsigned char>(message[8])));
    ntlm_challenge challenge;
    // Only the low 16 bits of the flags are kept; make_ntlm_type3 needs just bit 0.
    challenge.flags = decode_short(message.substr(20, 2));
    challenge.nonce = message.substr(24, 8);
    return challenge;
}

std::string nt_hash(const std::string& password)
{
    return xstd::get_md4(xstd::to_utf16le(password));
}

std::string lm_hash(const std::string& password)
{
    static const unsigned char magic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    // Only the first 14 bytes count, upper-cased; shorter passwords are padded with zeros. Each
    // 7-byte half then encrypts the same constant block, giving 2 x 8 = 16 bytes.
    std::string key = xstd::uc(password).substr(0, 14);
    key.resize(14, '\0');
    return des_encrypt(bytes_of(key), magic) + des_encrypt(bytes_of(key) + 7, magic);
}

std::string ntlm_response(const std::string& key21, const std::string& nonce)
{
    if (nonce.size() != 8)
        XSTD_THROW("/xnet/ntlm_response", "Wrong nonce size " + std::to_string(nonce.size()));
    // The length of key21 is not checked: the caller must pass 21 bytes, as three 7-byte keys are
    // read at offsets 0, 7 and 14.
    const unsigned char* key = bytes_of(key21);
    return des_encrypt(key, bytes_of(nonce)) + des_encrypt(key + 7, bytes_of(nonce)) +
           des_encrypt(key + 14, bytes_of(nonce));
}

// Builds a 64-byte header and appends the payloads in call order. With Unicode, domain "CORP"
// takes 8 bytes at 64, user "ann" 6 at 72, host "PC1" 6 at 78, and the two 24-byte responses start
// at 84 and 108, for 132 bytes in all.
std::string make_ntlm_type3(const ntlm_challenge& challenge, const std::string& host, const std::string& domain,
                            const std::string& user, const std::string& password)
{
    // The server's bit 0 decides the text encoding, and the flags written at the end must match
    // that choice.
    const bool unicode = (challenge.flags & 1) != 0;
    // Five zero bytes stretch the 16-byte hash to the 21 that ntlm_response reads.
    const std::string nt = ntlm_response(nt_hash(password) + std::string(5, '\0'), challenge.nonce);
    std::string message = header(64, 3);
    put_security_buffer(message, 28, text_form(xstd::uc(domain), unicode));
    put_security_buffer(message, 36, text_form(user, unicode));
    put_security_buffer(message, 44, text_form(xstd::uc(host), unicode));
    put_security_buffer(message, 12, nt);
    put_security_buffer(message, 20, nt);
    // Stores the message's full length, so it must come after the last payload: 132 in the example
    // above.
    encode_short(message, 56, message.size());
    encode_short(message, 60, unicode ? 0x8201 : 0x8202);
    return message;
}

void set_ntlm_auth3(xstd::http& request, bool proxy, const xstd::http& response, const std::string& host,
                    const std::string& domain, const std::string& user, const std::string& password)
{
    std::string type2 = ntlm_message(response, proxy);
    // Decodes in place, which is why type2 is a non-const copy.
    xstd::decode_base64(type2, xstd::base64_encoding);
    const std::string message = make_ntlm_type3(decode_message_2(type2), host, domain, user, password);
    request.set_field(get_field_authorization(proxy),
                      "NTLM " + xstd::encode_base64(message, xstd::base64_encoding).to_string());
}

}  // namespace xnet
