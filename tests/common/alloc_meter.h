/*
 * Replaced global operators new add each request to a per-thread tally, and a scoped Meter
 * switches that tally on and reads it as the difference from where it stood at the start. The
 * tally only grows: delete takes nothing off, so the figures are total requests, not live memory.
 * As the tally is thread_local, a Meter must be created, read and destroyed on one thread. Meters
 * may nest if they end in reverse order. In a program without the macro's operators a Meter reads
 * zero.
 */
#pragma once
// Counts what operator new hands out on the calling thread while a meter runs, so a
// test can say "this costs no more than that" without timing anything:
//
//     alloc_meter::Meter m;
//     board->SetData(records);
//     EXPECT_LT(m.bytes(), size_t(1) << 20);
//
// The counting operators are defined once per test program: exactly one of its
// files says ZS_ALLOC_METER_OPERATORS at namespace scope.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace alloc_meter {

inline thread_local bool g_on = false;
inline thread_local size_t g_bytes = 0;
inline thread_local size_t g_largest = 0;

inline void Count(size_t n) {
    if (!g_on) return;
    g_bytes += n;
    if (n > g_largest) g_largest = n;
}

inline void* Take(size_t n) {
    // Counted before the malloc, so a request that fails and throws is in the tally too.
    Count(n);
    // malloc(0) may return null, which the next line would take for a failure. One byte gives a
    // zero-size new a real pointer, while the tally still gets 0.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

class Meter {
  public:
    Meter() : was_(g_on), bytes0_(g_bytes), largest0_(g_largest) {
        g_on = true;
        g_largest = 0;
    }
    ~Meter() {
        g_on = was_;
        // Hands the peak back to an enclosing meter. If that one had seen 100 and this one 40,
        // g_largest returns to 100; had this one seen 300, 300 stays.
        if (largest0_ > g_largest) g_largest = largest0_;
    }
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
    // Bytes asked for since the meter started, and the largest single request.
    size_t bytes() const { return g_bytes - bytes0_; }
    size_t largest() const { return g_largest; }

  private:
    bool was_;
    size_t bytes0_, largest0_;
};

}  // namespace alloc_meter

// Replacement operators may not be inline, hence a macro. The nothrow forms do not go through
// Take, since its bad_alloc leaving a noexcept function would end the program.
#define ZS_ALLOC_METER_OPERATORS                                          \
    void* operator new(std::size_t n) {                                   \
        return alloc_meter::Take(n);                                      \
    }                                                                     \
    void* operator new[](std::size_t n) {                                 \
        return alloc_meter::Take(n);                                      \
    }                                                                     \
    void* operator new(std::size_t n, const std::nothrow_t&) noexcept {   \
        alloc_meter::Count(n);                                            \
        return std::malloc(n ? n : 1);                                    \
    }                                                                     \
    void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { \
        alloc_meter::Count(n);                                            \
        return std::malloc(n ? n : 1);                                    \
    }                                                                     \
    void operator delete(void* p) noexcept {                              \
        std::free(p);                                                     \
    }                                                                     \
    void operator delete[](void* p) noexcept {                            \
        std::free(p);                                                     \
    }                                                                     \
    void operator delete(void* p, std::size_t) noexcept {                 \
        std::free(p);                                                     \
    }                                                                     \
    void operator delete[](void* p, std::size_t) noexcept {               \
        std::free(p);                                                     \
    }                                                                     \
    void operator delete(void* p, const std::nothrow_t&) noexcept {       \
        std::free(p);                                                     \
    }                                                                     \
    void operator delete[](void* p, const std::nothrow_t&) noexcept {     \
        std::free(p);                                                     \
    }
