#pragma once
// Saving pictures as PNG files (SDL2_image).
#include <SDL.h>

#include <string>

#include "platform/texture.h"

namespace zs {

// Writes `surface` to `path`; false (and a log line) when it could not.
bool SavePng(SDL_Surface* surface, const std::string& path);
// Writes a CPU texture (straight alpha kept) to `path`.
bool SavePng(const Texture& texture, const std::string& path);

}  // namespace zs
