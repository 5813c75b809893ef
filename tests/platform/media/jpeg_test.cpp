// JPEG decoding under limits and encoding of avatars: clean images round-trip;
// malformed, huge, truncated and many-scan images are refused with a reason.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "../../common/many_scan_jpeg.h"
#include "platform/media/image_io.h"
#include "platform/media/jpeg.h"
#include "platform/object/log.h"

namespace zestory {
namespace {

// A photo-like picture: smooth gradients with some noise.
zs::Texture Photo(int w, int h, int noise = 12) {
    zs::Texture t(w, h);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = t.Pixel(x, y);
            int n = noise ? int(rng() % (2 * noise + 1)) - noise : 0;
            p[0] = uint8_t(std::clamp(x * 255 / w + n, 0, 255));
            p[1] = uint8_t(std::clamp(y * 255 / h + n, 0, 255));
            p[2] = uint8_t(std::clamp(128 + n, 0, 255));
            p[3] = 255;
        }
    return t;
}

// A progressive image with one scan per coefficient and component.
std::vector<uint8_t> ManyScanJpeg(int w, int h) {
    zs::Texture t = Photo(w, h);
    return zestory::test::ManyScanJpeg(t);
}

// Sets the height and width of the first baseline frame header.
std::vector<uint8_t> WithSize(std::vector<uint8_t> jpeg, int w, int h) {
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = uint8_t(h >> 8), jpeg[i + 6] = uint8_t(h);
            jpeg[i + 7] = uint8_t(w >> 8), jpeg[i + 8] = uint8_t(w);
            break;
        }
    return jpeg;
}

TEST(Jpeg, ACleanImageRoundTrips) {
    zs::Texture photo = Photo(200, 150);
    std::vector<uint8_t> bytes = zs::EncodeJpegImage(photo, 75);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    std::string why;
    zs::TexturePtr back = zs::DecodeJpeg(bytes, {}, &why);
    ASSERT_TRUE(back) << why;
    ASSERT_EQ(back->width, 200);
    ASSERT_EQ(back->height, 150);
    long error = 0;
    for (size_t i = 0; i < photo.rgba.size(); ++i) error += std::abs(photo.rgba[i] - back->rgba[i]);
    EXPECT_LT(double(error) / photo.rgba.size(), 8.0);
    EXPECT_EQ(back->Pixel(10, 10)[3], 255);
}

TEST(Jpeg, AnOrdinaryProgressiveImageDecodes) {
    // jpeg_simple_progression: ten scans, well inside the limit.
    zs::Texture t = Photo(64, 48);
    std::vector<uint8_t> bytes = zestory::test::EncodeJpegWith(
        t, [](jpeg_compress_struct& c) { jpeg_simple_progression(&c); });
    std::string why;
    EXPECT_TRUE(zs::DecodeJpeg(bytes, {}, &why)) << why;
}

TEST(Jpeg, HostileDataIsRefusedWithAReason) {
    std::vector<uint8_t> good = zs::EncodeJpegImage(Photo(96, 96), 75);
    std::vector<uint8_t> garbage(4000);
    std::mt19937 rng(3);
    for (auto& b : garbage) b = uint8_t(rng());
    garbage[0] = 0xFF, garbage[1] = 0xD8;
    std::vector<uint8_t> corrupt = good;
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 200; ++i) corrupt[i] = 0xFF;
    zs::JpegLimits small;
    small.maxBytes = 1000;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        zs::JpegLimits limits;
    } cases[] = {
        {"empty", {}, {}},
        {"three bytes", {0xFF, 0xD8, 0xFF}, {}},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, {}},
        {"random bytes after the start marker", garbage, {}},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), {}},
        {"corrupt entropy data", corrupt, {}},
        {"header claims 30000 x 30000", WithSize(good, 30000, 30000), {}},
        {"header claims 4000 x 1 (over a side)", WithSize(good, 4000, 1), {}},
        {"header claims zero height", WithSize(good, 96, 0), {}},
        {"more bytes than allowed", good, small},
        {"190 scans", ManyScanJpeg(512, 512), {}},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(zs::DecodeJpeg(c.bytes, c.limits, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // The many-scan image itself is valid: with room for its scans it decodes.
    zs::JpegLimits roomy;
    roomy.maxScans = 200;
    EXPECT_TRUE(zs::DecodeJpeg(ManyScanJpeg(64, 64), roomy));
}

TEST(Jpeg, AvatarsAreSmallWhateverThePhoto) {
    struct Case {
        int w, h, noise;
        int side, other;
    } cases[] = {
        {640, 480, 12, 96, 72},   // a camera photo: scaled to 96 pixels wide
        {60, 80, 12, 60, 80},     // already small: kept
        {1024, 1024, 127, 0, 0},  // pure noise: scaled further until it fits
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = zs::EncodeAvatarJpeg(Photo(c.w, c.h, c.noise));
        ASSERT_FALSE(bytes.empty());
        EXPECT_LE(bytes.size(), zs::kAvatarMaxBytes) << c.w << "x" << c.h;
        zs::TexturePtr t = zs::DecodeJpeg(bytes);
        ASSERT_TRUE(t);
        EXPECT_LE(std::max(t->width, t->height), zs::kAvatarSide);
        if (c.side) {
            EXPECT_EQ(t->width, c.side);
            EXPECT_EQ(t->height, c.other);
        }
    }
}

TEST(Jpeg, ScalingAveragesAndKeepsTheAspect) {
    zs::Texture t(4, 2, {0, 0, 0, 255});
    for (int y = 0; y < 2; ++y) t.Pixel(0, y)[0] = t.Pixel(1, y)[0] = 200;
    zs::Texture s = zs::ScaleDownToFit(t, 2);
    ASSERT_EQ(s.width, 2);
    ASSERT_EQ(s.height, 1);
    EXPECT_EQ(s.Pixel(0, 0)[0], 200);
    EXPECT_EQ(s.Pixel(1, 0)[0], 0);
}

// ------------------------------------------------------------------ picture files

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A real PNG whose header (and its checksum) is made to claim `w` x `h` pixels.
std::vector<uint8_t> PngClaiming(const std::string& path, int w, int h) {
    zs::Texture t(8, 8, {200, 40, 40, 255});
    EXPECT_TRUE(zs::SavePng(t, path));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    auto put = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) png[at + k] = uint8_t(v >> (24 - 8 * k));
    };
    put(16, uint32_t(w));
    put(20, uint32_t(h));
    put(29, Crc32(png.data() + 12, 17));  // over "IHDR" and its 13 bytes
    return png;
}

// What SDL (and SDL_image with it) asks of its allocator while a picture loads: the
// largest request, and none beyond 64 MiB is granted.
struct SdlAllocations {
    static inline size_t largest = 0;
    SDL_malloc_func m;
    SDL_calloc_func c;
    SDL_realloc_func r;
    SDL_free_func f;
    static inline SDL_malloc_func realMalloc;
    static inline SDL_calloc_func realCalloc;
    static inline SDL_realloc_func realRealloc;
    static constexpr size_t kRefused = size_t(64) << 20;
    SdlAllocations() {
        SDL_GetMemoryFunctions(&m, &c, &r, &f);
        realMalloc = m, realCalloc = c, realRealloc = r;
        largest = 0;
        SDL_SetMemoryFunctions(
            [](size_t n) -> void* { return Note(n) ? realMalloc(n) : nullptr; },
            [](size_t k, size_t n) -> void* {
                return Note(n && k > SIZE_MAX / n ? SIZE_MAX : k * n) ? realCalloc(k, n) : nullptr;
            },
            [](void* p, size_t n) -> void* { return Note(n) ? realRealloc(p, n) : nullptr; }, f);
    }
    ~SdlAllocations() { SDL_SetMemoryFunctions(m, c, r, f); }
    static bool Note(size_t n) {
        largest = std::max(largest, n);
        return n <= kRefused;
    }
};

// A picture's size is read from its header before anything is decoded: a file that
// claims 20000 x 20000 pixels costs no pixel memory, PNG and JPEG alike.
TEST(PictureFiles, AreSizedFromTheirHeaderBeforeDecoding) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("zestory-pictures-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    };
    std::vector<uint8_t> jpeg = zs::EncodeJpegImage(Photo(48, 32), 80);
    std::string hugePng =
        write("huge.png", PngClaiming((dir / "small.png").string(), 20000, 20000));
    std::string hugeJpeg = write("huge.jpg", WithSize(jpeg, 20000, 20000));
    std::string widePng = write("wide.png", PngClaiming((dir / "small.png").string(), 5000, 10));
    std::string gif = write("a.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
    std::string pipe = (dir / "pipe.png").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    zs::Log::SetQuiet(true);
    {
        zs::LogCapture log;
        SdlAllocations sdl;
        for (const std::string& path : {hugePng, hugeJpeg, widePng, gif, pipe}) {
            SCOPED_TRACE(path);
            log.Clear();
            EXPECT_FALSE(zs::LoadPictureFile(path));
            EXPECT_FALSE(log.Lines().empty());
        }
        EXPECT_LT(SdlAllocations::largest, size_t(16) << 20);
        std::ifstream in(hugePng, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_FALSE(zs::DecodePicture(bytes));  // a download: the same rule
        EXPECT_LT(SdlAllocations::largest, size_t(16) << 20);
    }
    zs::Log::SetQuiet(false);
    // Pictures of a sound size still load, PNG and JPEG.
    zs::TexturePtr png =
        zs::LoadPictureFile(write("ok.png", PngClaiming((dir / "s.png").string(), 8, 8)));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 8);
    zs::TexturePtr jpg = zs::LoadPictureFile(write("ok.jpg", jpeg));
    ASSERT_TRUE(jpg);
    EXPECT_EQ(jpg->width, 48);
    EXPECT_EQ(jpg->height, 32);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zestory
