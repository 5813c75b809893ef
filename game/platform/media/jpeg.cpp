/*
 * Encodes textures with TurboJPEG and decodes PNG or JPEG pictures from memory or from a file.
 * DecodePicture and LoadPictureFile both end in Decode, which picks the format by the leading
 * bytes, not by a file name. PNG sizes are read from the header here before SDL_image runs; JPEG
 * data goes to DecodeJpeg with wider limits than its defaults. Failures to read or recognise a
 * picture are logged with its name and give a null texture.
 */
#include "platform/media/jpeg.h"

#include <SDL.h>
#include <SDL_image.h>
#include <turbojpeg.h>

#include <cstring>

#include "platform/media/image_io.h"
#include "platform/object/log.h"
#include "platform/storage/small_file.h"

namespace zs {

std::vector<uint8_t> EncodeJpeg(const Texture& texture, int quality) {
    if (texture.width <= 0 || texture.height <= 0 ||
        texture.rgba.size() != size_t(texture.width) * texture.height * 4)
        return {};
    tjhandle tj = tjInitCompress();
    // Failures in this function are not logged; the caller sees only an empty vector.
    if (!tj) return {};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A row length of 0 means tightly packed rows, which the size check above ensures. With a null
    // output pointer the library allocates the buffer itself, so tjFree must release it.
    int rc = tjCompress2(tj, texture.rgba.data(), texture.width, 0, texture.height, TJPF_RGBA, &out,
                         &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    std::vector<uint8_t> bytes;
    if (rc == 0 && out) bytes.assign(out, out + size);
    if (out) tjFree(out);
    tjDestroy(tj);
    return bytes;
}

namespace {

// Pictures the player picks (or a sign-in service serves) are read as any file from
// outside: the size is taken from the header and checked before a pixel is decoded.
constexpr size_t kMaxPictureBytes = size_t(16) << 20;
// Bounds the decoded pixels as well: 4096 x 4096 in RGBA takes 64 MiB.
constexpr int kMaxSide = 4096;

bool IsPng(const uint8_t* d, size_t n) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length is tested first so that short data is not read past its end.
    return n >= 8 && std::memcmp(d, sig, 8) == 0;
}

bool IsJpeg(const uint8_t* d, size_t n) {
    return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

uint32_t BigEndian32(const uint8_t* p) {
    // Bytes are widened before shifting, as a high first byte would overflow a signed int. 00 00
    // 04 38 gives 1080.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Takes ownership of `raw` and frees it whether or not a texture comes out.
TexturePtr FromSurface(SDL_Surface* raw, const std::string& what) {
    if (!raw) {
        Log::Error("Picture " + what + " cannot be read: " + IMG_GetError());
        return nullptr;
    }
    TexturePtr tex;
    if (raw->w > 0 && raw->h > 0 && raw->w <= kMaxSide && raw->h <= kMaxSide) {
        if (SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0)) {
            tex = std::make_shared<Texture>(s->w, s->h);
            // Copied row by row because a surface's pitch may be larger than its width * 4.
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

TexturePtr Decode(const uint8_t* d, size_t n, const std::string& what) {
    if (n == 0 || n > kMaxPictureBytes) {
        Log::Error("Picture " + what + " is empty or larger than " +
                   std::to_string(kMaxPictureBytes) + " bytes");
        return nullptr;
    }
    auto tooLarge = [&](int64_t w, int64_t h) {
        Log::Error("Picture " + what + " is " + std::to_string(w) + " x " + std::to_string(h) +
                   " pixels, more than " + std::to_string(kMaxSide) + " a side");
        return nullptr;
    };
    if (IsPng(d, n)) {
        // The first chunk is the header: its length (13), "IHDR", width and height.
        if (n < 24 || std::memcmp(d + 12, "IHDR", 4) != 0) {
            Log::Error("Picture " + what + " is not a PNG image (no header)");
            return nullptr;
        }
        // Held in 64 bits, since a header can claim up to 4294967295, which would turn negative in
        // an int and slip under the upper limit.
        int64_t w = BigEndian32(d + 16), h = BigEndian32(d + 20);
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return tooLarge(w, h);
        SDL_RWops* rw = SDL_RWFromConstMem(d, int(n));
        SDL_Surface* surface = rw ? IMG_LoadPNG_RW(rw) : nullptr;
        // SDL_image leaves the stream open, so it is closed here. The surface has its own pixels
        // and doesn't need the stream any more.
        if (rw) SDL_RWclose(rw);
        return FromSurface(surface, what);
    }
    if (IsJpeg(d, n)) {
        JpegLimits limits;
        limits.maxBytes = kMaxPictureBytes;
        limits.maxSide = kMaxSide;
        // The full square, so that for pictures only the side limit decides.
        limits.maxPixels = int64_t(kMaxSide) * kMaxSide;
        // A progressive JPEG keeps the coefficients of the whole picture in memory: 4096 x 4096
        // with 3 components of 2 bytes is 96 MiB, which fits under this ceiling.
        limits.maxMemory = size_t(160) << 20;
        std::string why;
        TexturePtr tex = DecodeJpeg(d, n, limits, &why);
        if (!tex) Log::Error("Picture " + what + " cannot be read: " + why);
        if (tex) tex->name = "picture";
        return tex;
    }
    Log::Error("Picture " + what + " is neither a PNG nor a JPEG image");
    return nullptr;
}

}  // namespace

TexturePtr DecodePicture(const std::vector<uint8_t>& bytes) {
    // "download" merely stands in for a file name in the log lines.
    return Decode(bytes.data(), bytes.size(), "download");
}

TexturePtr LoadPictureFile(const std::string& path) {
    // A regular file only, opened without blocking (a pipe there cannot hang sign-in).
    SmallFile file = ReadSmallFile(path, kMaxPictureBytes);
    if (file.status != SmallFile::Read) {
        Log::Error("Picture " + path + " cannot be read: " +
                   (file.status == SmallFile::Absent ? std::string("no such file") : file.error));
        return nullptr;
    }
    return Decode(reinterpret_cast<const uint8_t*>(file.text.data()), file.text.size(), path);
}

}  // namespace zs
