/*
 * Writes surfaces and CPU textures as PNG files, the texture form by way of the surface form,
 * which logs failures.
 */
#include "platform/image_io.h"

#include <SDL_image.h>

#include "platform/log.h"

namespace zs {

bool SavePng(SDL_Surface* surface, const std::string& path) {
    if (!surface) return false;
    if (IMG_SavePNG(surface, path.c_str()) != 0) {
        Log::Error("Cannot save " + path + ": " + IMG_GetError());
        return false;
    }
    return true;
}

bool SavePng(const Texture& texture, const std::string& path) {
    if (texture.width <= 0 || texture.height <= 0) return false;
    // The surface borrows the texture's pixels instead of copying them, so freeing it leaves the
    // texture intact. The cast is needed because SDL takes a non-const pointer.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(texture.rgba.data()),
                                                        texture.width, texture.height, 32,
                                                        texture.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    bool ok = SavePng(s, path);
    SDL_FreeSurface(s);
    return ok;
}

}  // namespace zs
