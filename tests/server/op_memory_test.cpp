// Memory of the connections' operations: blocks of the heap's alignment, a freed block reused by
// the thread that freed it (whichever thread took it, even one that was ending), and under
// AddressSanitizer no block kept at all, so that a use after free of an operation's state is
// still reported.
#include "server/op_memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "server/sanitizers.h"

#ifdef ZESTORY_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zestory::test {
namespace {

using server::op_allocate;
using server::op_deallocate;

TEST(OpMemory, BlocksAreAlignedAndWholeAtEverySize) {
    for (std::size_t bytes : {1u, 24u, 64u, 65u, 200u, 1024u, 1025u, 5000u}) {
        void* p = op_allocate(bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u)
            << bytes;
        std::memset(p, 0xab, bytes);  // the sanitizers see an overrun
        op_deallocate(p, bytes);
    }
}

#ifdef ZESTORY_ASAN
TEST(OpMemory, AFreedBlockIsPoisonedUnderAddressSanitizer) {
    for (std::size_t bytes : {48u, 200u, 5000u}) {
        void* p = op_allocate(bytes);
        op_deallocate(p, bytes);
        EXPECT_TRUE(__asan_address_is_poisoned(p)) << bytes;
    }
}
#else
TEST(OpMemory, AFreedBlockServesTheFreeingThreadsNextOperationOfItsSize) {
    void* p = op_allocate(100);
    op_deallocate(p, 100);
    void* q = op_allocate(120);  // the same size class
    EXPECT_EQ(q, p);
    // Freed on another thread: kept there, not here.
    void* again = nullptr;
    std::thread other([&] {
        op_deallocate(q, 120);
        again = op_allocate(100);
        op_deallocate(again, 100);
    });
    other.join();
    EXPECT_EQ(again, q);
}

// A block taken while a thread ends (its lists already gone) and freed on a thread that keeps
// blocks: that thread hands it out again for any size of its class.
struct TakesABlockAtExit {
    void** out = nullptr;
    ~TakesABlockAtExit() {
        if (out) *out = op_allocate(100);
    }
};
thread_local TakesABlockAtExit t_at_exit;

TEST(OpMemory, ABlockTakenAsAThreadEndsHoldsItsWholeClass) {
    void* taken = nullptr;
    std::thread([&] {
        t_at_exit.out = &taken;  // constructed before the thread's lists, so destroyed after
        op_deallocate(op_allocate(100), 100);
    }).join();
    ASSERT_NE(taken, nullptr);
    op_deallocate(taken, 100);
    void* reused = op_allocate(128);
    EXPECT_GE(malloc_usable_size(reused), 128u);
    op_deallocate(reused, 128);
}
#endif

}  // namespace
}  // namespace zestory::test
