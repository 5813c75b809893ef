#pragma once
// Seedable uniform pseudo-random numbers. The game draws from Random::Global()
// or from generators seeded by it, so a seeded session replays exactly.
#include <cstdint>
#include <random>

namespace zs {

class Random {
  public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    // A generator seeded from the global stream (for "one generator per call").
    static Random Fork() { return Random(Global().NextU64()); }
    // The process-wide stream; seeded from the device's entropy unless Seed() was called.
    static Random& Global();
    static void Seed(uint64_t seed) { Global() = Random(seed); }

    // Uniform integer in [lo, hi], both inclusive; lo when hi < lo.
    int32_t RangeInclusive(int32_t lo, int32_t hi) {
        if (hi <= lo) return lo;
        return std::uniform_int_distribution<int32_t>(lo, hi)(engine_);
    }
    // Uniform integer in [lo, hi), lo when the range is empty.
    int32_t Range(int32_t lo, int32_t hi) { return hi <= lo ? lo : RangeInclusive(lo, hi - 1); }
    // Uniform float in [0, 1).
    float Value() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(engine_); }
    uint64_t NextU64() { return engine_(); }

  private:
    std::mt19937_64 engine_;
};

inline Random& Random::Global() {
    static Random global(std::random_device{}());
    return global;
}

}  // namespace zs
