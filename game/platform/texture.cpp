#include "platform/texture.h"

#include <algorithm>

namespace zs {

Texture::Texture(int w, int h, Color fill) : width(w), height(h), rgba(size_t(w) * h * 4) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = fill.r;
        rgba[i + 1] = fill.g;
        rgba[i + 2] = fill.b;
        rgba[i + 3] = fill.a;
    }
    MarkAllDirty();
}

void Texture::MarkDirty(int top, int bottom) {
    top = std::clamp(top, 0, height);
    bottom = std::clamp(bottom, 0, height);
    if (top >= bottom) return;
    if (dirtyTop >= dirtyBottom) {
        dirtyTop = top;
        dirtyBottom = bottom;
    } else {
        dirtyTop = std::min(dirtyTop, top);
        dirtyBottom = std::max(dirtyBottom, bottom);
    }
    ++version;
}

}  // namespace zs
