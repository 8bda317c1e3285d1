#pragma once
// Encrypts a short text under an RSA public key that a server hands out as
// hexadecimal or Base64 text (the DER of a SubjectPublicKeyInfo), with
// RSAES-PKCS1-v1_5 padding, which is what the receiving server decrypts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RSAEncrypt {
public:
    // The PEM text of a Base64 key: the "-----BEGIN PUBLIC KEY-----" line,
    // the Base64 characters without CR/LF, broken after every 76th, then a
    // line feed and the END line (no line feed after it).
    static std::string formatPublicKey(std::string_view base64Key);
    // The ciphertext (as many bytes as the key's modulus) of the text's bytes
    // before the first NUL; absent when the key does not parse or the text is
    // longer than the modulus less 11 bytes. Two calls give different
    // ciphertexts (random padding).
    static std::optional<std::vector<uint8_t>> encryptTextWithBase64PublicKey(std::string_view text,
                                                                             std::string_view base64Key);
    // The same with the key as hex text (read by dataFromHexString).
    static std::optional<std::vector<uint8_t>> encryptTextWithHexPublicKey(std::string_view text,
                                                                          std::string_view hexKey);
    // Standard Base64 with "=" fill and no line breaks.
    static std::string base64EncodedString(const std::vector<uint8_t>& data);
};
