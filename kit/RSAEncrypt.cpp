/*
 * Encrypts text with OpenSSL under a public key given as text. A hex key is turned into bytes and
 * then Base64, so both entry points share one path: wrap as PEM, parse, check that it is RSA,
 * encrypt. Each failing step returns an absent result.
 */
#include "kit/RSAEncrypt.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "kit/DataAdditions.h"
#include "platform/sys/Base64.h"

namespace {
constexpr std::string_view kPemHeader = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPemFooter = "-----END PUBLIC KEY-----";
constexpr std::size_t kPemLineLength = 76;

// Makes a C free function part of the deleter's type, so the pointers below release their objects
// on every early return.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
}  // namespace

std::string RSAEncrypt::formatPublicKey(std::string_view base64Key) {
    std::string pem(kPemHeader);
    pem += '\n';
    std::size_t count = 0;
    for (const char c : base64Key) {
        if (c == '\r' || c == '\n') continue;
        pem += c;
        // Only kept characters are counted, so line breaks already in the key do not disturb the
        // wrapping: 200 characters give lines of 76, 76 and 48.
        if (++count % kPemLineLength == 0) pem += '\n';
    }
    pem += '\n';
    pem += kPemFooter;
    return pem;
}

std::optional<std::vector<uint8_t>> RSAEncrypt::encryptTextWithBase64PublicKey(std::string_view text,
                                                                               std::string_view base64Key) {
    // The key is parsed from memory: no key file that a second encryption
    // could overwrite.
    const std::string pem = formatPublicKey(base64Key);
    // The BIO reads straight from pem's storage without copying it, so pem must outlive it.
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return std::nullopt;
    KeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // Another kind of public key, such as an elliptic curve one, can parse too and is refused
    // here.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return std::nullopt;
    CtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return std::nullopt;
    // With no NUL, find gives npos and substr keeps the whole text.
    const std::string_view plain = text.substr(0, text.find('\0'));
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    std::size_t outLen = 0;
    // A null output buffer only asks for the largest size needed. The second call encrypts and
    // sets outLen to the bytes written, which the resize then applies.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, plain.size()) <= 0) return std::nullopt;
    std::vector<uint8_t> out(outLen, 0);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, in, plain.size()) <= 0) return std::nullopt;
    out.resize(outLen);
    return out;
}

std::optional<std::vector<uint8_t>> RSAEncrypt::encryptTextWithHexPublicKey(std::string_view text,
                                                                            std::string_view hexKey) {
    const auto der = dataFromHexString(hexKey);
    if (!der) return std::nullopt;
    return encryptTextWithBase64PublicKey(text, base64EncodedString(*der));
}

std::string RSAEncrypt::base64EncodedString(const std::vector<uint8_t>& data) { return sys::base64Encode(data); }
