#pragma once
// What the renderer's files share (render.cpp the draw walk, render_cache.cpp the
// texture cache, render_copies.cpp the copies at drawn size, render_labels.cpp the
// text): limits and small helpers. Only for this room's renderer files.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/media/texture.h"
#include "platform/render/render.h"

namespace zs::render_internal {

// Largest side of a texture the renderer bakes (beyond it, panels are not rounded).
constexpr int kMaxBaked = 4096;
// Turned copies: the angle steps of a full turn (3 degrees each), and the largest area
// drawn that gets them (a ball, an icon; a turning wheel is drawn as before).
constexpr int kTurnSteps = 120;
constexpr int kMaxTurnedArea = 160 * 160;

// Snaps a rectangle to whole pixels so panels keep crisp, gap-free edges.
inline SDL_Rect Snap(const SDL_FRect& r) {
    int x0 = int(std::lround(r.x)), y0 = int(std::lround(r.y));
    int x1 = int(std::lround(r.x + r.w)), y1 = int(std::lround(r.y + r.h));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

inline void SetMod(SDL_Texture* t, Color c) {
    SDL_SetTextureColorMod(t, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(t, c.a);
}

inline bool Intersects(const SDL_FRect& r, const CanvasFit& f) {
    return r.x < f.pixelWidth && r.y < f.pixelHeight && r.x + r.w > 0 && r.y + r.h > 0;
}

// The texels changed since the last upload, or an empty rectangle when none are marked.
inline SDL_Rect DirtyPart(const Texture& t) {
    if (t.dirtyBottom <= t.dirtyTop || t.dirtyRight <= t.dirtyLeft) return {};
    return {t.dirtyLeft, t.dirtyTop, t.dirtyRight - t.dirtyLeft, t.dirtyBottom - t.dirtyTop};
}

// The part of a w x h copy of `src` whose pixels read any texel of `part` (texture
// coordinates), with a pixel to spare on each side; empty when none does.
SDL_Rect CopyAreaReading(const SDL_Rect& src, int w, int h, const SDL_Rect& part);

}  // namespace zs::render_internal
