/*
 * Saves PNG files, decodes and encodes JPEG through libjpeg, and shrinks pictures. The JPEG work
 * is split in two: RunDecode and RunEncode hold the setjmp point and make the library calls, while
 * DecodeJpeg and EncodeJpegImage own the state, destroy it on success and failure alike, and turn
 * the outcome into a result. Library errors travel by longjmp from the callbacks back to that
 * point. EncodeAvatarJpeg chains ScaleDownToFit and EncodeJpegImage until the bytes are few
 * enough.
 */
#include "platform/media/image_io.h"

#include <SDL_image.h>
// clang-format off
#include <cstdio>  // jpeglib.h needs FILE first
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <memory>

#include "platform/object/log.h"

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
    // This surface is only a view of the texture's pixels with a row length of width * 4, so the
    // texture must outlive it.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(texture.rgba.data()),
                                                        texture.width, texture.height, 32,
                                                        texture.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    bool ok = SavePng(s, path);
    SDL_FreeSurface(s);
    return ok;
}

// ====================================================================== JPEG

namespace {

// The library reports errors by calling error_exit, which must not return: we
// jump back to the decoder's set-up point. Warnings (emit_message with level -1)
// take the same way out.
struct JpegError {
    // Must stay the first member: the library hands back a pointer to this part, and the callbacks
    // cast it to the whole JpegError.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    std::string message;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    // The text is copied into the state before the jump, because this frame and its buffer are
    // gone afterwards.
    err->message = text;
    std::longjmp(err->jump, 1);
}

void OnJpegMessage(j_common_ptr cinfo, int level) {
    // Levels of 0 and above are trace messages and are dropped.
    if (level < 0) OnJpegError(cinfo);  // a warning: corrupt or truncated data
}

struct ScanLimit {
    // First member for the same reason as in JpegError: OnJpegProgress casts from it.
    jpeg_progress_mgr pub;
    int maxScans = 0;
    bool exceeded = false;
};

void OnJpegProgress(j_common_ptr cinfo) {
    auto* p = reinterpret_cast<ScanLimit*>(cinfo->progress);
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // Each scan of a progressive file can cost a pass over the whole picture however few bytes it
    // has, so size limits alone don't bound the time. With maxScans at 64, reaching scan 65
    // aborts.
    if (d->input_scan_number > p->maxScans) {
        p->exceeded = true;
        auto* err = reinterpret_cast<JpegError*>(cinfo->err);
        err->message = "more than " + std::to_string(p->maxScans) + " scans";
        std::longjmp(err->jump, 1);
    }
}

// The state of one decode or encode lives in the caller's frame, never in the
// frame that holds setjmp, so nothing the library changed is lost by the jump.
struct JpegDecodeState {
    // Zeroed at the start, so destroying it is valid even if the jump comes before creation has
    // finished.
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    ScanLimit progress{};
    Texture tex;
    std::string why;
};

bool RunDecode(JpegDecodeState& s, const uint8_t* data, size_t size, const JpegLimits& limits) {
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = OnJpegError;
    s.err.pub.emit_message = OnJpegMessage;
    // Returns 0 when set and 1 when a callback jumps back. It has to precede the first library
    // call that can fail, or the jump would have no target.
    if (setjmp(s.err.jump)) {
        s.why = s.err.message.empty() ? "corrupt JPEG data" : s.err.message;
        return false;
    }
    jpeg_create_decompress(&s.cinfo);
    // Creation clears the struct except for its error handler and sets up the memory manager, so
    // the ceiling and the progress monitor can only be attached after it.
    s.cinfo.mem->max_memory_to_use = long(limits.maxMemory);
    s.progress.pub.progress_monitor = OnJpegProgress;
    s.progress.maxScans = limits.maxScans;
    s.cinfo.progress = &s.progress.pub;
    jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) {
        s.why = "no JPEG image in the data";
        return false;
    }
    int64_t w = s.cinfo.image_width, h = s.cinfo.image_height;
    // Checked before the decoder starts and the texture is allocated. Both limits matter: with the
    // defaults, 2048 x 2048 passes the side test but its 4194304 pixels exceed 1048576. The 64-bit
    // product cannot overflow.
    if (w <= 0 || h <= 0 || w > limits.maxSide || h > limits.maxSide || w * h > limits.maxPixels) {
        s.why = "image of " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels is over the limit";
        return false;
    }
    // Other colour spaces, such as CMYK, have no conversion to RGBA in the library.
    if (s.cinfo.jpeg_color_space != JCS_GRAYSCALE && s.cinfo.jpeg_color_space != JCS_YCbCr &&
        s.cinfo.jpeg_color_space != JCS_RGB) {
        s.why = "unsupported JPEG colour space";
        return false;
    }
    s.cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&s.cinfo);
    s.tex = Texture(int(w), int(h));
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        // Rows are decoded straight into the texture. The library advances output_scanline, which
        // ends the loop.
        JSAMPROW out = s.tex.Pixel(0, int(s.cinfo.output_scanline));
        jpeg_read_scanlines(&s.cinfo, &out, 1);
    }
    jpeg_finish_decompress(&s.cinfo);
    return true;
}

struct JpegEncodeState {
    jpeg_compress_struct cinfo{};
    JpegError err{};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
};

bool RunEncode(JpegEncodeState& s, const Texture& texture, int quality) {
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = OnJpegError;
    if (setjmp(s.err.jump)) return false;
    jpeg_create_compress(&s.cinfo);
    // The library allocates the output with malloc and grows it as needed, which is why
    // EncodeJpegImage releases it with std::free.
    jpeg_mem_dest(&s.cinfo, &s.out, &s.outSize);
    s.cinfo.image_width = JDIMENSION(texture.width);
    s.cinfo.image_height = JDIMENSION(texture.height);
    s.cinfo.input_components = 4;
    s.cinfo.in_color_space = JCS_EXT_RGBA;
    // The defaults depend on in_color_space, so that is set first. Quality comes after, since the
    // defaults would overwrite its tables.
    jpeg_set_defaults(&s.cinfo);
    jpeg_set_quality(&s.cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&s.cinfo, TRUE);
    while (s.cinfo.next_scanline < s.cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(texture.Pixel(0, int(s.cinfo.next_scanline)));
        jpeg_write_scanlines(&s.cinfo, &row, 1);
    }
    jpeg_finish_compress(&s.cinfo);
    return true;
}

}  // namespace

TexturePtr DecodeJpeg(const uint8_t* data, size_t size, const JpegLimits& limits,
                      std::string* error) {
    auto fail = [&](std::string why) -> TexturePtr {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (!data || size < 4) return fail("not a JPEG image");
    if (size > limits.maxBytes)
        return fail("larger than " + std::to_string(limits.maxBytes) + " bytes");
    if (data[0] != 0xFF || data[1] != 0xD8) return fail("not a JPEG image");
    auto s = std::make_unique<JpegDecodeState>();
    bool ok = RunDecode(*s, data, size, limits);
    jpeg_destroy_decompress(&s->cinfo);
    if (!ok) return fail(s->why);
    auto tex = std::make_shared<Texture>(std::move(s->tex));
    tex->name = "jpeg";
    tex->MarkAllDirty();
    return tex;
}

std::vector<uint8_t> EncodeJpegImage(const Texture& texture, int quality) {
    // The size must match exactly, because the encoder reads rows by pointer with no bounds check.
    if (texture.width <= 0 || texture.height <= 0 ||
        texture.rgba.size() != size_t(texture.width) * texture.height * 4)
        return {};
    JpegEncodeState s;
    bool ok = RunEncode(s, texture, quality);
    jpeg_destroy_compress(&s.cinfo);
    std::vector<uint8_t> bytes;
    if (ok && s.out)
        bytes.assign(s.out, s.out + s.outSize);
    else
        Log::Error("JPEG encoding failed: " + s.err.message);
    std::free(s.out);
    return bytes;
}

Texture ScaleDownToFit(const Texture& src, int maxSide) {
    if (src.width <= 0 || src.height <= 0 || maxSide <= 0) return {};
    if (src.width <= maxSide && src.height <= maxSide) return src;
    double f = double(maxSide) / std::max(src.width, src.height);
    // A 4000 x 3000 photo with maxSide 96 has f = 0.024 and becomes 96 x 72. The floor of 1 keeps
    // very thin pictures from losing a side: 5000 x 10 becomes 96 x 1.
    int w = std::max(1, int(src.width * f + 0.5)), h = std::max(1, int(src.height * f + 0.5));
    Texture dst(w, h);
    // Each target pixel averages the source box it covers (whole pixels).
    for (int y = 0; y < h; ++y) {
        // One box ends where the next begins, so no source row is skipped or counted twice: 5 rows
        // into 2 gives rows 0-1 and 2-4. The 64-bit products avoid overflow.
        int y0 = int(int64_t(y) * src.height / h), y1 = int(int64_t(y + 1) * src.height / h);
        y1 = std::max(y1, y0 + 1);
        for (int x = 0; x < w; ++x) {
            int x0 = int(int64_t(x) * src.width / w), x1 = int(int64_t(x + 1) * src.width / w);
            x1 = std::max(x1, x0 + 1);
            uint64_t sum[4] = {};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = src.Pixel(sx, sy);
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
            uint8_t* d = dst.Pixel(x, y);
            // Adding n / 2 rounds to the nearest value instead of down.
            for (int c = 0; c < 4; ++c) d[c] = uint8_t((sum[c] + n / 2) / n);
        }
    }
    dst.name = src.name;
    dst.MarkAllDirty();
    return dst;
}

std::vector<uint8_t> EncodeAvatarJpeg(const Texture& photo, int quality) {
    std::vector<uint8_t> bytes;
    // Tries sides of 96, 64, 42 and 28, each scaled from the original photo so that losses don't
    // add up. If none fits, the 28-pixel result is returned. A failed encode gives empty bytes,
    // which also ends the loop.
    for (int side = kAvatarSide; side >= 24; side = side * 2 / 3) {
        bytes = EncodeJpegImage(ScaleDownToFit(photo, side), quality);
        if (bytes.size() <= kAvatarMaxBytes) break;
    }
    return bytes;
}

}  // namespace zs
