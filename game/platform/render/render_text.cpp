/*
 * Opens font faces on demand and turns UTF-8 text into white surfaces or coloured CPU textures.
 * Drawing and measuring go through Fonts::Open, whose cache is shared by the whole process, and
 * RasterizeText builds on RenderWhite. VisibleTextBytes needs no font: it bounds the text from the
 * box and pixel size alone.
 */
#include "platform/render/render_text.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/object/log.h"
#include "platform/object/safe_text.h"

namespace zs {
const char* Fonts::RegularPath() {
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}
const char* Fonts::BoldPath() {
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
}

Fonts::Fonts() {
    ok_ = TTF_WasInit() || TTF_Init() == 0;
    if (!ok_) Log::Error(std::string("Text rendering unavailable: ") + TTF_GetError());
}

Fonts::~Fonts() {
    // Closed at exit, so leak checkers see every face handed back.
    for (auto& [key, f] : fonts_)
        if (f) TTF_CloseFont(f);
    fonts_.clear();
    if (ok_) TTF_Quit();
}

Fonts& Fonts::Get() {
    static Fonts fonts;
    return fonts;
}

TTF_Font* Fonts::Open(int pixelSize, bool bold) {
    if (!ok_) return nullptr;
    // Clamped before the key is made, so sizes 600 and 512 share one cached face.
    pixelSize = std::clamp(pixelSize, 4, 512);
    auto key = std::make_pair(pixelSize, bold);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    TTF_Font* f = TTF_OpenFont(bold ? BoldPath() : RegularPath(), pixelSize);
    if (!f && !warned_) {
        warned_ = true;
        Log::Error(std::string("Cannot open font: ") + TTF_GetError());
    }
    if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    // A failed open is stored as null too, so a missing file is not tried again for that size and
    // weight.
    fonts_[key] = f;
    return f;
}

SDL_Surface* Fonts::RenderWhite(std::string_view utf8, int pixelSize, bool bold, int wrapWidth) {
    if (utf8.empty()) return nullptr;
    TTF_Font* f = Open(pixelSize, bold);
    if (!f) return nullptr;
    // SDL_ttf needs a terminated string, which a string_view does not promise.
    std::string text(utf8);
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* s = wrapWidth > 0
                         ? TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), white, Uint32(wrapWidth))
                         : TTF_RenderUTF8_Blended(f, text.c_str(), white);
    if (!s) return nullptr;
    // Callers read the pixels as packed 32-bit ARGB, so other formats are converted; a failed
    // conversion returns null.
    if (s->format->format != SDL_PIXELFORMAT_ARGB8888) {
        SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(s);
        s = c;
    }
    return s;
}

bool Fonts::Measure(std::string_view utf8, int pixelSize, bool bold, int* w, int* h) {
    TTF_Font* f = Open(pixelSize, bold);
    if (!f) return false;
    return TTF_SizeUTF8(f, std::string(utf8).c_str(), w, h) == 0;
}

size_t VisibleTextBytes(std::string_view utf8, int pixelSize, float boxW, float boxH) {
    // The narrowest glyphs of our faces ("i", "l", "'") are a little over a quarter of the
    // pixel size wide, and a line takes more than the pixel size in height.
    double px = std::max(1, pixelSize);
    // At pixel size 20, a 100 x 40 box gives 2 * 40 / 20 + 2 = 6 lines of 2 * 100 / 5 + 2 = 42, a
    // limit of 252. The added 2 keeps the limit above zero for an empty box, and the 1e9 cap keeps
    // the cast to size_t in range.
    double lines = 2.0 * std::max(0.0f, boxH) / px + 2;
    double perLine = 2.0 * std::max(0.0f, boxW) / (0.25 * px) + 2;
    double most = std::min(lines * perLine, 1e9);
    return Utf8Prefix(utf8, size_t(most));
}

Texture RasterizeText(std::string_view utf8, int pixelSize, bool bold, Color color) {
    SDL_Surface* s = Fonts::Get().RenderWhite(utf8, pixelSize, bold);
    if (!s) return {};
    Texture t(s->w, s->h);
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) +
                                                      y * s->pitch);
        for (int x = 0; x < s->w; ++x) {
            uint8_t* p = t.Pixel(x, y);
            p[0] = color.r;
            p[1] = color.g;
            p[2] = color.b;
            // The top byte is the glyph's coverage, scaled by the colour's own alpha: 128 with
            // alpha 128 gives 64.
            p[3] = uint8_t((row[x] >> 24) * color.a / 255);
        }
    }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    t.MarkAllDirty();
    return t;
}

}  // namespace zs
