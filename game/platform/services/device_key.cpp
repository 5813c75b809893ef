/*
 * Makes, checks and uses Ed25519 private keys that callers hold as hex text. No key is kept
 * between calls: deriving a public key or signing first turns the hex back into an OpenSSL key
 * through Load, which gives null for text it cannot use. Failures come back as false, nullopt or
 * an empty string, so callers check the result first.
 */
#include "platform/services/device_key.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace zs {
namespace {

std::string Hex(const unsigned char* p, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // The high four bits come first: byte 0x3c gives 3, then c.
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

// Takes exactly 64 digits, lowercase only, which is what Hex writes for 32 bytes. On false, `out`
// may be partly filled.
bool FromHex(const std::string& hex, std::array<unsigned char, 32>& out) {
    if (hex.size() != 64) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < 32; ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key Load(const std::string& privateKeyHex) {
    std::array<unsigned char, 32> raw{};
    if (!FromHex(privateKeyHex, raw)) return nullptr;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    // The key object has its own copy of the bytes, so this one can be wiped.
    OPENSSL_cleanse(raw.data(), raw.size());
    return key;
}

}  // namespace

std::optional<std::string> DeviceKey::Generate() {
    std::array<unsigned char, 32> raw{};
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return std::nullopt;
    std::string hex = Hex(raw.data(), raw.size());
    OPENSSL_cleanse(raw.data(), raw.size());
    return hex;
}

bool DeviceKey::Valid(const std::string& privateKeyHex) {
    return Load(privateKeyHex) != nullptr;
}

std::string DeviceKey::PublicKey(const std::string& privateKeyHex) {
    Key key = Load(privateKeyHex);
    if (!key) return {};
    unsigned char raw[32];
    size_t n = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &n) != 1) return {};
    return Hex(raw, n);
}

std::string DeviceKey::Sign(const std::string& privateKeyHex, const std::string& message) {
    Key key = Load(privateKeyHex);
    if (!key) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char sig[64];
    size_t n = sizeof sig;
    // Ed25519 does its own hashing, so the digest argument must be null and the message goes in
    // whole, in one call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        return {};
    return Hex(sig, n);
}

}  // namespace zs
