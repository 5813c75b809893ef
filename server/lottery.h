// The draw schedule and the drawing of winning numbers.
#pragma once

#include <array>
#include <cstdint>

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

// Five distinct numbers 1..54 in drawing order, then the lucky number 1..54, from the kernel's
// cryptographic random source. Throws std::runtime_error when that source fails.
std::array<int, 6> draw_winning_numbers();

}  // namespace zestory::server
