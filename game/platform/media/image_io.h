#pragma once
// Saving pictures as PNG files (SDL2_image); JPEG encoding and decoding under
// limits (libjpeg-turbo's libjpeg API).
//
// DecodeJpeg treats every JPEG from outside as hostile: the size is read from
// the header and checked before any pixel memory is taken, a progress monitor
// stops after a bounded number of scans, the memory manager has a ceiling, and
// every warning of the library (a truncated or corrupt stream) is an error.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/texture.h"

namespace zs {

// Writes `surface` to `path`; false (and a log line) when it could not.
bool SavePng(SDL_Surface* surface, const std::string& path);
// Writes a CPU texture (straight alpha kept) to `path`.
bool SavePng(const Texture& texture, const std::string& path);

struct JpegLimits {
    size_t maxBytes = size_t(1) << 20;  // the compressed data
    int maxSide = 2048;                 // width and height, each
    int64_t maxPixels = int64_t(1) << 20;
    int maxScans = 64;                    // progressive images have about 10
    size_t maxMemory = size_t(48) << 20;  // the library's own working memory
};

// Decodes JPEG bytes into an RGBA texture (alpha 255); nullptr when the data
// breaks a limit or is not a clean JPEG image, with the reason in `error`.
TexturePtr DecodeJpeg(const uint8_t* data, size_t size, const JpegLimits& limits = {},
                      std::string* error = nullptr);
inline TexturePtr DecodeJpeg(const std::vector<uint8_t>& bytes, const JpegLimits& limits = {},
                             std::string* error = nullptr) {
    return DecodeJpeg(bytes.data(), bytes.size(), limits, error);
}

// The texture as baseline JPEG bytes at `quality` (1..100), alpha dropped;
// empty when it cannot be encoded.
std::vector<uint8_t> EncodeJpegImage(const Texture& texture, int quality);

// `texture` scaled down (area average) so that neither side exceeds `maxSide`,
// aspect kept; a texture already small enough comes back as a copy.
Texture ScaleDownToFit(const Texture& texture, int maxSide);

// The avatar form of a player's photo: scaled to at most kAvatarSide pixels a
// side and encoded at `quality`; when that still exceeds kAvatarMaxBytes (a very
// noisy picture) it is scaled further, so the result always stays small.
inline constexpr int kAvatarSide = 96;
inline constexpr size_t kAvatarMaxBytes = 8000;
std::vector<uint8_t> EncodeAvatarJpeg(const Texture& photo, int quality = 75);

}  // namespace zs
