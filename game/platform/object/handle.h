#pragma once
// Generational handles: a slot index plus a generation, zero meaning none.
// A handle outlives its object safely: once the slot is reused its generation
// no longer matches and the look-up returns nothing. Generations come from one
// counter for the whole process, so a handle never matches a slot of another
// World either (a Ref kept in a static across worlds resolves to nothing).
#include <cstdint>
#include <functional>

namespace zs {

struct Handle {
    uint32_t index = 0;       // slot + 1; 0 is the null handle
    uint32_t generation = 0;  // unique in the process for every object made

    explicit operator bool() const { return index != 0; }
    bool operator==(const Handle&) const = default;
};

}  // namespace zs

template <>
struct std::hash<zs::Handle> {
    size_t operator()(const zs::Handle& h) const noexcept {
        return (size_t(h.index) << 32) ^ h.generation;
    }
};
