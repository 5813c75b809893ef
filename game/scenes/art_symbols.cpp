/*
 * Paints the symbols and icons from signed distances: functions of a point that are negative
 * inside a shape and positive outside. Taking min joins shapes, max intersects them, subtracting a
 * number swells a shape, and fabs minus a number leaves a ring along its edge. The coloured bodies
 * share one routine for outline, gradient and shine, while the plain white icons are drawn
 * directly from strokes and dots. Later calls paint over earlier ones, so the order inside a case
 * is its layering.
 */
#include <algorithm>
#include <cmath>

#include "platform/render/render_shapes.h"
#include "platform/render/render_text.h"
#include "scenes/art_paint.h"

namespace zestory::art_paint {

using zs::Color;
using zs::Texture;
using zs::TexturePtr;
using zs::Vec2;
namespace sh = zs::shapes;

namespace {

constexpr float kPi = 3.14159265f;

// Fills `sd` with a dark outline of width `line` and a vertical gradient inside,
// plus a soft highlight over the upper part: the look of every symbol and icon.
template <class SD>
void Glossy(sh::Painter& p, SD sd, Color top, Color bottom, float line, float y0, float y1) {
    Texture& t = p.GetTexture();
    // The outline is a darker shade of the bottom colour, so a new colour pair needs no outline
    // colour of its own.
    Color edge = sh::Shade(bottom, -0.45f);
    // The swollen shape is filled whole, then the true shape goes on top, which leaves a rim
    // `line` pixels wide. The picture must therefore leave at least that much room at the
    // texture's edges.
    p.FillAll([&](float x, float y) { return sd(x, y) - line; },
              [&](float, float) { return edge; });
    // `y0` and `y1` are where the gradient starts and ends, in texture pixels. They must differ,
    // since their distance is the divisor, and they need not match the shape's exact extent.
    p.FillAll(sd, [&](float, float y) { return sh::MixColor(top, bottom, (y - y0) / (y1 - y0)); });
    // The shine: the shape shrunk and shifted up, faded out downwards.
    float h = y1 - y0;
    // Sampling further down moves the shape up, and adding to the distance shrinks it. With `line`
    // 5 and a span of 10 to 150, the shine sits 11.2 pixels higher and is 8 pixels smaller all
    // round.
    p.FillAll([&](float x, float y) { return sd(x, y + h * 0.08f) + line * 1.6f; },
              [&](float, float y) {
                  // Alpha runs from 90 at `y0` to 0 halfway down: for a span of 10 to 150 it is 45
                  // at y = 45 and 0 from y = 80. The clamp also keeps it in range above `y0`,
                  // before the cast to a byte.
                  float k = sh::Clamp01(1 - (y - y0) / (h * 0.5f));
                  return Color{255, 255, 255, uint8_t(90 * k)};
              });
    (void)t;
}

}  // namespace

TexturePtr DrawSymbol(Symbol s) {
    // Shapes are laid out around the centre, 80, but their sizes and the gradient ends are fixed
    // pixel values. Changing `n` alone would move the shapes without scaling them.
    const int n = 160;
    auto t = NewTexture(n, n, "symbol");
    sh::Painter p(*t);
    float c = n / 2.0f, line = 5;
    switch (s) {
        case Symbol::Star: {
            auto v = sh::StarCorners(c, c + 6, 70, 30);
            // Subtracting 4 swells the star and rounds its points; the outline then adds its own
            // width outside that.
            Glossy(
                p, [&](float x, float y) { return sh::SdPolygon(x, y, v.data(), v.size()) - 4; },
                {255, 236, 90, 255}, {255, 150, 0, 255}, line, 10, 150);
            t->name = "star";
            break;
        }
        case Symbol::Clover: {
            auto sd = [&](float x, float y) {
                float d = 1e9f;
                for (int i = 0; i < 4; ++i) {
                    // The leaves lie on the diagonals, at 45, 135, 225 and 315 degrees. The first
                    // is centred about 19.8 pixels right of and below (80, 72), so with radius 30
                    // neighbouring leaves overlap and leave no gap in the middle.
                    float a = kPi / 4 + i * kPi / 2;
                    d = std::min(
                        d, sh::SdCircle(x, y, c + 28 * std::cos(a), c - 8 + 28 * std::sin(a), 30));
                }
                // The stem joins the same distance function, so one outline runs round leaves and
                // stem with no seam between them.
                return std::min(d, sh::SdSegment(x, y, c, c + 10, c + 22, c + 70, 7));
            };
            Glossy(p, sd, {120, 230, 90, 255}, {20, 140, 50, 255}, line, 10, 150);
            t->name = "clover";
            break;
        }
        case Symbol::Diamond: {
            std::vector<Vec2> v = {{c - 62, c - 22},
                                   {c - 32, c - 56},
                                   {c + 32, c - 56},
                                   {c + 62, c - 22},
                                   {c, c + 66}};
            Glossy(
                p, [&](float x, float y) { return sh::SdPolygon(x, y, v.data(), v.size()); },
                {170, 245, 255, 255}, {30, 140, 235, 255}, line, 24, 136);
            // Facets.
            Color f{255, 255, 255, 110};
            // The facet lines come after the glossy body so that they show over it. The first
            // crosses between the two widest corners, and the others meet it 24 pixels either side
            // of the centre.
            p.Segment(c - 62, c - 22, c + 62, c - 22, 1.6f, f);
            p.Segment(c - 24, c - 22, c, c + 62, 1.4f, f);
            p.Segment(c + 24, c - 22, c, c + 62, 1.4f, f);
            p.Segment(c - 32, c - 56, c - 24, c - 22, 1.4f, f);
            p.Segment(c + 32, c - 56, c + 24, c - 22, 1.4f, f);
            t->name = "diamond";
            break;
        }
        case Symbol::Bell: {
            auto sd = [&](float x, float y) {
                float dome = sh::SdCircle(x, y, c, c - 18, 40);
                std::vector<Vec2> flare = {
                    {c - 40, c - 18}, {c + 40, c - 18}, {c + 58, c + 40}, {c - 58, c + 40}};
                float body = sh::SdPolygon(x, y, flare.data(), flare.size());
                float rim = sh::SdRoundRect(x, y, c, c + 42, 62, 10, 9);
                float knob = sh::SdCircle(x, y, c, c - 62, 10);
                float clapper = sh::SdCircle(x, y, c, c + 58, 14);
                // Five overlapping parts become one silhouette, so the outline follows only the
                // outside of the bell. Painting them separately would draw rims across its inside.
                return std::min({dome, body, rim, knob, clapper});
            };
            Glossy(p, sd, {255, 226, 80, 255}, {230, 130, 0, 255}, line, 20, 150);
            t->name = "bell";
            break;
        }
        case Symbol::Coin: {
            Glossy(
                p, [&](float x, float y) { return sh::SdCircle(x, y, c, c, 66); },
                {255, 226, 90, 255}, {214, 140, 0, 255}, line, 14, 146);
            // A ring 6 pixels wide, covering radii 47 to 53. The star inside reaches only 34, so
            // the two do not touch.
            p.FillAll([&](float x, float y) { return std::fabs(sh::SdCircle(x, y, c, c, 50)) - 3; },
                      [](float, float) {
                          return Color{180, 110, 0, 200};
                      });
            auto v = sh::StarCorners(c, c + 3, 34, 15);
            p.FillAll([&](float x, float y) { return sh::SdPolygon(x, y, v.data(), v.size()); },
                      [](float, float) {
                          return Color{255, 246, 200, 255};
                      });
            t->name = "coin";
            break;
        }
        case Symbol::Seven: {
            auto sd = [&](float x, float y) {
                float bar = sh::SdSegment(x, y, c - 42, c - 52, c + 44, c - 52, 15);
                float leg = sh::SdSegment(x, y, c + 44, c - 52, c - 8, c + 62, 17);
                // The short downstroke at the left end of the bar, joined into the same outline.
                float tick = sh::SdSegment(x, y, c - 42, c - 52, c - 42, c - 36, 15);
                return std::min({bar, leg, tick});
            };
            Glossy(p, sd, {255, 90, 90, 255}, {190, 0, 30, 255}, line + 1, 18, 142);
            t->name = "seven";
            break;
        }
        case Symbol::Cherry: {
            Color stem{60, 140, 40, 255};
            // Both dark, wider strokes go down before either light one. Drawn stem by stem, the
            // second stem's dark edge would cut across the first where they meet at the top.
            p.Segment(c - 28, c + 20, c + 6, c - 52, 5, sh::Shade(stem, -0.3f));
            p.Segment(c + 32, c + 28, c + 6, c - 52, 5, sh::Shade(stem, -0.3f));
            p.Segment(c - 28, c + 20, c + 6, c - 52, 3, stem);
            p.Segment(c + 32, c + 28, c + 6, c - 52, 3, stem);
            // The leaf: two overlapping circles' intersection.
            p.FillAll(
                [&](float x, float y) {
                    // The centres are about 32.2 pixels apart with radii of 24, so the leaf is
                    // nearly 16 pixels across at its thickest.
                    return std::max(sh::SdCircle(x, y, c + 20, c - 68, 24),
                                    sh::SdCircle(x, y, c + 36, c - 40, 24));
                },
                [](float, float) {
                    return Color{90, 190, 60, 255};
                });
            auto sd = [&](float x, float y) {
                return std::min(sh::SdCircle(x, y, c - 30, c + 36, 32),
                                sh::SdCircle(x, y, c + 32, c + 44, 32));
            };
            // The fruit is painted last so that it covers the lower ends of the stems, which lie
            // inside the two circles.
            Glossy(p, sd, {255, 80, 90, 255}, {170, 0, 30, 255}, line, 4, 156);
            t->name = "cherry";
            break;
        }
        case Symbol::Heart:
        // Any value without a case of its own, `Count` included, is drawn as a heart.
        default: {
            auto sd = [&](float x, float y) {
                float l = sh::SdCircle(x, y, c - 30, c - 18, 36),
                      r = sh::SdCircle(x, y, c + 30, c - 18, 36);
                std::vector<Vec2> v = {{c - 64, c - 4}, {c + 64, c - 4}, {c, c + 66}};
                // The triangle fills the space between and below the two lobes; swelling it by 4
                // rounds its lower point.
                float tip = sh::SdPolygon(x, y, v.data(), v.size()) - 4;
                return std::min({l, r, tip});
            };
            Glossy(p, sd, {255, 110, 150, 255}, {200, 20, 80, 255}, line, 20, 140);
            t->name = "heart";
            break;
        }
    }
    return t;
}

// -------------------------------------------------------------------- icons

TexturePtr DrawIcon(Icon i) {
    // The centre is 64 here. As with the symbols, sizes are fixed pixels and do not follow `n`.
    const int n = 128;
    auto t = NewTexture(n, n, "icon");
    sh::Painter p(*t);
    float c = n / 2.0f;
    Color white{255, 255, 255, 255};
    switch (i) {
        case Icon::Coin: {
            Glossy(
                p, [&](float x, float y) { return sh::SdCircle(x, y, c, c, 54); },
                {255, 226, 90, 255}, {214, 140, 0, 255}, 4, 8, 120);
            p.FillAll(
                [&](float x, float y) { return std::fabs(sh::SdCircle(x, y, c, c, 41)) - 2.5f; },
                [](float, float) {
                    return Color{185, 112, 0, 200};
                });
            Texture letter = zs::RasterizeText("C", 64, true, {170, 100, 0, 255});
            // The letter is centred by its whole texture, so margins in the rasterized text count
            // towards its position.
            StampCentred(*t, letter, c, c);
            t->name = "coin";
            break;
        }
        case Icon::Dollar: {
            Glossy(
                p, [&](float x, float y) { return sh::SdRoundRect(x, y, c, c, 58, 36, 8); },
                {120, 220, 120, 255}, {30, 140, 60, 255}, 3, 28, 100);
            p.FillAll(
                [&](float x, float y) {
                    // An inner frame 3 pixels wide, set 10 pixels in from the note's edge on each
                    // side.
                    return std::fabs(sh::SdRoundRect(x, y, c, c, 48, 26, 5)) - 1.5f;
                },
                [](float, float) {
                    return Color{230, 255, 230, 170};
                });
            p.Circle(c, c, 20, {225, 255, 225, 255});
            Texture letter = zs::RasterizeText("$", 34, true, {20, 110, 40, 255});
            StampCentred(*t, letter, c, c);
            t->name = "dollar";
            break;
        }
        case Icon::Ticket: {
            auto sd = [&](float x, float y) {
                float body = sh::SdRoundRect(x, y, c, c, 56, 34, 8);
                float notch =
                    std::min(sh::SdCircle(x, y, c - 56, c, 11), sh::SdCircle(x, y, c + 56, c, 11));
                // Intersecting with the negated circles cuts them out of the body. They are
                // centred on the left and right edges, so each bite is a half circle 11 pixels
                // deep, and the outline follows it.
                return std::max(body, -notch);
            };
            Glossy(p, sd, {255, 180, 70, 255}, {235, 90, 30, 255}, 3.5f, 30, 98);
            // Five dashes make the tear line, centred from y = 38 to y = 90 in steps of 13. They
            // stand at x = 86, clear of the star, which reaches no further than x = 74.
            for (int k = 0; k < 5; ++k)
                p.RoundRect(c + 22, c - 26 + k * 13, 1.6f, 4, 1.5f, {255, 240, 210, 220});
            auto star = sh::StarCorners(c - 10, c + 2, 20, 9);
            p.FillAll(
                [&](float x, float y) { return sh::SdPolygon(x, y, star.data(), star.size()); },
                [](float, float) {
                    return Color{255, 246, 210, 255};
                });
            t->name = "ticket";
            break;
        }
        case Icon::Lock: {
            p.FillAll(
                [&](float x, float y) {
                    float ring = std::fabs(sh::SdCircle(x, y, c, c - 14, 24)) - 7;
                    // The ring is cut off below `c + 8`. The body starts at `c - 12` and is
                    // painted afterwards, so it hides the cut and only the upper arc shows as the
                    // shackle.
                    return y > c - 8 ? std::max(ring, -(c + 8 - y)) : ring;
                },
                [](float, float) {
                    return Color{200, 205, 215, 255};
                });
            Glossy(
                p, [&](float x, float y) { return sh::SdRoundRect(x, y, c, c + 20, 40, 32, 9); },
                {255, 214, 80, 255}, {214, 130, 0, 255}, 3.5f, -12 + c, c + 52);
            p.Circle(c, c + 14, 8, {110, 60, 0, 255});
            p.RoundRect(c, c + 28, 3.5f, 11, 3, {110, 60, 0, 255});
            t->name = "lock";
            break;
        }
        case Icon::Back: {
            p.Segment(c - 30, c, c + 4, c - 32, 9, white);
            p.Segment(c - 30, c, c + 4, c + 32, 9, white);
            // The shaft starts just inside the point where the two head strokes meet, so it adds
            // nothing beyond the tip.
            p.Segment(c - 28, c, c + 36, c, 9, white);
            t->name = "back";
            break;
        }
        case Icon::Close: {
            p.Segment(c - 30, c - 30, c + 30, c + 30, 9, white);
            p.Segment(c - 30, c + 30, c + 30, c - 30, 9, white);
            t->name = "close";
            break;
        }
        case Icon::Info: {
            // A prize list: three rows with bullets.
            for (int k = 0; k < 3; ++k) {
                // Rows fall at y = 36, 64 and 92, evenly spaced about the centre.
                float y = c - 28 + k * 28;
                p.Circle(c - 36, y, 8, white);
                p.Segment(c - 18, y, c + 40, y, 6, white);
            }
            t->name = "info";
            break;
        }
        case Icon::Check:
        // As in the symbol switch, values without a case, `Count` included, end here and give a
        // check mark.
        default: {
            // Both strokes share the corner (c - 10, c + 28), so they join without a gap; move the
            // two together.
            p.Segment(c - 34, c + 2, c - 10, c + 28, 10, white);
            p.Segment(c - 10, c + 28, c + 36, c - 26, 10, white);
            t->name = "check";
            break;
        }
    }
    return t;
}

}  // namespace zestory::art_paint
