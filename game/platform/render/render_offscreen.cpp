/*
 * Draws a world into a surface in memory and reads the result back as single pixels or a PNG file.
 * Surface, SDL renderer and Renderer are built in that order, each on the one before; a failure
 * leaves renderer_ null, and Draw then does nothing.
 */
#include "platform/render/render_offscreen.h"

#include <cmath>

#include "platform/media/image_io.h"
#include "platform/object/log.h"

namespace zs {

OffscreenCanvas::OffscreenCanvas(int width, int height) {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface_) sdl_ = SDL_CreateSoftwareRenderer(surface_);
    if (!sdl_) {
        Log::Error(std::string("Cannot create the offscreen renderer: ") + SDL_GetError());
        return;
    }
    renderer_ = std::make_unique<Renderer>(sdl_);
    renderer_->retainsFrame = true;  // the surface keeps its pixels between frames
}

OffscreenCanvas::~OffscreenCanvas() {
    // Released in reverse order of creation, since each layer uses the one freed after it.
    renderer_.reset();
    if (sdl_) SDL_DestroyRenderer(sdl_);
    if (surface_) SDL_FreeSurface(surface_);
}

void OffscreenCanvas::Draw(World& world) {
    if (!renderer_) return;
    renderer_->Draw(world);
    // Presenting flushes SDL's queued drawing into the surface, where PixelAt reads it.
    SDL_RenderPresent(sdl_);
}

void OffscreenCanvas::AttachTo(World& world) {
    world.SetDrawer([this](World& w) { Draw(w); });
}

int OffscreenCanvas::Width() const {
    return surface_ ? surface_->w : 0;
}
int OffscreenCanvas::Height() const {
    return surface_ ? surface_->h : 0;
}

Color OffscreenCanvas::PixelAt(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return {0, 0, 0, 255};
    auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface_->pixels) +
                                                  y * surface_->pitch);
    uint32_t v = row[x];
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
}

std::pair<int, int> OffscreenCanvas::PixelOf(Vec2 design) const {
    CanvasFit f = CanvasFit::For(Width(), Height());
    Vec2 p = f.ToPixels(design);
    // Floor, not a plain cast: -0.3 must become -1, outside the output, and not pixel 0.
    return {int(std::floor(p.x)), int(std::floor(p.y))};
}

bool OffscreenCanvas::SavePng(const std::string& path) const {
    return surface_ && zs::SavePng(surface_, path);
}

}  // namespace zs
