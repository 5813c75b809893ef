/*
 * Paints the game's pictures in code and keeps each one in a single static store, so a picture is
 * drawn once per key. The accessors share one pattern: bring the argument into range, look it up,
 * create the picture on a miss and return the stored entry. Ticket thumbnails and scratch
 * coverings are stored as deferred textures whose painter runs later; the other pictures are drawn
 * during the call. Shapes are given as signed distances, negative inside, paired with a colour.
 * Nothing removes entries, so returned references stay valid.
 */
#include "scenes/art.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "platform/render/render_shapes.h"
#include "platform/render/render_text.h"
#include "scenes/art_paint.h"

namespace zestory {

using zs::Color;
using zs::Sprite;
using zs::Texture;
using zs::TexturePtr;
using zs::Vec2;
namespace sh = zs::shapes;
using art_paint::DrawIcon;
using art_paint::DrawSymbol;
using art_paint::NewTexture;
using art_paint::SparkleCorners;
using art_paint::Stamp;
using art_paint::StampCentred;

namespace {

// Colour themes per catalogue position; premium tickets (3, 6, 9, 12) get the
// richest ones.
const TicketTheme kThemes[12] = {
    {"LUCKY STARS",
     {124, 77, 255, 255},
     {58, 28, 160, 255},
     {255, 202, 40, 255},
     {255, 255, 255, 255},
     {250, 246, 255, 255}},
    {"CHERRY POP",
     {255, 82, 120, 255},
     {180, 20, 70, 255},
     {255, 224, 90, 255},
     {255, 255, 255, 255},
     {255, 244, 246, 255}},
    {"GOLD RUSH",
     {255, 196, 50, 255},
     {176, 104, 16, 255},
     {255, 255, 255, 255},
     {90, 50, 0, 255},
     {255, 250, 235, 255}},
    {"FOUR LEAF",
     {160, 220, 60, 255},
     {40, 140, 40, 255},
     {255, 255, 255, 255},
     {255, 255, 255, 255},
     {246, 255, 236, 255}},
    {"DEALER DUEL",
     {0, 188, 212, 255},
     {0, 96, 140, 255},
     {255, 152, 0, 255},
     {255, 255, 255, 255},
     {240, 252, 255, 255}},
    {"DIAMONDS",
     {64, 224, 255, 255},
     {30, 80, 200, 255},
     {255, 255, 255, 255},
     {255, 255, 255, 255},
     {238, 250, 255, 255}},
    {"LUCKY PAIRS",
     {255, 140, 50, 255},
     {200, 50, 30, 255},
     {255, 240, 200, 255},
     {255, 255, 255, 255},
     {255, 248, 238, 255}},
    {"HIGH CARD",
     {66, 110, 230, 255},
     {20, 30, 110, 255},
     {255, 82, 82, 255},
     {255, 255, 255, 255},
     {240, 244, 255, 255}},
    {"TRIPLE CROWN",
     {230, 70, 220, 255},
     {100, 20, 150, 255},
     {255, 215, 64, 255},
     {255, 255, 255, 255},
     {253, 242, 255, 255}},
    {"TRIPLE CASH",
     {40, 210, 170, 255},
     {8, 104, 100, 255},
     {255, 235, 59, 255},
     {255, 255, 255, 255},
     {242, 255, 240, 255}},
    {"SWEET HEARTS",
     {255, 120, 170, 255},
     {150, 40, 120, 255},
     {255, 255, 255, 255},
     {255, 255, 255, 255},
     {255, 242, 248, 255}},
    {"JACKPOT 7",
     {70, 20, 40, 255},
     {20, 6, 16, 255},
     {255, 200, 40, 255},
     {255, 222, 120, 255},
     {255, 248, 230, 255}},
};

// The symbols of each ticket type; the first is the winning one.
const Symbol kTicketSymbols[12][4] = {
    {Symbol::Star, Symbol::Heart, Symbol::Clover, Symbol::Bell},
    {Symbol::Cherry, Symbol::Bell, Symbol::Heart, Symbol::Star},
    {Symbol::Coin, Symbol::Bell, Symbol::Cherry, Symbol::Star},
    {Symbol::Clover, Symbol::Coin, Symbol::Heart, Symbol::Cherry},
    {Symbol::Diamond, Symbol::Star, Symbol::Coin, Symbol::Bell},
    {Symbol::Diamond, Symbol::Coin, Symbol::Star, Symbol::Heart},
    {Symbol::Bell, Symbol::Cherry, Symbol::Clover, Symbol::Diamond},
    {Symbol::Seven, Symbol::Diamond, Symbol::Bell, Symbol::Clover},
    {Symbol::Star, Symbol::Diamond, Symbol::Coin, Symbol::Seven},
    {Symbol::Coin, Symbol::Diamond, Symbol::Star, Symbol::Clover},
    {Symbol::Heart, Symbol::Cherry, Symbol::Star, Symbol::Clover},
    {Symbol::Seven, Symbol::Coin, Symbol::Diamond, Symbol::Cherry},
};

}  // namespace

// The painted texture is moved into the deferred one, so `paint` should return a sprite made for
// this call: a shared or cached one would lose its pixels. When `paint` returns no texture, `out`
// is left as it was.
Sprite PaintedWhenDrawn(int width, int height, std::string name, std::function<Sprite()> paint) {
    Sprite s;
    s.name = name;
    s.texture =
        Texture::Deferred(width, height, std::move(name), [paint = std::move(paint)](Texture& out) {
            Sprite painted = paint();
            if (painted.texture) out = std::move(*painted.texture);
        });
    return s;
}

namespace {
Sprite SpriteOf(TexturePtr t) {
    Sprite s;
    s.name = t->name;
    s.texture = std::move(t);
    return s;
}

// Cuts holes: multiplies the alpha by what lies outside `sd`.
template <class SD>
void Cut(Texture& t, SD sd) {
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            // Distances are taken at pixel centres. A pixel half a unit or more inside the hole is
            // fully cut, one on the edge (distance 0) loses half its alpha, 255 becoming 128, and
            // one half a unit outside is untouched.
            float cov = sh::Clamp01(0.5f - sd(x + 0.5f, y + 0.5f));
            if (cov <= 0) continue;
            uint8_t* px = t.Pixel(x, y);
            px[3] = uint8_t(std::lround(px[3] * (1 - cov)));
        }
    t.MarkAllDirty();
}

// The cache of everything drawn so far.
struct Store {
    // `faces` holds catalogue positions 1 to 12 and the special ticket under key 0. Maps are used
    // with references in mind: inserting an entry does not move the ones already handed out.
    std::map<int, Sprite> faces, thumbs;
    std::map<std::string, Sprite> namedFaces;
    std::map<int, Sprite> symbols, icons, balls;
    std::map<std::pair<int, int>, TexturePtr> overlays;
    std::map<int, TexturePtr> brushes;
    Sprite background, sunburst, sparkle;
};
Store& Cache() {
    static Store s;
    return s;
}

}  // namespace

Art& Art::Get() {
    static Art art;
    return art;
}

// Positions outside the catalogue take the nearest end: 0 gives the first theme and 99 the
// twelfth.
const TicketTheme& Art::Theme(int position) {
    return kThemes[std::clamp(position, 1, 12) - 1];
}

namespace {
// A ticket's face: the theme's gradient with faint stripes, a glow behind the
// title, an inner frame, glints and perforated edges.
TexturePtr DrawFace(const TicketTheme& th, int w, int h, const char* name) {
    auto t = NewTexture(w, h, name);
    sh::Painter p(*t);
    float cx = w / 2.0f, cy = h / 2.0f;
    float radius = std::min(w, h) * 0.07f;
    auto card = [&](float x, float y) {
        return sh::SdRoundRect(x, y, cx, cy, cx - 2, cy - 2, radius);
    };
    p.FillAll(card, [&](float x, float y) {
        Color c = sh::MixColor(th.top, th.bottom, y / h);
        // Diagonal stripes 23 wide repeat every 46 units of x + y. Adding 4600, exactly 100
        // periods, leaves the pattern in place and keeps the remainder from going negative. A sum
        // of 50 leaves 4 and is lightened; a sum of 30 is not.
        bool stripe = (int(x + y) + 4600) % 46 < 23;
        return stripe ? sh::Shade(c, 0.05f) : c;
    });
    p.Fill(
        0, 0, float(w), float(h) * 0.4f,
        [&](float x, float y) { return sh::SdCircle(x, y, cx, h * 0.08f, w * 0.3f); },
        [&](float, float) {
            return Color{255, 255, 255, 40};
        },
        w * 0.25f);
    float inset = w * 0.033f;
    p.FillAll(
        [&](float x, float y) {
            // The absolute distance to the outline minus 2.2 is negative only near that outline,
            // which turns the filled shape into a frame 4.4 wide.
            return std::fabs(sh::SdRoundRect(x, y, cx, cy, cx - inset, cy - inset, radius * 0.7f)) -
                   2.2f;
        },
        [&](float, float) { return sh::WithAlpha(th.accent, 200); });
    const Vec2 glints[] = {{0.12f, 0.07f}, {0.88f, 0.06f}, {0.2f, 0.17f},
                           {0.82f, 0.18f}, {0.08f, 0.36f}, {0.93f, 0.4f}};
    for (size_t k = 0; k < std::size(glints); ++k) {
        // Even glints have radius 14 and odd ones 9, so the box of 16 on each side below holds
        // both. Enlarging a glint means enlarging the box too.
        float gx = glints[k].x * w, gy = glints[k].y * h, gr = k % 2 ? 9.0f : 14.0f;
        auto v = SparkleCorners(gx, gy, gr);
        p.Fill(
            gx - 16, gy - 16, gx + 16, gy + 16,
            [&](float x, float y) { return sh::SdPolygon(x, y, v.data(), v.size()); },
            Color{255, 255, 255, 200});
    }
    // A height of 880 gives 13 gaps and so 12 notches per side; 240 would give 3, is raised to 4,
    // and leaves notches at 60, 120 and 180. They are cut after the fills, which would otherwise
    // paint over the holes.
    int notches = std::max(4, h / 64);
    float gap = float(h) / notches;
    Cut(*t, [&](float x, float y) {
        if (x > 11 && x < w - 11) return 1e9f;  // notches lie on the edges only
        // Only the nearest notch is tested. The clamp leaves out 0 and `notches`, so the card's
        // corners are never cut.
        int k = std::clamp(int(std::lround(y / gap)), 1, notches - 1);
        float ny = gap * k;
        return std::min(sh::SdCircle(x, y, 0, ny, 9), sh::SdCircle(x, y, float(w), ny, 9));
    });
    return t;
}

const TicketTheme kSpecialTheme{"SUPER LUCKY",        {255, 214, 64, 255}, {230, 90, 20, 255},
                                {255, 255, 255, 255}, {110, 40, 0, 255},   {255, 250, 232, 255}};
}  // namespace

const TicketTheme& Art::SpecialTheme() {
    return kSpecialTheme;
}

const Sprite& Art::TicketFace(int position) {
    position = std::clamp(position, 1, 12);
    auto& faces = Cache().faces;
    if (auto it = faces.find(position); it != faces.end()) return it->second;
    // The assignment yields the map's own element, so the reference returned is to the stored
    // sprite and not to a temporary.
    return faces[position] = SpriteOf(DrawFace(Theme(position), 500, 880, "ticket_face"));
}

const Sprite& Art::SpecialTicketFace() {
    auto& faces = Cache().faces;
    if (auto it = faces.find(0); it != faces.end()) return it->second;
    return faces[0] = SpriteOf(DrawFace(kSpecialTheme, 500, 880, "special_face"));
}

// The key alone identifies the face: `theme` is read only on the first call with that key. A
// caller whose theme changes must change the key as well, or it gets the earlier face back.
const Sprite& Art::FaceFor(const TicketTheme& theme, const std::string& key) {
    auto& faces = Cache().namedFaces;
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    return faces[key] = SpriteOf(DrawFace(theme, 500, 880, "named_face"));
}

namespace {
// A ticket type's thumbnail: its face in small, the name's band, the winning symbol.
void PaintThumb(Texture& out, int position) {
    const TicketTheme& th = Art::Theme(position);
    const int n = 240;
    TexturePtr t = DrawFace(th, n, n, "ticket_thumb");
    sh::Painter p(*t);
    float c = n / 2.0f;
    // A darker band at the bottom carries the ticket's name.
    p.Fill(
        0, n * 0.7f, float(n), float(n),
        [&](float x, float y) {
            // The larger of two distances is the overlap of two shapes: here the inset card and
            // everything below y = 177.6. The band therefore follows the card's rounded bottom
            // corners.
            return std::max(sh::SdRoundRect(x, y, c, c, c - 10, c - 10, 12), n * 0.74f - y);
        },
        [](float, float) {
            return Color{0, 0, 0, 90};
        });
    // The winning symbol, large, on a soft glow.
    p.Fill(
        0, 0, float(n), float(n),
        [&](float x, float y) { return sh::SdCircle(x, y, c, n * 0.4f, 50); },
        [](float, float) {
            return Color{255, 255, 255, 110};
        },
        40);
    // `position` must already be within 1 to 12, since this index is not clamped; TicketThumb sees
    // to it. The store keeps owning the symbol's texture, so the plain reference is enough.
    const Texture& sym = *Art::Get().SymbolSprite(kTicketSymbols[position - 1][0]).texture;
    StampCentred(*t, sym, c, n * 0.4f);
    out = std::move(*t);
}
}  // namespace

// Painted when first drawn: a session that never shows the lobby never paints them.
const Sprite& Art::TicketThumb(int position) {
    position = std::clamp(position, 1, 12);
    auto& thumbs = Cache().thumbs;
    if (auto it = thumbs.find(position); it != thumbs.end()) return it->second;
    // The painter runs after this call has returned, so it captures the clamped position by value.
    return thumbs[position] = SpriteOf(Texture::Deferred(
               240, 240, "ticket_thumb", [position](Texture& out) { PaintThumb(out, position); }));
}

const char* Art::WinningSymbolName(int position) {
    // Indexed by the symbol's number, so the names must stand in the order of the Symbol enum. A
    // symbol added without a name here would yield a null pointer.
    static constexpr const char* kNames[int(Symbol::Count)] = {
        "STAR", "CLOVER", "DIAMOND", "BELL", "COIN", "SEVEN", "CHERRY", "HEART"};
    return kNames[int(kTicketSymbols[std::clamp(position, 1, 12) - 1][0])];
}

std::array<Sprite, 4> Art::TicketSymbols(int position) {
    position = std::clamp(position, 1, 12);
    std::array<Sprite, 4> out;
    for (int i = 0; i < 4; ++i) out[i] = SymbolSprite(kTicketSymbols[position - 1][i]);
    return out;
}

const Sprite& Art::SymbolSprite(Symbol s) {
    // The upper bound also keeps `Count` itself, which is no symbol, from being drawn.
    int k = std::clamp(int(s), 0, int(Symbol::Count) - 1);
    auto& m = Cache().symbols;
    if (auto it = m.find(k); it != m.end()) return it->second;
    return m[k] = SpriteOf(DrawSymbol(Symbol(k)));
}

const Sprite& Art::IconSprite(Icon i) {
    int k = std::clamp(int(i), 0, int(Icon::Count) - 1);
    auto& m = Cache().icons;
    if (auto it = m.find(k); it != m.end()) return it->second;
    return m[k] = SpriteOf(DrawIcon(Icon(k)));
}

const Sprite& Art::Ball(int colour) {
    static const Color kBalls[5] = {{235, 50, 60, 255},
                                    {40, 120, 240, 255},
                                    {40, 180, 80, 255},
                                    {250, 190, 20, 255},
                                    {150, 60, 220, 255}};
    // Wraps colours in both directions: 7 gives 2, and -1 gives 4 where a plain remainder would
    // stay negative.
    int k = ((colour % 5) + 5) % 5;
    auto& m = Cache().balls;
    if (auto it = m.find(k); it != m.end()) return it->second;
    const int n = 128;
    auto t = NewTexture(n, n, "ball");
    sh::Painter p(*t);
    float c = n / 2.0f;
    Color base = kBalls[k];
    // A lit sphere: light from the top left.
    p.FillAll([&](float x, float y) { return sh::SdCircle(x, y, c, c, 60); },
              [&](float x, float y) {
                  // The light sits 22 left of and 24 above the centre. The colour reaches the
                  // plain base 50 pixels from it, then darkens; the far rim, about 93 away, is
                  // some 68% of the way to the dark shade.
                  float d = sh::Len(x - (c - 22), y - (c - 24)) / 100;
                  return d < 0.5f ? sh::MixColor(sh::Shade(base, 0.45f), base, d * 2)
                                  : sh::MixColor(base, sh::Shade(base, -0.5f), (d - 0.5f) * 1.6f);
              });
    p.Circle(c, c + 2, 31, {255, 255, 255, 250});
    p.FillAll([&](float x, float y) { return sh::SdCircle(x, y, c - 26, c - 30, 12); },
              [](float, float) {
                  return Color{255, 255, 255, 120};
              },
              10);
    return m[k] = SpriteOf(t);
}

namespace {
void PaintOverlay(Texture& out, int width, int height) {
    auto t = NewTexture(width, height, "scratch_overlay");
    float w = float(width), h = float(height);
    float cell = std::max(14.0f, h / 7);
    // Every pixel stays fully opaque: the card counts transparent cells as erased.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Runs from 0 at the top left to nearly 1 at the bottom right; the smaller weight of y
            // tilts the gradient's bands.
            float u = (x + y * 0.6f) / (w + h * 0.6f);
            Color c = sh::MixColor({214, 218, 226, 255}, {150, 156, 170, 255}, u);
            // A bell-shaped highlight with its peak at u = 0.38, down to about 37% of its strength
            // one sixth further on.
            float sheen = std::exp(-std::pow((u - 0.38f) * 6, 2.0f));
            c = sh::Shade(c, 0.35f * sheen);
            // A lattice of small diamonds.
            float gx = std::fmod(x + cell * 100, cell) - cell / 2,
                  gy = std::fmod(y + cell * 100, cell) - cell / 2;
            // The sum of the two absolute offsets makes a diamond. With a cell of 30 it reaches
            // 4.8 pixels from the cell's centre, and the next 1.2 form a slightly darker rim.
            float dia = std::fabs(gx) + std::fabs(gy) - cell * 0.16f;
            if (dia < 0)
                c = sh::Shade(c, 0.22f);
            else if (dia < 1.2f)
                c = sh::Shade(c, -0.06f);
            // A fine grain.
            uint32_t n = uint32_t(x * 73856093u ^ y * 19349663u);
            // The grain is a hash of the coordinates and uses no random generator, so a given size
            // gets the same grain each time it is painted. The unsigned products wrap by design.
            n ^= n >> 13;
            n *= 0x5bd1e995u;
            float grain = float((n >> 24) & 0xff) / 255.0f - 0.5f;
            c = sh::Shade(c, grain * 0.06f);
            uint8_t* px = t->Pixel(x, y);
            px[0] = c.r, px[1] = c.g, px[2] = c.b, px[3] = 255;
        }
    int textPx = std::clamp(int(h * 0.16f), 8, int(w / 9));
    Texture shade = zs::RasterizeText("SCRATCH HERE", textPx, true, {255, 255, 255, 200});
    Texture ink = zs::RasterizeText("SCRATCH HERE", textPx, true, {92, 98, 116, 255});
    int tx = (width - ink.width) / 2, ty = (height - ink.height) / 2;
    // The light copy goes down first, shifted right and down by at least one pixel, and the dark
    // text covers it, which makes the letters look pressed in.
    Stamp(*t, shade, tx + std::max(1, textPx / 24), ty + std::max(1, textPx / 24));
    Stamp(*t, ink, tx, ty);
    // Byte 3 of each four is the alpha. It is set again after the stamps so that the covering is
    // opaque whatever they did to it.
    for (size_t i = 3; i < t->rgba.size(); i += 4) t->rgba[i] = 255;
    t->MarkAllDirty();
    out = std::move(*t);
}
}  // namespace

// Painted when a card first fills its covering from it (when the card is first shown).
TexturePtr Art::Overlay(int width, int height) {
    // Sizes are clamped before the key is made, so widths 3000 and 2048 share one entry at the
    // same height. Callers asking for the same size get the same texture: erasing in it directly
    // would erase it for all of them, so scratching needs a copy.
    width = std::clamp(width, 8, 2048);
    height = std::clamp(height, 8, 2048);
    auto key = std::make_pair(width, height);
    auto& m = Cache().overlays;
    if (auto it = m.find(key); it != m.end()) return it->second;
    return m[key] = Texture::Deferred(
               width, height, "scratch_overlay",
               [width, height](Texture& out) { PaintOverlay(out, width, height); });
}

TexturePtr Art::Brush(int diameter) {
    diameter = std::clamp(diameter, 4, 512);
    auto& m = Cache().brushes;
    if (auto it = m.find(diameter); it != m.end()) return it->second;
    auto t = NewTexture(diameter, diameter, "brush");
    float c = diameter / 2.0f, r = diameter / 2.0f;
    for (int y = 0; y < diameter; ++y)
        for (int x = 0; x < diameter; ++x) {
            float d = sh::Len(x + 0.5f - c, y + 0.5f - c) / r;
            // Opaque up to 70% of the radius, then fading smoothly to nothing at the rim: at 85%
            // the alpha is about half. The square's corners stay transparent.
            float a = 1 - sh::SmoothStep(0.7f, 1.0f, d);
            uint8_t* px = t->Pixel(x, y);
            px[0] = px[1] = px[2] = 255;
            px[3] = uint8_t(std::lround(a * 255));
        }
    t->MarkAllDirty();
    return m[diameter] = t;
}

const Sprite& Art::Background() {
    Sprite& s = Cache().background;
    if (s) return s;
    const int w = 270, h = 480;
    auto t = NewTexture(w, h, "background");
    sh::Painter p(*t);
    // A constant negative distance counts every pixel as inside, so the gradient covers the whole
    // canvas.
    p.FillAll([](float, float) { return -1.0f; },
              [&](float, float y) {
                  return sh::MixColor({74, 34, 150, 255}, {22, 12, 58, 255}, y / h);
              });
    p.FillAll([&](float x, float y) { return sh::SdCircle(x, y, 40, 90, 60); },
              [](float, float) {
                  return Color{255, 80, 200, 70};
              },
              90);
    p.FillAll([&](float x, float y) { return sh::SdCircle(x, y, 240, 330, 70); },
              [](float, float) {
                  return Color{60, 160, 255, 60};
              },
              110);
    // The fixed seed gives the same 40 stars in every run.
    uint32_t seed = 12345;
    for (int i = 0; i < 40; ++i) {
        seed = seed * 1664525u + 1013904223u;
        float x = float(seed % w);
        seed = seed * 1664525u + 1013904223u;
        float y = float(seed % h);
        // The top 4 bits (0 to 15) give a radius from 0.6 to 2.1, and the top 7 (0 to 127) an
        // alpha from 90 to 217, which fits a byte. Both come from the same number, so larger stars
        // are also brighter.
        float r = 0.6f + (seed >> 28) / 10.0f;
        p.Circle(x, y, r, {255, 255, 255, uint8_t(90 + (seed >> 25))});
    }
    return s = SpriteOf(t);
}

const Sprite& Art::Sunburst() {
    Sprite& s = Cache().sunburst;
    if (s) return s;
    const int n = 256;
    auto t = NewTexture(n, n, "sunburst");
    float c = n / 2.0f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float dx = x + 0.5f - c, dy = y + 0.5f - c;
            float r = sh::Len(dx, dy) / c;
            float a = std::atan2(dy, dx);
            float ray = 0.5f + 0.5f * std::cos(a * 16);
            // The cosine has 16 peaks around the circle, one per ray. The first step sharpens
            // their sides, and the second fades them out between 35% of the radius and the rim.
            float k = sh::SmoothStep(0.35f, 0.65f, ray) * (1 - sh::SmoothStep(0.35f, 1.0f, r));
            float glow = 1 - sh::SmoothStep(0.0f, 0.55f, r);
            // Taking the larger value instead of the sum keeps the rays from showing through the
            // central glow, and holds the alpha to at most 0.9.
            float alpha = std::max(k * 0.75f, glow * 0.9f);
            uint8_t* px = t->Pixel(x, y);
            px[0] = 255, px[1] = uint8_t(220 + 35 * glow), px[2] = uint8_t(90 + 140 * glow);
            px[3] = uint8_t(std::lround(sh::Clamp01(alpha) * 255));
        }
    t->MarkAllDirty();
    return s = SpriteOf(t);
}

const Sprite& Art::Sparkle() {
    Sprite& s = Cache().sparkle;
    if (s) return s;
    const int n = 64;
    auto t = NewTexture(n, n, "sparkle");
    sh::Painter p(*t);
    float c = n / 2.0f;
    p.FillAll([&](float x, float y) { return sh::SdCircle(x, y, c, c, 8); },
              [](float, float) {
                  return Color{255, 255, 220, 150};
              },
              14);
    // The radius of 28 leaves 4 pixels free on each side of the 64-pixel square. The star is
    // filled after the glow so that it lies on top.
    auto v = SparkleCorners(c, c, 28);
    p.FillAll([&](float x, float y) { return sh::SdPolygon(x, y, v.data(), v.size()); },
              [](float, float) {
                  return Color{255, 255, 255, 255};
              });
    return s = SpriteOf(t);
}

}  // namespace zestory
