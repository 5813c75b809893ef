#pragma once
// The device key of a local account: an Ed25519 key pair (OpenSSL's EVP interface),
// kept as hex text. The game's server registers the public key at the account's first
// sign-in and asks for a signature of a fresh challenge at each later one.
#include <optional>
#include <string>

namespace zs {

struct DeviceKey {
    // A new private key, 64 lowercase hex digits; nullopt when the random source fails.
    static std::optional<std::string> Generate();
    // Whether `privateKeyHex` is a key these functions can use.
    static bool Valid(const std::string& privateKeyHex);
    // The raw public key of a private key, 64 lowercase hex digits (empty when invalid).
    static std::string PublicKey(const std::string& privateKeyHex);
    // The signature of `message`, 128 lowercase hex digits (empty when the key is invalid).
    static std::string Sign(const std::string& privateKeyHex, const std::string& message);
};

}  // namespace zs
