#pragma once
// JPEG encoding of textures (libjpeg-turbo) and loading of picture files.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/texture.h"

namespace zs {

// The texture as JPEG bytes at `quality` (1..100); empty when it cannot be encoded.
std::vector<uint8_t> EncodeJpeg(const Texture& texture, int quality);
// A JPEG or PNG file as a texture; nullptr (and a log line) when the file is
// missing, not a regular file, too large (over 16 MB, or a header that claims more
// than 4096 pixels a side: checked before anything is decoded) or not a picture.
TexturePtr LoadPictureFile(const std::string& path);
// The same for picture bytes in memory (a download).
TexturePtr DecodePicture(const std::vector<uint8_t>& bytes);

}  // namespace zs
