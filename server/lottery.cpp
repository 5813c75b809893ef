#include "server/lottery.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>

namespace zestory::server {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string to_hex(const unsigned char* p, std::size_t n) {
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool seed_bytes(std::string_view hex, std::array<unsigned char, kSeedBytes>& out) {
    if (hex.size() != 2 * kSeedBytes) return false;
    for (std::size_t i = 0; i < kSeedBytes; ++i) {
        int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

}  // namespace

std::string new_seed_hex() {
    std::array<unsigned char, kSeedBytes> seed{};
    if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) {
        throw std::runtime_error("random source failed");
    }
    return to_hex(seed.data(), seed.size());
}

std::string commitment_of(std::string_view seed_hex) {
    std::array<unsigned char, kSeedBytes> seed{};
    if (!seed_bytes(seed_hex, seed)) return "";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(seed.data(), seed.size(), digest);
    return to_hex(digest, sizeof digest);
}

std::array<int, 6> numbers_from_seed(std::string_view seed_hex) {
    std::array<unsigned char, kSeedBytes + 4> input{};
    std::array<unsigned char, kSeedBytes> seed{};
    if (!seed_bytes(seed_hex, seed)) throw std::invalid_argument("a seed is 64 hex digits");
    std::copy(seed.begin(), seed.end(), input.begin());
    constexpr std::uint32_t kBalls = 54;
    constexpr std::uint32_t kLimit = UINT32_MAX - (UINT32_MAX % kBalls);  // 4294967274
    static_assert(kLimit == 4294967274u);
    std::array<int, 6> out{};
    std::size_t found = 0;
    for (std::uint32_t block = 0; found < out.size(); ++block) {
        input[kSeedBytes] = static_cast<unsigned char>(block >> 24);
        input[kSeedBytes + 1] = static_cast<unsigned char>(block >> 16);
        input[kSeedBytes + 2] = static_cast<unsigned char>(block >> 8);
        input[kSeedBytes + 3] = static_cast<unsigned char>(block);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(input.data(), input.size(), digest);
        for (std::size_t w = 0; w < 8 && found < out.size(); ++w) {
            const unsigned char* p = digest + 4 * w;
            std::uint32_t v = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                              (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
            if (v >= kLimit) continue;
            int ball = static_cast<int>(v % kBalls) + 1;
            bool fresh = true;
            if (found < 5) {
                for (std::size_t j = 0; j < found; ++j) fresh = fresh && out[j] != ball;
            }
            if (fresh) out[found++] = ball;
        }
    }
    return out;
}

std::int64_t Schedule::open_draw(std::int64_t now) const {
    std::int64_t d = now - offset_seconds;
    std::int64_t q = d / interval_seconds;
    if (d % interval_seconds != 0 && d < 0) --q;  // floor division
    return q + 1;
}

}  // namespace zestory::server
