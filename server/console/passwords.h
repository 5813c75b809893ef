// Operators' passwords: Argon2id hashes through libsodium (crypto_pwhash_str), which keeps the
// algorithm, its parameters and the salt in the one text, and random tokens for the console's
// sessions and forms.
#pragma once

#include <string>
#include <string_view>

namespace zestory::server::console {

// Shortest and longest password an operator may set.
inline constexpr std::size_t kMinPasswordBytes = 12;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// The hash to store; throws std::runtime_error when libsodium fails (out of memory).
std::string hash_password(std::string_view password);
// True when `password` is the one `hash` was made from. A hash that is not one is false.
bool verify_password(std::string_view password, const std::string& hash);
// `bytes` random bytes as lowercase hex.
std::string random_token(std::size_t bytes = 32);
// Why an operator name cannot be used, empty when it can: 1 to 64 of A-Z a-z 0-9 . _ -
std::string name_refusal(std::string_view name);

}  // namespace zestory::server::console
