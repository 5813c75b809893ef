#pragma once
// Drawing a World with an SDL renderer: the window's (GPU or not) and the
// offscreen software one run the same code, so pictures taken in tests are what
// players see.
//
// The design canvas is 1080 x 1920 units with (0, 0) at its top-left corner and
// y down; it is scaled to fit the output and letterboxed when the aspect differs.
// Objects are drawn in tree order (parents before children, children in order):
//   Image     a sprite (tinted, rotated) or a plain / rounded panel
//   Label     SDL_ttf text laid out in the object's rectangle (cached per text and size)
//   Button    tints its object's Image: normal, pressed, disabled
//   InputField its text or placeholder and, while focused, a caret
// plus the optional looks below. CPU textures (zs::Texture) are uploaded when
// first seen and afterwards only in the rectangle marked dirty. Where the output
// keeps its pixels (retainsFrame: the offscreen surface, the window's frame
// texture) a frame repaints only the rectangle where a drawn object changed,
// widened over any scaled or rotated drawing it would cut through. A sprite drawn
// scaled is drawn from a copy resampled at its drawn size once it has rested or
// changed in a small part (a covering being scratched), the copy mended where the
// texture changed: such a change repaints only the pixels that read it.
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/media/texture.h"
#include "platform/object/math.h"
#include "platform/object/world.h"

namespace zs {

class BackdropBlurPass;

// Extra looks of an Image panel: a vertical gradient, an outline and a soft
// shadow. A component, so styling a scene never adds objects (which would move
// the children the game counts by index).
class PanelStyle : public Component {
    ZS_COMPONENT(PanelStyle)
  public:
    bool gradient = false;
    Color gradientTop{255, 255, 255, 255}, gradientBottom{220, 220, 220, 255};
    float borderWidth = 0;  // design units
    Color borderColor{255, 255, 255, 255};
    float shadowSize = 0;  // spread of the soft shadow in design units; 0: none
    Vec2 shadowOffset{0, 12};
    Color shadowColor{0, 0, 0, 90};
};

// A drop shadow under a Label's text.
class TextStyle : public Component {
    ZS_COMPONENT(TextStyle)
  public:
    Color shadowColor{0, 0, 0, 110};
    Vec2 shadowOffset{0, 4};  // design units
};

// Where the design canvas lands on an output of some pixel size.
struct CanvasFit {
    static constexpr float kWidth = 1080, kHeight = 1920;
    int pixelWidth = 0, pixelHeight = 0;
    float scale = 1, offsetX = 0, offsetY = 0;

    static CanvasFit For(int pixelWidth, int pixelHeight);
    Vec2 ToPixels(Vec2 design) const {
        return {offsetX + design.x * scale, offsetY + design.y * scale};
    }
    Vec2 ToDesign(Vec2 pixels) const {
        return {(pixels.x - offsetX) / scale, (pixels.y - offsetY) / scale};
    }
    SDL_FRect ToPixels(const Rect& r) const;
};

// The faint stamp drawn under the pointer while a card is being scratched.
struct BrushCursor {
    bool visible = false;
    Vec2 position;     // design units
    float radius = 0;  // design units
};

class Renderer {
  public:
    // Draws with `renderer`, which the caller owns and keeps alive longer than this.
    explicit Renderer(SDL_Renderer* renderer);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears the output and draws the active objects of `world`.
    void Draw(World& world);

    const CanvasFit& Fit() const { return fit_; }
    SDL_Renderer* Sdl() const { return r_; }

    Color background{28, 22, 58, 255};  // the canvas behind every object
    Color letterbox{10, 8, 20, 255};    // the bands outside the canvas
    // Asked once per frame where to draw the brush stamp (none: no stamp).
    std::function<BrushCursor(const World&)> brushCursor;
    // The output keeps its pixels between frames (a surface, a target texture): each
    // frame then repaints only the rectangle where something drawn changed.
    bool retainsFrame = false;
    // The output lost its pixels (a new target, a lost device): the next frame paints all.
    void Invalidate() { lastW_ = -1; }

    struct Stats {
        int objects = 0;               // objects that drew something
        int uploads = 0;               // texture uploads (whole or partial)
        int uploadedRows = 0;          // rows sent by those uploads (partial rows count whole)
        int64_t uploadedPixels = 0;    // pixels sent by those uploads
        int textRendered = 0;          // labels rasterised anew (cache misses)
        int64_t textBytesLaidOut = 0;  // bytes of text those labels laid out
        int64_t repaintedPixels = 0;   // output pixels painted anew this frame
        int64_t blurredPixels = 0;     // output pixels blurred under a BackdropBlur
        int64_t resampledPixels = 0;   // pixels of resampled copies made or mended (and sent)
    };
    const Stats& LastFrame() const { return stats_; }
    size_t CachedTextureCount() const;

  private:
    struct Cached {
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0;
        int64_t lastUsed = 0;
    };
    // A copy of a sprite resampled to the exact size it is drawn at: software
    // blits that scale are many times slower than plain ones.
    struct Scaled {
        SDL_Rect src{};
        int w = 0, h = 0;
        SDL_Texture* tex = nullptr;
        int64_t lastUsed = 0;
    };
    // A copy of a small sprite turned to one of kTurnSteps angles at the size it is drawn
    // at: software renderers turn a sprite anew on every draw, many times slower than a
    // plain blit (the draw machine's fifty rolling balls).
    struct Turned {
        SDL_Rect src{};
        int w = 0, h = 0, step = 0, side = 0;
        SDL_Texture* tex = nullptr;
        int64_t lastUsed = 0;
    };
    struct Uploaded {
        std::weak_ptr<Texture> source;
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0;
        uint64_t version = 0;
        int64_t lastUsed = 0, lastChanged = 0;
        bool opaque = false;  // every pixel has alpha 255: drawn without blending
        std::vector<Scaled> scaled;
        std::vector<Turned> turned;
        int64_t copiedFrame = -1;    // the frame `copied` was decided for
        bool lastChangeBig = false;  // the last change was to much of it
        bool copied = false;         // drawn from copies at its drawn size this frame
    };
    // Whether `t` is drawn from resampled copies this frame (where it is drawn scaled):
    // once it has rested a while or changed in a small part, and from then on while it
    // does not change whole frame after frame, the copies mended where it changed.
    // Decided once per frame, before any upload, so the repaint planning and the
    // drawing agree.
    bool CopiedThisFrame(const TexturePtr& t);

    // What one object drew last frame: a fingerprint of everything that decides its
    // pixels, and the output rectangle they can reach.
    struct Drawn {
        Handle object;
        uint64_t look = 0;     // everything but the sprite texture's version
        uint64_t version = 0;  // the sprite texture's version
        SDL_Rect bounds{};     // where it can paint
        SDL_Rect changed{};    // where a new version of its texture repaints (the dirty part)
        bool exact = false;    // drawn by unscaled blits and fills: a clip cuts it cleanly
    };
    bool Describe(Object& o, const World& world, Drawn& out);
    SDL_Rect CursorBounds(const BrushCursor& b) const;
    void DrawObject(Object& o, const World& world);
    // Whether `o` paints every pixel of the canvas opaquely (what lies before it is hidden).
    bool CoversCanvas(Object& o);
    void DrawPanel(const SDL_FRect& r, Color c, float radiusPx, const PanelStyle* style,
                   float angle);
    void DrawShadow(const SDL_FRect& r, float radiusPx, const PanelStyle& style, float angle);
    void DrawSprite(const Sprite& s, SDL_FRect r, Color c, float angle, bool preserveAspect);
    void DrawText(const std::string& text, SDL_FRect r, int px, bool bold, int align, Color c,
                  const TextStyle* style, bool wrap = true);
    void DrawCursor(const BrushCursor& b);
    Uploaded* SpriteTexture(const TexturePtr& t);
    SDL_Texture* ScaledCopy(Uploaded& u, const Texture& t, const SDL_Rect& src, int w, int h);
    // The copy of `src` drawn at `w` x `h` and turned by `step` angle steps (made on first
    // use), nullptr when none can be made; `side` is its square's side in pixels.
    Turned* TurnedCopy(Uploaded& u, SDL_Texture* tex, const SDL_Rect& src, int w, int h, int step);
    // Resamples again the part of `sc` that reads the texels in `part` of `t`, and sends it.
    void MendCopy(Scaled& sc, const Texture& t, const SDL_Rect& part);
    Cached* Baked(const std::string& key, const std::function<Texture()>& make);
    Cached* TextTexture(const std::string& text, int px, bool bold, int wrapPx, int align);
    // Sends `part` of `t` (the whole texture when null) into `into`, made when null, at
    // `at` (where the part lies in `t` when null). A copy counts as resampled pixels.
    SDL_Texture* Upload(const Texture& t, const SDL_Rect* part, SDL_Texture* into,
                        const SDL_Point* at = nullptr, bool copy = false);
    void Evict();

    SDL_Renderer* r_;
    CanvasFit fit_;
    Stats stats_;
    int64_t frame_ = 0;
    std::unordered_map<std::string, Cached> baked_, text_;
    std::unordered_map<const Texture*, Uploaded> uploaded_;
    std::vector<uint32_t> scratch_;  // conversion buffer for uploads
    std::vector<Object*> drawList_;
    std::vector<Drawn> drawn_, lastDrawn_;
    BrushCursor lastCursor_;
    std::unique_ptr<BackdropBlurPass> blur_;  // made at the first BackdropBlur drawn
    int lastW_ = -1, lastH_ = -1;
    Color lastBackground_, lastLetterbox_;
};

// Multiplies two colours channel by channel (tints).
Color Multiply(Color a, Color b);

}  // namespace zs
