/*
 * Hashes bytes through OpenSSL and turns bytes into lowercase hex text and back, with no shared
 * state and no needed order of calls.
 */
#include "platform/media/sha256.h"

#include <openssl/sha.h>

namespace zs {

std::array<uint8_t, 32> Sha256(std::span<const uint8_t> data) {
    std::array<uint8_t, 32> out{};
    SHA256(data.data(), data.size(), out.data());
    return out;
}

std::string HexText(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::optional<std::vector<uint8_t>> HexBytes(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Refusing an odd length here keeps hex[i + 1] in range below. An empty text passes and gives
    // an empty vector, not nullopt.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "7f" gives hi 7 and lo 15, so 7 * 16 + 15 = 127.
        out.push_back(uint8_t(hi * 16 + lo));
    }
    return out;
}

}  // namespace zs
