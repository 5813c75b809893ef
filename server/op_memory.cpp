#include "server/op_memory.h"

#include <new>

#include "server/sanitizers.h"

namespace zestory::server {
namespace {

constexpr std::size_t kGrain = 64;    // block sizes are multiples of this
constexpr std::size_t kClasses = 16;  // up to 1 KiB; larger blocks go to the heap directly
constexpr std::size_t kKeptPerClass = 64;

struct FreeBlock {
    FreeBlock* next;
};

// Set once a thread's lists are gone (a trivially destructible flag outlives them): blocks freed
// by that thread's last destructors go straight back to the heap.
thread_local bool t_lists_gone = false;

// The blocks a thread keeps; given back to the heap when the thread ends.
struct Lists {
    FreeBlock* head[kClasses] = {};
    std::size_t count[kClasses] = {};
    ~Lists() {
        t_lists_gone = true;
        for (FreeBlock*& h : head) {
            while (h) ::operator delete(std::exchange(h, h->next));
        }
    }
};

thread_local Lists t_lists;

std::size_t class_of(std::size_t bytes) {
    return bytes == 0 ? 0 : (bytes - 1) / kGrain;
}

}  // namespace

// Under AddressSanitizer every block comes from the heap and goes back to it at once: a block
// kept for reuse would hide a use after free (and an overrun into its rounding) from it.
#ifdef ZESTORY_ASAN
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif

void* op_allocate(std::size_t bytes) {
    const std::size_t c = class_of(bytes);
    if (!kKeepBlocks || c >= kClasses) return ::operator new(bytes);
    // A block of a kept class is always of the whole class, even when this thread keeps none
    // any more: another thread may keep it once freed, and hand it out for any size of it.
    if (t_lists_gone) return ::operator new((c + 1) * kGrain);
    Lists& l = t_lists;
    if (FreeBlock* b = l.head[c]) {
        l.head[c] = b->next;
        --l.count[c];
        return b;
    }
    return ::operator new((c + 1) * kGrain);
}

void op_deallocate(void* block, std::size_t bytes) noexcept {
    const std::size_t c = class_of(bytes);
    if (!kKeepBlocks || c >= kClasses || t_lists_gone) {
        ::operator delete(block);
        return;
    }
    Lists& l = t_lists;
    if (l.count[c] >= kKeptPerClass) {
        ::operator delete(block);
        return;
    }
    l.head[c] = new (block) FreeBlock{l.head[c]};
    ++l.count[c];
}

}  // namespace zestory::server
