// Text on the canvas: a label's text laid out by SDL_ttf into a cached texture (per
// text, size, wrap width and alignment), and drawn in its box, shrunk when too big.
#include <SDL_ttf.h>

#include <algorithm>
#include <string>

#include "platform/object/safe_text.h"
#include "platform/render/render.h"
#include "platform/render/render_internal.h"
#include "platform/render/render_text.h"
#include "platform/widgets/widgets.h"

namespace zs {

using namespace render_internal;

Renderer::Cached* Renderer::TextTexture(const std::string& raw, int px, bool bold, int wrapPx,
                                        int align) {
    std::string key = raw;
    key += '\x1f';
    key += std::to_string(px) + (bold ? "b" : "r") + std::to_string(wrapPx) + ":" +
           std::to_string(align);
    auto it = text_.find(key);
    if (it == text_.end()) {
        // A text from outside may hold control characters or broken UTF-8: each shows
        // as U+FFFD (a label's own line breaks stay).
        std::string text = ReplaceControls(raw, true);
        int w = 0, h = 0;
        bool wrap = wrapPx > 0 && (text.find('\n') != std::string::npos ||
                                   (Fonts::Get().Measure(text, px, bold, &w, &h) && w > wrapPx));
        if (wrap)
            if (TTF_Font* f = Fonts::Get().Open(px, bold))
                TTF_SetFontWrappedAlign(f, align == int(TextAlign::Left) ? TTF_WRAPPED_ALIGN_LEFT
                                           : align == int(TextAlign::Right)
                                               ? TTF_WRAPPED_ALIGN_RIGHT
                                               : TTF_WRAPPED_ALIGN_CENTER);
        stats_.textBytesLaidOut += int64_t(text.size());
        SDL_Surface* s = Fonts::Get().RenderWhite(text, px, bold, wrap ? wrapPx : 0);
        if (!s) return nullptr;
        SDL_Texture* tex = SDL_CreateTextureFromSurface(r_, s);
        int sw = s->w, sh = s->h;
        SDL_FreeSurface(s);
        if (!tex) return nullptr;
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
        it = text_.emplace(std::move(key), Cached{tex, sw, sh, 0}).first;
        ++stats_.textRendered;
    }
    it->second.lastUsed = frame_;
    return &it->second;
}

void Renderer::DrawText(const std::string& text, SDL_FRect r, int px, bool bold, int align, Color c,
                        const TextStyle* style, bool wrap) {
    if (px < 2) return;
    bool sized = r.w > 0 && r.h > 0;
    // No more of the text is laid out than its box could show: a text from outside of
    // any length costs what its visible lines cost.
    size_t keep =
        VisibleTextBytes(text, px, sized ? r.w : float(fit_.pixelWidth), sized ? r.h : float(px));
    int wrapPx = sized && wrap ? int(r.w) : 0;
    Cached* t = keep < text.size() ? TextTexture(text.substr(0, keep), px, bold, wrapPx, align)
                                   : TextTexture(text, px, bold, wrapPx, align);
    if (!t) return;
    float w = float(t->w), h = float(t->h);
    if (sized && (w > r.w || h > r.h)) {
        // Too big even after wrapping (a long word, too many lines): shrink to fit.
        float k = std::min(r.w / w, r.h / h);
        w *= k;
        h *= k;
    }
    float x = !sized                           ? r.x - w / 2
              : align == int(TextAlign::Left)  ? r.x
              : align == int(TextAlign::Right) ? r.x + r.w - w
                                               : r.x + (r.w - w) / 2;
    float y = sized ? r.y + (r.h - h) / 2 : r.y - h / 2;
    SDL_FRect dst{x, y, w, h};
    if (!Intersects(dst, fit_)) return;
    if (style && style->shadowColor.a > 0) {
        SDL_FRect sh{x + style->shadowOffset.x * fit_.scale, y + style->shadowOffset.y * fit_.scale,
                     w, h};
        SetMod(t->tex, Multiply(style->shadowColor, Color{255, 255, 255, c.a}));
        SDL_RenderCopyF(r_, t->tex, nullptr, &sh);
    }
    SetMod(t->tex, c);
    SDL_RenderCopyF(r_, t->tex, nullptr, &dst);
}

}  // namespace zs
