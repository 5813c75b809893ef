// The draw schedule and the provable drawing of winning numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zestory::server {

struct Schedule {
    std::int64_t interval_seconds;
    std::int64_t offset_seconds;

    // Unix time of draw `draw_id`.
    std::int64_t draw_time(std::int64_t draw_id) const {
        return offset_seconds + draw_id * interval_seconds;
    }
    // The draw that is open at `now`: the first one whose time lies strictly after `now`.
    std::int64_t open_draw(std::int64_t now) const;
};

// Provable draws. A draw's seed is 32 bytes from the cryptographic source, fixed when the draw
// opens; its commitment (the seed's SHA-256) is published before the draw time and the seed
// after it. The numbers follow from the seed by `numbers_from_seed` (the rule is in the README).
constexpr std::size_t kSeedBytes = 32;

// A new seed as 64 lowercase hex digits. Throws std::runtime_error when the source fails.
std::string new_seed_hex();
// SHA-256 of the seed's 32 bytes, as 64 lowercase hex digits. Empty when `seed_hex` is not 64
// hex digits.
std::string commitment_of(std::string_view seed_hex);
// The winning numbers of a seed: five distinct 1..54 in drawing order, then the lucky number.
// Block i (i = 0, 1, ...) is SHA-256(seed bytes || i as 4 bytes big-endian); each block gives eight
// 32-bit big-endian words, read in order. A word of 4294967274 (54 * 79536431) or more is passed
// over; any other word w gives the ball w % 54 + 1. The first five balls that differ from those
// before them are the numbers; the next ball (which may repeat one of them) is the lucky number.
// Throws std::invalid_argument when `seed_hex` is not 64 hex digits.
std::array<int, 6> numbers_from_seed(std::string_view seed_hex);

}  // namespace zestory::server
