// Memory for the per-operation state of a connection's handlers (Asio's and Beast's operations
// keep the handler and their own state in a block allocated with the handler's allocator). Each
// thread keeps the blocks freed on it in lists by size for the next operation, instead of a
// malloc and a free per operation; a block may be freed on another thread than the one that
// took it (a reply posted from the writer), which only moves it to that thread's lists.
#pragma once

#include <cstddef>
#include <utility>

namespace zestory::server {

void* op_allocate(std::size_t bytes);
void op_deallocate(void* block, std::size_t bytes) noexcept;

template <class T>
class OpAllocator {
  public:
    using value_type = T;
    OpAllocator() noexcept = default;
    template <class U>
    OpAllocator(const OpAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        // Blocks have the heap's own alignment.
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        return static_cast<T*>(op_allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { op_deallocate(p, n * sizeof(T)); }
    friend bool operator==(const OpAllocator&, const OpAllocator&) noexcept { return true; }
    friend bool operator!=(const OpAllocator&, const OpAllocator&) noexcept { return false; }
};

// A completion handler whose operations take their memory from OpAllocator.
template <class Handler>
class WithOpMemory {
  public:
    using allocator_type = OpAllocator<void>;
    explicit WithOpMemory(Handler h) : handler_(std::move(h)) {}
    allocator_type get_allocator() const noexcept { return {}; }
    template <class... Args>
    void operator()(Args&&... args) {
        handler_(std::forward<Args>(args)...);
    }

  private:
    Handler handler_;
};

template <class Handler>
WithOpMemory<Handler> with_op_memory(Handler h) {
    return WithOpMemory<Handler>(std::move(h));
}

}  // namespace zestory::server
