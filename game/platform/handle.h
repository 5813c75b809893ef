#pragma once
// Generational handles: a slot index plus a generation, zero meaning none.
// A handle outlives its object safely: once the slot is reused its generation
// no longer matches and the look-up returns nothing.
#include <cstdint>
#include <functional>

namespace zs {

struct Handle {
    uint32_t index = 0;       // slot + 1; 0 is the null handle
    uint32_t generation = 0;  // bumped every time the slot is freed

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
