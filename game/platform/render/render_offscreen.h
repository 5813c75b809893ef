#pragma once
// Frames drawn without a display: SDL's software renderer on a surface, with the
// same Renderer the window uses. Tests read its pixels; scripts save PNG files.
#include <SDL.h>

#include <memory>
#include <string>

#include "platform/object/math.h"
#include "platform/object/world.h"
#include "platform/render/render.h"

namespace zs {

class OffscreenCanvas {
  public:
    // An output of `width` x `height` pixels (the default window's size).
    explicit OffscreenCanvas(int width = 540, int height = 960);
    ~OffscreenCanvas();
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

    bool Ok() const { return renderer_ != nullptr; }
    // Draws the world as it is now.
    void Draw(World& world);
    // Installs Draw as the world's drawer, so every Step draws a frame.
    void AttachTo(World& world);

    int Width() const;
    int Height() const;
    Color PixelAt(int x, int y) const;  // black outside the output
    Color DesignPixel(Vec2 design) const { return PixelAt(PixelOf(design)); }
    Color PixelAt(std::pair<int, int> p) const { return PixelAt(p.first, p.second); }
    std::pair<int, int> PixelOf(Vec2 design) const;
    bool SavePng(const std::string& path) const;

    Renderer& GetRenderer() { return *renderer_; }
    SDL_Surface* Surface() const { return surface_; }

  private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* sdl_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
};

}  // namespace zs
