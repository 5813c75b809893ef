// The pieces of a checked sign-in: session tokens and their stored hashes, device ids, and the
// device keys' signatures (Ed25519, OpenSSL's EVP interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zestory::server {

// How long a challenge may be answered.
inline constexpr std::int64_t kChallengeSeconds = 120;
// A device id the server takes: 1 to 64 of A-Z, a-z, 0-9, "-" and "_".
bool valid_device_id(std::string_view id);
// Exactly `digits` lowercase hex digits.
bool is_lower_hex(std::string_view text, std::size_t digits);
// A new session token (256 random bits as 64 lowercase hex digits) and the hash that is stored
// in its place. Throws std::runtime_error when the random source fails.
std::string new_session_token();
// SHA-256 of the token's 32 bytes, as 64 lowercase hex digits; empty when `token` is not 64
// lowercase hex digits.
std::string session_token_hash(std::string_view token);
// Whether `signature_hex` (128 hex digits) is the Ed25519 signature of `message` by the key
// `public_key_hex` (64 hex digits, the raw public key). False for anything malformed.
bool verify_device_signature(std::string_view public_key_hex, std::string_view message,
                             std::string_view signature_hex);

}  // namespace zestory::server
