// Copies of a sprite at the size it is drawn at (resampled in integers here, mended
// where the texture changed) and turned to one of kTurnSteps angles: software blits
// that scale or turn are many times slower than plain ones. Which textures are drawn
// from copies is decided here once per frame.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/render/render.h"
#include "platform/render/render_internal.h"

namespace zs {

using namespace render_internal;

SDL_Rect render_internal::CopyAreaReading(const SDL_Rect& src, int w, int h, const SDL_Rect& part) {
    SDL_Rect p;
    if (w <= 0 || h <= 0 || !SDL_IntersectRect(&part, &src, &p)) return {};
    float fx = float(src.w) / w, fy = float(src.h) / h;
    int x0 = std::max(0, int(std::floor((p.x - src.x - 1) / fx)) - 1);
    int x1 = std::min(w, int(std::ceil((p.x + p.w - src.x + 1) / fx)) + 1);
    int y0 = std::max(0, int(std::floor((p.y - src.y - 1) / fy)) - 1);
    int y1 = std::min(h, int(std::ceil((p.y + p.h - src.y + 1) / fy)) + 1);
    if (x0 >= x1 || y0 >= y1) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {
// A change small enough to mend copies in place rather than drop them.
bool SmallChange(const Texture& t) {
    SDL_Rect d = DirtyPart(t);
    return d.w > 0 && int64_t(d.w) * d.h * 4 <= int64_t(t.width) * t.height;
}

// One output column (or row) of a resampled copy: the texels it reads. Shrinking
// averages texels [a, b); growing blends texel a (weight 256 - k) with texel b
// (weight k).
struct Tap {
    int a = 0, b = 0, k = 0;
};
Tap TapOf(int i, float f, int s0, int sn, bool box) {
    if (box) {
        int a = s0 + int(i * f);
        return {std::min(a, s0 + sn - 1), std::min(std::max(a + 1, s0 + int((i + 1) * f)), s0 + sn),
                0};
    }
    float s = s0 + (i + 0.5f) * f - 0.5f;
    int k = int(std::floor(s));
    return {std::clamp(k, s0, s0 + sn - 1), std::clamp(k + 1, s0, s0 + sn - 1),
            int((s - k) * 256 + 0.5f)};
}

// One resampled pixel from texel sums: colour weighted by alpha (so transparent
// texels do not darken edges), `alphaSum` the sum of alpha times weight, `weight`
// the sum of the weights.
inline void PutPixel(uint8_t* q, const uint64_t rgb[3], uint64_t alphaSum, uint64_t weight) {
    if (alphaSum == 0) {
        q[0] = q[1] = q[2] = q[3] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c) q[c] = uint8_t((rgb[c] + alphaSum / 2) / alphaSum);
    q[3] = uint8_t((alphaSum + weight / 2) / weight);
}

// Pixels `area` of a w x h copy of `src` of `t` into `out` (area-sized): the average
// of the covered texels when shrinking, bilinear when growing, in integers. Each
// pixel depends on its own texels only, so a mended part equals the same part of a
// copy made whole.
void ResampleArea(const Texture& t, const SDL_Rect& src, int w, int h, const SDL_Rect& area,
                  Texture& out) {
    float fx = float(src.w) / w, fy = float(src.h) / h;
    bool box = fx > 1 || fy > 1;
    std::vector<Tap> cols(size_t(area.w));
    for (int x = 0; x < area.w; ++x) cols[size_t(x)] = TapOf(area.x + x, fx, src.x, src.w, box);
    for (int y = 0; y < area.h; ++y) {
        Tap row = TapOf(area.y + y, fy, src.y, src.h, box);
        uint8_t* q = out.Pixel(0, y);
        if (box) {
            for (int x = 0; x < area.w; ++x, q += 4) {
                const Tap& col = cols[size_t(x)];
                uint64_t rgb[3] = {0, 0, 0}, alpha = 0;
                for (int sy = row.a; sy < row.b; ++sy) {
                    const uint8_t* p = t.Pixel(col.a, sy);
                    for (int sx = col.a; sx < col.b; ++sx, p += 4) {
                        rgb[0] += uint32_t(p[0]) * p[3], rgb[1] += uint32_t(p[1]) * p[3];
                        rgb[2] += uint32_t(p[2]) * p[3], alpha += p[3];
                    }
                }
                PutPixel(q, rgb, alpha, uint64_t(row.b - row.a) * uint64_t(col.b - col.a));
            }
            continue;
        }
        const uint8_t* r0 = t.Pixel(0, row.a);
        const uint8_t* r1 = t.Pixel(0, row.b);
        uint32_t wy1 = uint32_t(row.k), wy0 = 256 - wy1;
        for (int x = 0; x < area.w; ++x, q += 4) {
            const Tap& col = cols[size_t(x)];
            uint32_t wx1 = uint32_t(col.k), wx0 = 256 - wx1;
            const uint8_t* p[4] = {r0 + col.a * 4, r0 + col.b * 4, r1 + col.a * 4, r1 + col.b * 4};
            const uint32_t k[4] = {wx0 * wy0, wx1 * wy0, wx0 * wy1, wx1 * wy1};  // sum 65536
            uint8_t a0 = p[0][3];
            if (a0 == p[1][3] && a0 == p[2][3] && a0 == p[3][3]) {
                // One alpha under all four (most of a covering, or all erased): the
                // alpha weighting cancels, and no division is needed.
                if (a0 == 0) {
                    q[0] = q[1] = q[2] = q[3] = 0;
                    continue;
                }
                for (int c = 0; c < 3; ++c)
                    q[c] = uint8_t((p[0][c] * k[0] + p[1][c] * k[1] + p[2][c] * k[2] +
                                    p[3][c] * k[3] + 32768) >>
                                   16);
                q[3] = a0;
                continue;
            }
            // Sums fit 32 bits: at most 255 * 255 * 65536 (+ half the alpha sum).
            uint32_t rgb[3] = {0, 0, 0}, alpha = 0;
            for (int i = 0; i < 4; ++i) {
                uint32_t a = p[i][3] * k[i];
                rgb[0] += p[i][0] * a, rgb[1] += p[i][1] * a, rgb[2] += p[i][2] * a;
                alpha += a;
            }
            if (alpha == 0) {  // the only opaque texels weigh nothing
                q[0] = q[1] = q[2] = q[3] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c) q[c] = uint8_t((rgb[c] + alpha / 2) / alpha);
            q[3] = uint8_t((alpha + 32768) >> 16);
        }
    }
}
}  // namespace

bool Renderer::CopiedThisFrame(const TexturePtr& t) {
    auto it = uploaded_.find(t.get());
    if (it == uploaded_.end() || it->second.source.lock() != t) return false;
    Uploaded& u = it->second;
    if (u.copiedFrame != frame_) {
        u.copiedFrame = frame_;
        if (u.version == t->version) {
            u.copied = u.copied || frame_ - u.lastChanged > 30;  // rested a while
        } else if (DirtyPart(*t).w == 0) {
            // Another renderer of it took the marks: the change is not measured, and
            // the copies are made again whole.
            u.copied = true;
        } else {
            // A small change (a brush stroke) mends them; so does a big one (a card
            // covered again), but not two in a row (a texture that changes whole).
            bool big = !SmallChange(*t);
            u.copied = !big || (u.copied && !u.lastChangeBig);
            u.lastChangeBig = big;
        }
    }
    return u.copied;
}

Renderer::Turned* Renderer::TurnedCopy(Uploaded& u, SDL_Texture* tex, const SDL_Rect& src, int w,
                                       int h, int step) {
    for (auto& tc : u.turned)
        if (tc.step == step && tc.w == w && tc.h == h && tc.src.x == src.x && tc.src.y == src.y &&
            tc.src.w == src.w && tc.src.h == src.h) {
            tc.lastUsed = frame_;
            return &tc;
        }
    if (!SDL_RenderTargetSupported(r_)) return nullptr;
    int side = int(std::ceil(std::sqrt(double(w) * w + double(h) * h))) + 2;
    SDL_Texture* copy =
        SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, side, side);
    if (!copy) return nullptr;
    // Turned on a clear square, pixels copied as they are (no blending, straight alpha);
    // the target and its clip are put back as they were.
    SDL_Texture* target = SDL_GetRenderTarget(r_);
    bool clipped = SDL_RenderIsClipEnabled(r_);
    SDL_Rect clip{};
    if (clipped) SDL_RenderGetClipRect(r_, &clip);
    Uint8 dr = 0, dg = 0, db = 0, da = 0;
    SDL_GetRenderDrawColor(r_, &dr, &dg, &db, &da);
    bool ok = SDL_SetRenderTarget(r_, copy) == 0;
    if (ok) {
        SDL_SetRenderDrawColor(r_, 0, 0, 0, 0);
        SDL_RenderClear(r_);
        SDL_SetTextureColorMod(tex, 255, 255, 255);
        SDL_SetTextureAlphaMod(tex, 255);
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
        SDL_FRect at{(side - w) / 2.0f, (side - h) / 2.0f, float(w), float(h)};
        ok = SDL_RenderCopyExF(r_, tex, &src, &at, double(step) * 360.0 / kTurnSteps, nullptr,
                               SDL_FLIP_NONE) == 0;
    }
    SDL_SetRenderTarget(r_, target);
    if (clipped) SDL_RenderSetClipRect(r_, &clip);
    SDL_SetRenderDrawColor(r_, dr, dg, db, da);
    if (!ok) {
        SDL_DestroyTexture(copy);
        return nullptr;
    }
    stats_.resampledPixels += int64_t(side) * side;
    u.turned.push_back({src, w, h, step, side, copy, frame_});
    return &u.turned.back();
}

SDL_Texture* Renderer::ScaledCopy(Uploaded& u, const Texture& t, const SDL_Rect& src, int w,
                                  int h) {
    for (auto& sc : u.scaled)
        if (sc.w == w && sc.h == h && sc.src.x == src.x && sc.src.y == src.y && sc.src.w == src.w &&
            sc.src.h == src.h) {
            sc.lastUsed = frame_;
            return sc.tex;
        }
    // A few sizes per texture; the least recently used one makes room.
    if (u.scaled.size() >= 4) {
        auto old = std::min_element(
            u.scaled.begin(), u.scaled.end(),
            [](const Scaled& a, const Scaled& b) { return a.lastUsed < b.lastUsed; });
        SDL_DestroyTexture(old->tex);
        u.scaled.erase(old);
    }
    Texture copy(w, h);
    ResampleArea(t, src, w, h, {0, 0, w, h}, copy);
    SDL_Texture* tex = Upload(copy, nullptr, nullptr, nullptr, true);
    if (!tex) return nullptr;
    u.scaled.push_back({src, w, h, tex, frame_});
    return tex;
}

void Renderer::MendCopy(Scaled& sc, const Texture& t, const SDL_Rect& part) {
    SDL_Rect area = CopyAreaReading(sc.src, sc.w, sc.h, part);
    if (area.w <= 0 || area.h <= 0) return;
    Texture piece(area.w, area.h);
    ResampleArea(t, sc.src, sc.w, sc.h, area, piece);
    SDL_Point at{area.x, area.y};
    Upload(piece, nullptr, sc.tex, &at, true);
}

}  // namespace zs
