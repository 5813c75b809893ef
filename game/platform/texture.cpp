/*
 * Builds RGBA textures, either filled at once or painted by a callback when their pixels are first
 * needed. A deferred texture has its size and name from the start, but its pixels come only with
 * EnsurePainted. Edits gather in one dirty rectangle, and `version` rises with them.
 */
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

std::shared_ptr<Texture> Texture::Deferred(int w, int h, std::string name,
                                           std::function<void(Texture&)> paint) {
    auto t = std::make_shared<Texture>();
    t->width = w, t->height = h;
    t->name = std::move(name);
    t->painter_ = std::move(paint);
    return t;
}

void Texture::EnsurePainted() {
    if (!painter_) return;
    // The painter is taken out before it runs, so a nested EnsurePainted returns at once instead
    // of painting again.
    auto paint = std::move(painter_);
    painter_ = nullptr;
    int w = width, h = height;
    std::string keep = name;
    paint(*this);
    // The painter may have replaced the whole texture: the size and name stay as promised.
    if (width != w || height != h || rgba.size() != size_t(w) * h * 4) {
        width = w, height = h;
        rgba.assign(size_t(w) * h * 4, 0);
    }
    name = std::move(keep);
    ++version;
    MarkAllDirty();
}

void Texture::MarkDirtyRect(int x0, int y0, int x1, int y1) {
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    if (x0 >= x1 || y0 >= y1) return;
    // An empty rectangle means nothing is dirty yet. Otherwise the two are joined: columns 10 to
    // 20 and 50 to 60 become 10 to 60.
    if (dirtyTop >= dirtyBottom) {
        dirtyLeft = x0, dirtyTop = y0, dirtyRight = x1, dirtyBottom = y1;
    } else {
        dirtyLeft = std::min(dirtyLeft, x0);
        dirtyTop = std::min(dirtyTop, y0);
        dirtyRight = std::max(dirtyRight, x1);
        dirtyBottom = std::max(dirtyBottom, y1);
    }
    ++version;
}

}  // namespace zs
