/*
 * Wraps libsodium for password hashes and random tokens, each wrapper starting the library itself
 * so that callers need no set-up order, and checks operator names with plain code.
 */
#include "server/console/passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace zestory::server::console {
namespace {

void ready() {
    // Thread-safe and idempotent; fails only when no random source can be opened.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

}  // namespace

std::string hash_password(std::string_view password) {
    ready();
    char out[crypto_pwhash_STRBYTES];
    // Argon2id with libsodium's interactive limits (2 passes over 64 MiB): about a tenth of a
    // second per sign-in here.
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("cannot hash the password (out of memory)");
    }
    return out;
}

bool verify_password(std::string_view password, const std::string& hash) {
    ready();
    // A stored hash is a NUL-terminated text of at most crypto_pwhash_STRBYTES with its NUL, so a
    // longer value cannot be one and is answered false without a check.
    if (hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string random_token(std::size_t bytes) {
    ready();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex also writes a closing NUL, hence the extra byte that pop_back removes: 32
    // random bytes need 65 here and give 64 digits.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                   raw.size());
    hex.pop_back();
    return hex;
}

std::string name_refusal(std::string_view name) {
    if (name.empty() || name.size() > 64) return "an operator name is 1 to 64 characters";
    // Explicit ASCII ranges keep the answer independent of the locale; the bytes of an accented
    // UTF-8 letter are refused.
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok) return "an operator name has only letters, digits, '.', '_' and '-'";
    }
    return "";
}

}  // namespace zestory::server::console
