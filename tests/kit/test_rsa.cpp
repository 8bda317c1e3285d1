// RSA text encryption under a public key handed out as hex or Base64 text.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "kit/DataAdditions.h"
#include "kit/RSAEncrypt.h"

namespace {

// A 1024-bit key pair made for the test; the public part as the DER of its
// SubjectPublicKeyInfo.
class RSAKeys : public ::testing::Test {
protected:
    // Runs before each test, so each has a fresh key pair and no test may rely on fixed key bytes,
    // only on sizes.
    void SetUp() override {
        // The function is variadic and reads the bit count as a size_t, so a plain int literal
        // would have the wrong type.
        key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
        ASSERT_TRUE(key_);
        // Starting from null makes i2d_PUBKEY allocate the buffer itself, which must then go back
        // through OPENSSL_free once der_ has its copy.
        unsigned char* der = nullptr;
        const int len = i2d_PUBKEY(key_.get(), &der);
        ASSERT_GT(len, 0);
        der_.assign(der, der + len);
        OPENSSL_free(der);
        base64_ = RSAEncrypt::base64EncodedString(der_);
    }

    std::string decrypt(const std::vector<uint8_t>& cipher) const {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr),
                                                                        &EVP_PKEY_CTX_free);
        EXPECT_GT(EVP_PKEY_decrypt_init(ctx.get()), 0);
        EXPECT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 0);
        std::vector<uint8_t> plain(512);
        // The length goes in as the buffer's capacity and comes back as the number of plaintext
        // bytes, so the string is cut to it.
        size_t len = plain.size();
        if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &len, cipher.data(), cipher.size()) <= 0) return "<failed>";
        return std::string(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(len));
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
    std::vector<uint8_t> der_;
    std::string base64_;
};

}  // namespace

TEST_F(RSAKeys, PemTextOfA1024BitKey) {
    // 216 characters are 162 bytes of DER without padding, and break into PEM lines of 76, 76 and
    // 64.
    ASSERT_EQ(base64_.size(), 216u);
    const std::string pem = RSAEncrypt::formatPublicKey(base64_);
    EXPECT_EQ(pem, "-----BEGIN PUBLIC KEY-----\n" + base64_.substr(0, 76) + "\n" + base64_.substr(76, 76) + "\n" +
                       base64_.substr(152) + "\n-----END PUBLIC KEY-----");
    // Input wrapped in CR LF lines gives the same text.
    const std::string wrapped = base64_.substr(0, 64) + "\r\n" + base64_.substr(64, 64) + "\r\n" + base64_.substr(128);
    // The wrapped input has lines of 64, 64 and 88 characters, so equal output shows that the old
    // breaks are dropped before new ones are set.
    EXPECT_EQ(RSAEncrypt::formatPublicKey(wrapped), pem);
    // A multiple of 76 characters leaves an empty line before the footer.
    EXPECT_EQ(RSAEncrypt::formatPublicKey(std::string(76, 'A')),
              "-----BEGIN PUBLIC KEY-----\n" + std::string(76, 'A') + "\n\n-----END PUBLIC KEY-----");
}

TEST_F(RSAKeys, CiphertextDecryptsWithThePrivateKeyAndDiffersEachTime) {
    const std::string text = "username=learner&password=secret";
    const auto a = RSAEncrypt::encryptTextWithBase64PublicKey(text, base64_);
    const auto b = RSAEncrypt::encryptTextWithHexPublicKey(text, hexString(der_));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->size(), 128u);
    EXPECT_EQ(b->size(), 128u);
    EXPECT_NE(*a, *b);
    // PKCS #1 v1.5 encryption padding contains random bytes, so even the same text under the same
    // key gives a new ciphertext. That is why the results are checked by decrypting them.
    EXPECT_NE(*a, *RSAEncrypt::encryptTextWithBase64PublicKey(text, base64_));
    EXPECT_EQ(decrypt(*a), text);
    EXPECT_EQ(decrypt(*b), text);
    // Only the bytes before a NUL are encrypted.
    EXPECT_EQ(decrypt(*RSAEncrypt::encryptTextWithBase64PublicKey(std::string("ab\0cd", 5), base64_)), "ab");
}

TEST_F(RSAKeys, FailuresGiveNothing) {
    EXPECT_FALSE(RSAEncrypt::encryptTextWithBase64PublicKey(std::string(118, 'x'), base64_));  // > 128 - 11
    // 117 bytes is the longest text that fits: the 128-byte modulus less 11 bytes of padding.
    EXPECT_TRUE(RSAEncrypt::encryptTextWithBase64PublicKey(std::string(117, 'x'), base64_));
    EXPECT_FALSE(RSAEncrypt::encryptTextWithBase64PublicKey("x", "bm90IGEga2V5"));
    EXPECT_FALSE(RSAEncrypt::encryptTextWithBase64PublicKey("x", ""));
    std::string upper = hexString(der_);
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(RSAEncrypt::encryptTextWithHexPublicKey("x", upper));  // upper-case hex loses its bytes
    // Three digits cannot be split into whole two-digit bytes.
    EXPECT_FALSE(RSAEncrypt::encryptTextWithHexPublicKey("x", "abc"));
}
