#include "server/lottery.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace zestory::server {
namespace {

std::uint32_t random_u32() {
    std::uint32_t v = 0;
    auto* p = reinterpret_cast<unsigned char*>(&v);
    std::size_t got = 0;
    while (got < sizeof v) {
        ssize_t n = getrandom(p + got, sizeof v - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("random source failed");
        }
        got += static_cast<std::size_t>(n);
    }
    return v;
}

// Uniform in 1..54: values past the last whole multiple of 54 are drawn again, so no number is
// favoured.
int random_ball() {
    constexpr std::uint32_t kBalls = 54;
    constexpr std::uint32_t kLimit = UINT32_MAX - (UINT32_MAX % kBalls);
    while (true) {
        std::uint32_t v = random_u32();
        if (v < kLimit) return static_cast<int>(v % kBalls) + 1;
    }
}

}  // namespace

std::int64_t Schedule::open_draw(std::int64_t now) const {
    std::int64_t d = now - offset_seconds;
    std::int64_t q = d / interval_seconds;
    if (d % interval_seconds != 0 && d < 0) --q;  // floor division
    return q + 1;
}

std::array<int, 6> draw_winning_numbers() {
    std::array<int, 6> out{};
    for (std::size_t i = 0; i < 5; ++i) {
        bool fresh;
        do {
            out[i] = random_ball();
            fresh = true;
            for (std::size_t j = 0; j < i; ++j) fresh = fresh && out[j] != out[i];
        } while (!fresh);
    }
    out[5] = random_ball();
    return out;
}

}  // namespace zestory::server
