#include "platform/render/render_blur.h"

#include <algorithm>
#include <cmath>

namespace zs {

namespace {

// A lane sum over `div` pixels back to one channel (`inv` is 65536 / div, rounded).
inline uint32_t Mean(uint32_t sum, uint32_t inv) {
    return std::min<uint32_t>(255, (sum * inv + 32768) >> 16);
}
// Per channel, two channels a 32-bit word (red and blue, then green and alpha, in
// 16-bit lanes that cannot overflow here).
constexpr uint32_t kLanes = 0x00ff00ffu;
// (3a + b) / 4, rounded: a pixel a quarter of the way from `a` to `b`.
inline uint32_t Mix31(uint32_t a, uint32_t b) {
    uint32_t rb = ((a & kLanes) * 3 + (b & kLanes) + 0x00020002u) >> 2 & kLanes;
    uint32_t ga = ((a >> 8 & kLanes) * 3 + (b >> 8 & kLanes) + 0x00020002u) >> 2 & kLanes;
    return rb | ga << 8;
}
// The mean of four pixels, rounded.
inline uint32_t Mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t rb =
        ((a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + 0x00020002u) >> 2 & kLanes;
    uint32_t ga = ((a >> 8 & kLanes) + (b >> 8 & kLanes) + (c >> 8 & kLanes) + (d >> 8 & kLanes) +
                   0x00020002u) >>
                      2 &
                  kLanes;
    return rb | ga << 8;
}

// `w` x `h` pixels to half their size each way (a side of odd length repeats its last).
void Halve(const uint32_t* in, int w, int h, std::vector<uint32_t>& out, int& ow, int& oh) {
    ow = (w + 1) / 2, oh = (h + 1) / 2;
    out.resize(size_t(ow) * size_t(oh));
    for (int y = 0; y < oh; ++y) {
        const uint32_t* r0 = in + size_t(2 * y) * size_t(w);
        const uint32_t* r1 = in + size_t(std::min(2 * y + 1, h - 1)) * size_t(w);
        uint32_t* o = out.data() + size_t(y) * size_t(ow);
        for (int x = 0; x < ow; ++x) {
            int x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1);
            o[x] = Mean4(r0[x0], r0[x1], r1[x0], r1[x1]);
        }
    }
}

// Twice the size of `in` (`iw` x `ih`) into `w` x `h` pixels, bilinear with the
// samples at the pixel centres; `rows` is scratch.
void Double(const uint32_t* in, int iw, int ih, uint32_t* out, int w, int h,
            std::vector<uint32_t>& rows) {
    rows.resize(size_t(w) * size_t(ih));
    for (int y = 0; y < ih; ++y) {
        const uint32_t* s = in + size_t(y) * size_t(iw);
        uint32_t* o = rows.data() + size_t(y) * size_t(w);
        for (int i = 0; i < iw; ++i) {
            uint32_t c = s[i], l = s[std::max(i - 1, 0)], r = s[std::min(i + 1, iw - 1)];
            o[2 * i] = Mix31(c, l);
            if (2 * i + 1 < w) o[2 * i + 1] = Mix31(c, r);
        }
    }
    for (int y = 0; y < h; ++y) {
        int i = y / 2;
        int j = y % 2 ? std::min(i + 1, ih - 1) : std::max(i - 1, 0);
        const uint32_t* a = rows.data() + size_t(i) * size_t(w);
        const uint32_t* b = rows.data() + size_t(j) * size_t(w);
        uint32_t* o = out + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) o[x] = Mix31(a[x], b[x]);
    }
}

}  // namespace

void BoxBlur(uint32_t* pixels, int w, int h, int pitch, int radius, std::vector<uint32_t>& work) {
    if (w <= 0 || h <= 0 || radius <= 0) return;
    // At most 241 pixels a sum: a lane of 16 bits holds it (and a flat area keeps its
    // exact colour through the rounded reciprocal).
    radius = std::min(radius, kMaxRadius);
    const uint32_t div = uint32_t(2 * radius + 1), first = uint32_t(radius + 1);
    const uint32_t inv = (65536u + div / 2) / div;
    auto pack = [inv](uint32_t rb, uint32_t ga) {
        return 0xff000000u | Mean(rb >> 16, inv) << 16 | Mean(ga & 0xffff, inv) << 8 |
               Mean(rb & 0xffff, inv);
    };
    work.resize(size_t(w) * size_t(h));
    // Along rows, into `work`. Each lane's sum holds the pixel taken off it, so adding
    // before taking off never carries or borrows across lanes.
    for (int y = 0; y < h; ++y) {
        const uint32_t* in = pixels + size_t(y) * size_t(pitch);
        uint32_t* out = work.data() + size_t(y) * size_t(w);
        uint32_t rb = (in[0] & kLanes) * first, ga = (in[0] >> 8 & kLanes) * first;
        for (int j = 1; j <= radius; ++j) {
            uint32_t p = in[std::min(j, w - 1)];
            rb += p & kLanes, ga += p >> 8 & kLanes;
        }
        for (int x = 0; x < w; ++x) {
            out[x] = pack(rb, ga);
            uint32_t add = in[std::min(x + radius + 1, w - 1)], sub = in[std::max(x - radius, 0)];
            rb = rb + (add & kLanes) - (sub & kLanes);
            ga = ga + (add >> 8 & kLanes) - (sub >> 8 & kLanes);
        }
    }
    // Along columns, back into `pixels`, a row at a time with running sums per column.
    std::vector<uint32_t> sums(size_t(w) * 2);
    uint32_t* rb = sums.data();
    uint32_t* ga = rb + w;
    for (int x = 0; x < w; ++x) {
        rb[x] = (work[size_t(x)] & kLanes) * first;
        ga[x] = (work[size_t(x)] >> 8 & kLanes) * first;
    }
    for (int j = 1; j <= radius; ++j) {
        const uint32_t* row = work.data() + size_t(std::min(j, h - 1)) * size_t(w);
        for (int x = 0; x < w; ++x) rb[x] += row[x] & kLanes, ga[x] += row[x] >> 8 & kLanes;
    }
    for (int y = 0; y < h; ++y) {
        uint32_t* out = pixels + size_t(y) * size_t(pitch);
        const uint32_t* add = work.data() + size_t(std::min(y + radius + 1, h - 1)) * size_t(w);
        const uint32_t* sub = work.data() + size_t(std::max(y - radius, 0)) * size_t(w);
        for (int x = 0; x < w; ++x) {
            out[x] = pack(rb[x], ga[x]);
            rb[x] = rb[x] + (add[x] & kLanes) - (sub[x] & kLanes);
            ga[x] = ga[x] + (add[x] >> 8 & kLanes) - (sub[x] >> 8 & kLanes);
        }
    }
}

BackdropBlurPass::~BackdropBlurPass() {
    if (tex_) SDL_DestroyTexture(tex_);
}

void BackdropBlurPass::Apply(SDL_Renderer* r, const SDL_Rect& area, float radiusPx, int passes) {
    if (area.w <= 0 || area.h <= 0 || passes <= 0 || !(radiusPx > 0)) return;
    if (owner_ != r) {
        if (tex_) SDL_DestroyTexture(tex_);
        tex_ = nullptr, texW_ = texH_ = 0, owner_ = r;
    }
    pixels_.resize(size_t(area.w) * size_t(area.h));
    if (SDL_RenderReadPixels(r, &area, SDL_PIXELFORMAT_ARGB8888, pixels_.data(), area.w * 4) != 0)
        return;
    // A blur this wide hides detail finer than two pixels: it runs on a copy of half the
    // size, a quarter of the work, and is brought back bilinearly.
    const bool half = radiusPx >= 2 && area.w >= 2 && area.h >= 2;
    int bw = area.w, bh = area.h;
    uint32_t* blurred = pixels_.data();
    if (half) {
        Halve(pixels_.data(), area.w, area.h, small_, bw, bh);
        blurred = small_.data();
    }
    const float scale = half ? 0.5f : 1.0f;
    for (int i = 0; i < passes; ++i) {
        int rad = std::min(kMaxRadius, int(std::lround(radiusPx * scale * float(i + 1))));
        if (rad >= 1) BoxBlur(blurred, bw, bh, bw, rad, work_);
    }
    if (half) Double(small_.data(), bw, bh, pixels_.data(), area.w, area.h, work_);
    if (!tex_ || texW_ < area.w || texH_ < area.h) {
        if (tex_) SDL_DestroyTexture(tex_);
        texW_ = std::max(texW_, area.w), texH_ = std::max(texH_, area.h);
        tex_ = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, texW_,
                                 texH_);
        if (!tex_) {
            texW_ = texH_ = 0;
            return;
        }
        SDL_SetTextureBlendMode(tex_, SDL_BLENDMODE_NONE);
    }
    SDL_Rect src{0, 0, area.w, area.h};
    SDL_UpdateTexture(tex_, &src, pixels_.data(), area.w * 4);
    SDL_RenderCopy(r, tex_, &src, &area);
}

}  // namespace zs
