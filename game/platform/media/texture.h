#pragma once
// CPU-side images. The game builds its art into these at start; the window's
// renderer uploads them and re-uploads only the rectangle a change marked dirty.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/object/math.h"

namespace zs {

struct Texture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, row-major, straight alpha
    uint64_t version = 0;       // bumped on every change
    // The rectangle changed since the last upload: columns [left, right) of rows
    // [top, bottom); empty when top >= bottom.
    int dirtyTop = 0, dirtyBottom = 0;
    int dirtyLeft = 0, dirtyRight = 0;
    std::string name;

    Texture() = default;
    Texture(int w, int h, Color fill = {0, 0, 0, 0});
    // A texture of `w` x `h` whose pixels are painted by `paint` when first asked for
    // (EnsurePainted): art a session may never show costs nothing until it is drawn.
    // Until then `rgba` is empty; whoever reads the pixels calls EnsurePainted first.
    static std::shared_ptr<Texture> Deferred(int w, int h, std::string name,
                                             std::function<void(Texture&)> paint);
    // Paints a deferred texture now (once); nothing for any other.
    void EnsurePainted();
    bool Painted() const { return !painter_; }
    uint8_t* Pixel(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
    const uint8_t* Pixel(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
    // Marks rows [top, bottom) changed, whole.
    void MarkDirty(int top, int bottom) { MarkDirtyRect(0, top, width, bottom); }
    // Marks columns [x0, x1) of rows [y0, y1) changed (joined to what is already marked).
    void MarkDirtyRect(int x0, int y0, int x1, int y1);
    void MarkAllDirty() { MarkDirty(0, height); }
    void ClearDirty() { dirtyTop = dirtyBottom = dirtyLeft = dirtyRight = 0; }

  private:
    std::function<void(Texture&)> painter_;
};

using TexturePtr = std::shared_ptr<Texture>;

// A sprite: a texture, or a part of one, drawn stretched to its object's size.
struct Sprite {
    TexturePtr texture;
    int x = 0, y = 0, w = 0, h = 0;  // source rectangle; w == 0 means the whole texture
    std::string name;
    explicit operator bool() const { return texture != nullptr; }
};

// The picture inside the circle that fits `t`'s centred square: that square, shrunk
// (averaged) to at most `maxSide` pixels a side, with everything outside the circle
// transparent and its edge anti-aliased. For photos shown in round frames; nullptr for an
// empty texture.
TexturePtr RoundPicture(const Texture& t, int maxSide = 512);

}  // namespace zs
