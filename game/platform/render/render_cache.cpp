// The renderer's texture cache: CPU textures uploaded when first seen and afterwards
// only where marked dirty, the baked looks (corners, panels, shadows, the brush ring),
// and the release of whatever has gone unused (or whose texture is gone).
#include <algorithm>

#include "platform/render/render.h"
#include "platform/render/render_blur.h"  // the renderer's blur pass, released with it
#include "platform/render/render_internal.h"

namespace zs {

using namespace render_internal;

// Baked looks unused for this many frames are released.
constexpr int64_t kEvictAfterFrames = 300;

// The destroy calls go through the SDL renderer the textures were made with, so that renderer must
// still be alive here. Scaled and turned copies belong to their upload's entry and go with it.
Renderer::~Renderer() {
    for (auto& [k, c] : baked_) SDL_DestroyTexture(c.tex);
    for (auto& [k, c] : text_) SDL_DestroyTexture(c.tex);
    for (auto& [k, u] : uploaded_) {
        SDL_DestroyTexture(u.tex);
        for (auto& sc : u.scaled) SDL_DestroyTexture(sc.tex);
        for (auto& tc : u.turned) SDL_DestroyTexture(tc.tex);
    }
}

// Counts cache entries; the scaled and turned copies held inside an upload are left out.
size_t Renderer::CachedTextureCount() const {
    return baked_.size() + text_.size() + uploaded_.size();
}

namespace {
bool AllOpaque(const Texture& t) {
    for (size_t i = 3; i < t.rgba.size(); i += 4)
        if (t.rgba[i] != 255) return false;
    return true;
}
}  // namespace

// The pointer returned is into the map, so it holds until Evict erases the entry. Its `tex` is
// null when SDL could not create the texture.
Renderer::Uploaded* Renderer::SpriteTexture(const TexturePtr& t) {
    if (t) t->EnsurePainted();
    if (!t || t->width <= 0 || t->height <= 0 || t->rgba.size() < size_t(t->width) * t->height * 4)
        return nullptr;
    Uploaded& u = uploaded_[t.get()];
    // The map is keyed by raw address, so the weak pointer tells whether the entry still belongs
    // to `t`. A null `tex` counts as fresh, which retries a failed creation at the next call.
    bool fresh = u.source.lock() != t || u.w != t->width || u.h != t->height || !u.tex;
    if (fresh) {
        // A new texture, or a new one at the address of a dropped one.
        if (u.tex) SDL_DestroyTexture(u.tex);
        for (auto& sc : u.scaled) SDL_DestroyTexture(sc.tex);
        for (auto& tc : u.turned) SDL_DestroyTexture(tc.tex);
        // This overwrites the handles, so the textures had to be destroyed first. It also resets
        // the copy decision: a new entry starts without copies.
        u = {};
        u.source = t;
        u.w = t->width;
        u.h = t->height;
        u.tex = Upload(*t, nullptr, nullptr);
        u.version = t->version;
        u.opaque = AllOpaque(*t);
        u.lastChanged = frame_;
    } else if (u.version != t->version) {
        // Only the changed rectangle goes; a change that marked nothing sends it all.
        SDL_Rect part = DirtyPart(*t);
        bool partial = part.w > 0 && part.h > 0;
        Upload(*t, partial ? &part : nullptr, u.tex);
        u.version = t->version;
        // Leaving it true would draw pixels that have just turned transparent as solid ones.
        u.opaque = false;  // not re-checked while it changes
        u.lastChanged = frame_;
        // Turned copies have no mending path; TurnedCopy makes them again when next asked.
        for (auto& tc : u.turned) SDL_DestroyTexture(tc.tex);
        u.turned.clear();
        // `copied` was settled by CopiedThisFrame, which compares versions and reads the dirty
        // mark, so it has to run before this upload changes both.
        if (u.copied) {
            SDL_Rect all{0, 0, t->width, t->height};
            for (auto& sc : u.scaled) MendCopy(sc, *t, partial ? part : all);
        } else {
            for (auto& sc : u.scaled) SDL_DestroyTexture(sc.tex);
            u.scaled.clear();
        }
    }
    // Only after the upload and the mending, which both need the marked rectangle.
    t->ClearDirty();
    u.lastUsed = frame_;
    return &u;
}

// `part` is clipped to `t`, not to `into`: when a copy is mended, `t` is just the resampled piece
// and `at` its place in the larger texture.
SDL_Texture* Renderer::Upload(const Texture& t, const SDL_Rect* part, SDL_Texture* into,
                              const SDL_Point* at, bool copy) {
    if (!into) {
        into = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, t.width,
                                 t.height);
        if (!into) return nullptr;
        SDL_SetTextureBlendMode(into, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(into, SDL_ScaleModeLinear);
    }
    SDL_Rect r = part ? *part : SDL_Rect{0, 0, t.width, t.height};
    SDL_Rect whole{0, 0, t.width, t.height};
    if (!SDL_IntersectRect(&r, &whole, &r)) return into;
    scratch_.resize(size_t(r.w) * r.h);
    uint32_t* out = scratch_.data();
    for (int y = r.y; y < r.y + r.h; ++y) {
        const uint8_t* p = t.Pixel(r.x, y);
        // RGBA bytes become one ARGB word: 10, 20, 30, 255 gives 0xff0a141e.
        for (int x = 0; x < r.w; ++x, p += 4)
            *out++ = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    SDL_Rect to = at ? SDL_Rect{at->x, at->y, r.w, r.h} : r;
    SDL_UpdateTexture(into, &to, scratch_.data(), r.w * 4);
    if (copy) {
        stats_.resampledPixels += int64_t(r.w) * r.h;
        return into;
    }
    ++stats_.uploads;
    stats_.uploadedRows += r.h;
    stats_.uploadedPixels += int64_t(r.w) * r.h;
    return into;
}

// `make` runs only on a miss, so `key` must name everything that shapes the pixels. A failure is
// not stored, and the next call tries again.
Renderer::Cached* Renderer::Baked(const std::string& key, const std::function<Texture()>& make) {
    auto it = baked_.find(key);
    if (it == baked_.end()) {
        Texture t = make();
        if (t.width <= 0 || t.height <= 0) return nullptr;
        SDL_Texture* tex = Upload(t, nullptr, nullptr);
        if (!tex) return nullptr;
        it = baked_.emplace(key, Cached{tex, t.width, t.height, 0}).first;
    }
    it->second.lastUsed = frame_;
    return &it->second;
}

// At frame 1000 `before` is 700: an entry last used at 700 stays, one at 699 goes.
void Renderer::Evict() {
    int64_t before = frame_ - kEvictAfterFrames;
    for (auto* map : {&baked_, &text_})
        for (auto it = map->begin(); it != map->end();)
            if (it->second.lastUsed < before) {
                SDL_DestroyTexture(it->second.tex);
                it = map->erase(it);
            } else {
                ++it;
            }
    for (auto it = uploaded_.begin(); it != uploaded_.end();)
        if (it->second.source.expired() || it->second.lastUsed < before) {
            SDL_DestroyTexture(it->second.tex);
            for (auto& sc : it->second.scaled) SDL_DestroyTexture(sc.tex);
            for (auto& tc : it->second.turned) SDL_DestroyTexture(tc.tex);
            it = uploaded_.erase(it);
        } else {
            // Only turned copies age one by one, as a sprite can gather one per angle and size;
            // ScaledCopy caps its own list at four.
            auto& turned = it->second.turned;
            turned.erase(std::remove_if(turned.begin(), turned.end(),
                                        [&](const Turned& tc) {
                                            if (tc.lastUsed >= before) return false;
                                            SDL_DestroyTexture(tc.tex);
                                            return true;
                                        }),
                         turned.end());
            ++it;
        }
}

}  // namespace zs
