// Throw-away RSA keys and X.509 certificates made with the TLS library, for
// the tests, the benchmarks' server ends and the fuzz targets: no openssl
// process, no files. A certificate is signed by itself (and then marked as a
// CA, as "openssl req -x509" makes them, so it may issue others) or by an
// issuer. The object owns its key and certificate; it is not copyable.
// Throws std::runtime_error when the library cannot make one. No test
// framework needed.
#pragma once

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace test_support {

struct test_cert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;

    // Valid from valid_from_s to valid_to_s seconds from now.
    test_cert(const std::string& common_name, long valid_from_s, long valid_to_s, const test_cert* issuer = nullptr,
              int key_bits = 1024)
    {
        key = EVP_RSA_gen(static_cast<unsigned>(key_bits));
        cert = X509_new();
        if (!key || !cert) {
            release();
            throw std::runtime_error("test certificate");
        }
        X509_set_version(cert, 2);
        static std::atomic<long> serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
        X509_gmtime_adj(X509_getm_notBefore(cert), valid_from_s);
        X509_gmtime_adj(X509_getm_notAfter(cert), valid_to_s);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert) : name);
        if (!issuer) {
            X509_EXTENSION* ca = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
            X509_add_ext(cert, ca, -1);
            X509_EXTENSION_free(ca);
        }
        if (!X509_sign(cert, issuer ? issuer->key : key, EVP_sha256())) {
            release();
            throw std::runtime_error("test certificate signature");
        }
    }
    // Valid from a minute ago for a day.
    explicit test_cert(const std::string& common_name, const test_cert* issuer = nullptr)
        : test_cert(common_name, -60, 86400, issuer)
    {
    }
    ~test_cert() { release(); }
    test_cert(const test_cert&) = delete;
    test_cert& operator=(const test_cert&) = delete;

    std::string pem() const
    {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, cert);
        return drained(out);
    }
    std::string key_pem() const
    {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
        return drained(out);
    }
    std::string der() const
    {
        unsigned char* data = nullptr;
        const int length = i2d_X509(cert, &data);
        std::string bytes(reinterpret_cast<char*>(data), static_cast<size_t>(length));
        OPENSSL_free(data);
        return bytes;
    }

private:
    void release()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
        cert = nullptr;
        key = nullptr;
    }
    static std::string drained(BIO* out)
    {
        char* data = nullptr;
        const long length = BIO_get_mem_data(out, &data);
        std::string text(data, static_cast<size_t>(length));
        BIO_free(out);
        return text;
    }
};

}  // namespace test_support
