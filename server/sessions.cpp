/*
 * Checks the text a sign-in brings along (device ids, keys and signatures in hex, session tokens)
 * and makes the tokens themselves. Tokens are drawn and hashed through new_seed_hex and
 * commitment_of from the lottery code, so a change of format there changes sessions too. The
 * checking functions answer malformed input with false or an empty string, and nothing is kept
 * between calls.
 */
#include "server/sessions.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

#include "server/lottery.h"

namespace zestory::server {
namespace {

// Lowercase only, like is_lower_hex. Odd lengths and other characters give nullopt, while empty
// text gives an empty vector.
std::optional<std::vector<unsigned char>> from_hex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<unsigned char> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "a3" gives 10 * 16 + 3 = 163.
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return out;
}

}  // namespace

bool valid_device_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_lower_hex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string new_session_token() {
    return new_seed_hex();
}

std::string session_token_hash(std::string_view token) {
    // Callers must test for the empty result before they look up or store a hash.
    if (!is_lower_hex(token, 64)) return {};
    return commitment_of(token);
}

bool verify_device_signature(std::string_view public_key_hex, std::string_view message,
                             std::string_view signature_hex) {
    if (!is_lower_hex(public_key_hex, 64) || !is_lower_hex(signature_hex, 128)) return false;
    auto key_bytes = from_hex(public_key_hex);
    auto sig = from_hex(signature_hex);
    if (!key_bytes || !sig) return false;
    // Ed25519 takes the raw 32-byte key, which the 64 digits checked above guarantee.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_bytes->data(),
                                    key_bytes->size()),
        &EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest stays null because Ed25519 does its own hashing.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 0 for a mismatch and may return a negative value on error, so only 1 counts.
    return EVP_DigestVerify(ctx.get(), sig->data(), sig->size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace zestory::server
