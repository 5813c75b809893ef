/*
 * Compresses RGBA textures to JPEG in memory, and turns picture files or downloaded bytes into
 * RGBA textures. Both loading paths check the compressed size first, let SDL_image decode, then
 * hand the surface to FromSurface, which owns it from there, checks its sides and copies the
 * pixels out. Failures come back as an empty vector or a null texture.
 */
#include "platform/jpeg.h"

#include <SDL.h>
#include <SDL_image.h>
#include <turbojpeg.h>

#include <cstring>
#include <filesystem>

#include "platform/log.h"

namespace zs {

std::vector<uint8_t> EncodeJpeg(const Texture& texture, int quality) {
    // The compressor is never told the vector's length, so a mismatch has to stop here: 10 x 10
    // pixels need exactly 400 bytes.
    if (texture.width <= 0 || texture.height <= 0 ||
        texture.rgba.size() != size_t(texture.width) * texture.height * 4)
        return {};
    tjhandle tj = tjInitCompress();
    if (!tj) return {};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(tj, texture.rgba.data(), texture.width, 0, texture.height, TJPF_RGBA, &out,
                         &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    std::vector<uint8_t> bytes;
    if (rc == 0 && out) bytes.assign(out, out + size);
    if (out) tjFree(out);
    tjDestroy(tj);
    return bytes;
}

namespace {
TexturePtr FromSurface(SDL_Surface* raw, const std::string& what) {
    constexpr int kMaxSide = 4096;
    if (!raw) {
        Log::Error("Picture " + what + " cannot be read: " + IMG_GetError());
        return nullptr;
    }
    TexturePtr tex;
    if (raw->w > 0 && raw->h > 0 && raw->w <= kMaxSide && raw->h <= kMaxSide) {
        if (SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0)) {
            tex = std::make_shared<Texture>(s->w, s->h);
            // Copied row by row because the surface's pitch may be larger than width * 4.
            for (int y = 0; y < s->h; ++y)
                std::memcpy(tex->Pixel(0, y), static_cast<uint8_t*>(s->pixels) + y * s->pitch,
                            size_t(s->w) * 4);
            tex->name = "picture";
            tex->MarkAllDirty();
            SDL_FreeSurface(s);
        }
    } else {
        Log::Error("Picture " + what + " is larger than " + std::to_string(kMaxSide) + " pixels");
    }
    SDL_FreeSurface(raw);
    return tex;
}
}  // namespace

TexturePtr DecodePicture(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > (16u << 20)) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    // The 1 makes IMG_Load_RW close `rw` even when decoding fails; `bytes` is read in place, so it
    // must last through this call.
    return FromSurface(rw ? IMG_Load_RW(rw, 1) : nullptr, "download");
}

TexturePtr LoadPictureFile(const std::string& path) {
    constexpr uintmax_t kMaxBytes = 16u << 20;
    std::error_code ec;
    uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (ec || bytes == 0 || bytes > kMaxBytes) {
        Log::Error("Picture " + path + " is missing or too large");
        return nullptr;
    }
    return FromSurface(IMG_Load(path.c_str()), path);
}

}  // namespace zs
