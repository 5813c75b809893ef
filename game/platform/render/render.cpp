// The draw walk: what each frame draws (objects in tree order, what an opaque cover
// hides skipped), where it differs from the last frame (fingerprints and the repaint
// rectangle), and the drawing of panels, shadows, sprites, fields and the brush stamp.
// The texture cache is in render_cache.cpp, the copies at drawn size in
// render_copies.cpp, text in render_labels.cpp.
#include "platform/render/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/render/render_blur.h"
#include "platform/render/render_internal.h"
#include "platform/render/render_shapes.h"
#include "platform/render/render_text.h"
#include "platform/widgets/widgets.h"

namespace zs {

using namespace render_internal;

// Multiplies channel by channel, alpha included, with 255 standing for one. Adding 127 before the
// division rounds to the nearest value: 200 by 100 gives 20127 / 255 = 78, and 255 leaves the
// other channel as it was.
Color Multiply(Color a, Color b) {
    auto m = [](uint8_t x, uint8_t y) { return uint8_t((int(x) * y + 127) / 255); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// Takes the smaller of the two ratios so the whole canvas fits, then halves the spare space for
// the offsets. An output twice as wide and three times as high as the canvas gets scale 2, with
// equal bars above and below.
CanvasFit CanvasFit::For(int pixelWidth, int pixelHeight) {
    CanvasFit f;
    f.pixelWidth = pixelWidth;
    f.pixelHeight = pixelHeight;
    // The lower limit keeps the scale above zero when the output has no width or height.
    f.scale = std::max(1e-6f, std::min(pixelWidth / kWidth, pixelHeight / kHeight));
    f.offsetX = (pixelWidth - kWidth * f.scale) / 2;
    f.offsetY = (pixelHeight - kHeight * f.scale) / 2;
    return f;
}

// Only the corner gets the letterbox offset, the size is just scaled. Rotation is not applied
// here: callers handle it themselves around the rectangle's centre.
SDL_FRect CanvasFit::ToPixels(const Rect& r) const {
    Vec2 tl = ToPixels(Vec2{r.Left(), r.Top()});
    return {tl.x, tl.y, r.size.x * scale, r.size.y * scale};
}

// Blending is the resting state of the renderer. Draw and DrawPanel switch it off for opaque fills
// and must switch it back on, since later fills such as the caret set no mode of their own.
Renderer::Renderer(SDL_Renderer* renderer) : r_(renderer) {
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
}

// ------------------------------------------------------------------ the frame

namespace {
// FNV-1a over the bytes of plain values.
struct Hasher {
    uint64_t h = 1469598103934665603ull;
    // Hashes the raw bytes, so T must have no padding: padding bytes are arbitrary and would make
    // equal values hash differently. A pointer is hashed by its address, not by what it points to.
    template <class T>
    void Add(const T& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        for (size_t i = 0; i < sizeof v; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    // The length goes in after the characters, so that "ab" then "c" differs from "a" then "bc".
    void Add(const std::string& s) {
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        Add(s.size());
    }
    void Add(Color c) { Add(uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a); }
    void Add(Vec2 v) { Add(v.x), Add(v.y); }
};

SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
    // An empty rectangle adds nothing, so a sum can start from {} without pulling the result
    // towards the point 0,0.
    if (a.w <= 0 || a.h <= 0) return b;
    if (b.w <= 0 || b.h <= 0) return a;
    SDL_Rect u;
    SDL_UnionRect(&a, &b, &u);
    return u;
}

// The texels a sprite draws, cut to its texture.
SDL_Rect SpriteSource(const Sprite& s, int texW, int texH) {
    // A width or height of zero or less means the texture's full size. The cut then applies: x 48
    // and w 32 on a 64 texel wide texture leaves 16. An x past the edge gives a negative width,
    // which DrawSprite turns away.
    SDL_Rect src{s.x, s.y, s.w > 0 ? s.w : texW, s.h > 0 ? s.h : texH};
    src.w = std::min(src.w, texW - src.x);
    src.h = std::min(src.h, texH - src.y);
    return src;
}
}  // namespace

// Fingerprints what DrawObject would draw for `o` and where it can reach; false
// when the object draws nothing.
bool Renderer::Describe(Object& o, const World& world, Drawn& out) {
    auto* img = o.GetComponent<Image>();
    auto* label = o.GetComponent<Label>();
    auto* field = o.GetComponent<InputField>();
    if (!img && !label && !field) return false;
    // Whatever DrawObject reads to choose its pixels has to go into this hash. An input left out
    // would change without a repaint, and the old picture would stay on the output.
    Hasher h;
    SDL_FRect r = fit_.ToPixels(o.WorldRect());
    h.Add(r.x), h.Add(r.y), h.Add(r.w), h.Add(r.h);
    h.Add(o.rotation);
    h.Add(o.WorldScale());
    float margin = 2;  // anti-aliased edges, rounding to whole pixels, filtering
    bool unbounded = false;
    if (img) {
        h.Add(img->color), h.Add(img->cornerRadius), h.Add(img->preserveAspect);
        const Sprite& sp = img->sprite;
        h.Add(sp.texture.get()), h.Add(sp.x), h.Add(sp.y), h.Add(sp.w), h.Add(sp.h);
        if (sp.texture) {
            sp.texture->EnsurePainted();
            h.Add(sp.texture->width), h.Add(sp.texture->height);
            // Kept out of the hash on purpose: Draw can then tell an edit of the texels, which
            // repaints only `changed`, from a change of look, which repaints the old and the new
            // bounds in full.
            out.version = sp.texture->version;
            // A sprite drawn scaled switches to and from its resampled copy.
            h.Add(CopiedThisFrame(sp.texture));
            // The map is keyed by raw address, which a new texture may reuse once the old one is
            // freed. The weak source has to lead back to this very texture before the entry counts
            // as its own.
            auto it = uploaded_.find(sp.texture.get());
            if (it != uploaded_.end() && it->second.source.lock() == sp.texture)
                it->second.lastUsed = frame_;  // on screen, even when not repainted
        }
        if (auto* b = o.GetComponent<Button>()) {
            h.Add(b->interactable), h.Add(b->IsPressed());
            h.Add(b->normalColor), h.Add(b->pressedColor), h.Add(b->disabledColor);
        }
        if (auto* st = o.GetComponent<PanelStyle>()) {
            h.Add(st->gradient), h.Add(st->gradientTop), h.Add(st->gradientBottom);
            h.Add(st->borderWidth), h.Add(st->borderColor), h.Add(st->shadowSize);
            h.Add(st->shadowOffset), h.Add(st->shadowColor);
            // The shadow reaches past the rectangle by its size plus its offset, and the larger
            // offset serves for both axes. Size 10 with offset 3,-4 at scale 2 adds 20 + 8 pixels
            // to the margin.
            if (st->shadowSize > 0)
                margin += st->shadowSize * fit_.scale +
                          std::max(std::fabs(st->shadowOffset.x), std::fabs(st->shadowOffset.y)) *
                              fit_.scale;
        }
    }
    if (label) {
        h.Add(label->text), h.Add(label->color), h.Add(label->fontSize), h.Add(label->bold);
        h.Add(label->align), h.Add(label->wrap);
        if (auto* ts = o.GetComponent<TextStyle>()) {
            h.Add(ts->shadowColor), h.Add(ts->shadowOffset);
            margin +=
                std::max(std::fabs(ts->shadowOffset.x), std::fabs(ts->shadowOffset.y)) * fit_.scale;
        }
        // Text without a rectangle is centred on a point at its own size.
        if (!label->text.empty() && !(r.w > 0 && r.h > 0)) unbounded = true;
    }
    if (field) {
        h.Add(field->text), h.Add(field->placeholder), h.Add(field->IsFocused());
        h.Add(field->focusColor), h.Add(field->focusBorderWidth);
        // Hashes whether the caret shows, not the time itself, so a focused field repaints when
        // the caret appears or vanishes and not in each frame. The test must stay equal to the one
        // in DrawObject.
        h.Add(field->IsFocused() && std::fmod(world.GetTime().realtime, 1.0) < 0.55);
    }
    // Scaled blits sample differently when clipped, so a repaint must not cut through
    // them: panels and sprites drawn from a copy at their size are safe.
    out.exact = !label && !field && o.rotation == 0;
    // Foretells whether DrawSprite will use a resampled copy, by the same conditions: the snapped
    // size differs from the sprite's, copying is on this frame, and neither side exceeds
    // kMaxBaked.
    bool fromCopy = false;
    if (out.exact && img && img->sprite) {
        const Texture& t = *img->sprite.texture;
        const Sprite& sp = img->sprite;
        SDL_Rect dst = Snap(r);
        int sw = sp.w > 0 ? sp.w : t.width, sh = sp.h > 0 ? sp.h : t.height;
        fromCopy = (dst.w != sw || dst.h != sh) && CopiedThisFrame(img->sprite.texture) &&
                   dst.w <= kMaxBaked && dst.h <= kMaxBaked;
        // Exact means one texel per output pixel, from the texture itself or from a copy. With
        // preserveAspect the sprite is drawn in a smaller rectangle than `r`, so this comparison
        // would say nothing about it.
        out.exact = !img->preserveAspect && ((dst.w == sw && dst.h == sh) || fromCopy);
    }
    // A blur shows what lies beneath it: any repaint under it takes it whole.
    if (auto* bb = o.GetComponent<BackdropBlur>(); bb && bb->Active()) {
        h.Add(bb->radius), h.Add(bb->passes);
        out.exact = false;
    }
    out.object = o.GetHandle();
    out.look = h.h;
    // The text is not measured here, so it may land anywhere and the whole output counts as its
    // bounds.
    if (unbounded) {
        out.bounds = {0, 0, fit_.pixelWidth, fit_.pixelHeight};
        return true;
    }
    // A turned object gets half its diagonal as reach on both axes, which holds at any angle. A 30
    // by 40 rectangle has half diagonal 25, with margin 2 that is 27, so the box is 55 wide. The
    // extra pixel makes up for rounding the left and top edges down.
    float cx = r.x + r.w / 2, cy = r.y + r.h / 2, hw = r.w / 2, hh = r.h / 2;
    if (o.rotation != 0) hw = hh = std::sqrt(hw * hw + hh * hh);
    hw += margin, hh += margin;
    out.bounds = {int(std::floor(cx - hw)), int(std::floor(cy - hh)), int(std::ceil(2 * hw)) + 1,
                  int(std::ceil(2 * hh)) + 1};
    // The default when only the texture's version differs: everything is repainted. It stays so if
    // DirtyPart names no area, or the sprite is turned or keeps its aspect.
    out.changed = out.bounds;
    // A sprite drawn straight whose texture changed in a part: only that part's
    // image on the output, one texel wider for the filtering; from a copy, the
    // copy's pixels that read the changed texels (what mending it rewrites).
    if (img && img->sprite && o.rotation == 0 && !img->preserveAspect) {
        const Texture& t = *img->sprite.texture;
        const Sprite& sp = img->sprite;
        int sw = sp.w > 0 ? sp.w : t.width, sh = sp.h > 0 ? sp.h : t.height;
        SDL_Rect dirty = DirtyPart(t);
        if (fromCopy && dirty.w > 0) {
            SDL_Rect dst = Snap(r);
            SDL_Rect area =
                CopyAreaReading(SpriteSource(sp, t.width, t.height), dst.w, dst.h, dirty);
            area.x += dst.x, area.y += dst.y;
            if (!SDL_IntersectRect(&area, &out.bounds, &out.changed)) out.changed = {};
        } else if (dirty.w > 0 && sw > 0 && sh > 0) {
            // Output pixels per texel. A 64 texel sprite drawn 128 wide at x 100 has kx 2. With
            // dirtyLeft 10 and dirtyRight 20 the edges are 118 and 142, and the part starts at 116
            // and is 29 wide, leaving room for rounding on both sides.
            float kx = r.w / float(sw), ky = r.h / float(sh);
            float x0 = r.x + (t.dirtyLeft - sp.x - 1) * kx,
                  x1 = r.x + (t.dirtyRight - sp.x + 1) * kx;
            float y0 = r.y + (t.dirtyTop - sp.y - 1) * ky,
                  y1 = r.y + (t.dirtyBottom - sp.y + 1) * ky;
            SDL_Rect part{int(std::floor(x0)) - 2, int(std::floor(y0)) - 2,
                          int(std::ceil(x1 - x0)) + 5, int(std::ceil(y1 - y0)) + 5};
            if (!SDL_IntersectRect(&part, &out.bounds, &out.changed)) out.changed = {};
        }
    }
    return true;
}

// Repeats the radius and texture size that DrawCursor uses, with a pixel or more to spare around
// them. If one changes the other must follow, or a moving cursor leaves traces. A hidden cursor
// gives an empty rectangle.
SDL_Rect Renderer::CursorBounds(const BrushCursor& b) const {
    if (!b.visible) return {};
    int rad = std::max(4, int(std::lround(b.radius * fit_.scale)));
    int size = 2 * rad + 4;
    Vec2 p = fit_.ToPixels(b.position);
    return {int(std::floor(p.x - size / 2.0f)) - 1, int(std::floor(p.y - size / 2.0f)) - 1,
            size + 3, size + 3};
}

// Runs in fixed steps: fit the canvas, list the objects, find the rectangle that changed, then
// paint inside it from back to front. The fit comes first because CoversCanvas, Describe and the
// drawing all convert positions through fit_.
void Renderer::Draw(World& world) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r_, &w, &h);
    fit_ = CanvasFit::For(w, h);
    stats_ = {};
    ++frame_;

    // Everything before the last object that paints the whole canvas opaquely
    // is hidden by it: skipped (a ticket screen over the lobby, for one).
    drawList_.clear();
    world.ForEachInTreeOrder([&](Object& o) {
        // Tested before the cover check, so an object about to be destroyed can't hide what lies
        // behind it.
        if (o.IsPendingDestroy()) return;
        if (CoversCanvas(o)) drawList_.clear();
        drawList_.push_back(&o);
    });
    // Asked once per frame, so that the comparison, the drawing and the record for the next frame
    // all use the same cursor.
    BrushCursor cursor = brushCursor ? brushCursor(world) : BrushCursor{};

    // Where this frame differs from the last one. Only that rectangle is painted
    // when the output kept the last frame; anything else draws everything.
    SDL_Rect output{0, 0, w, h};
    SDL_Rect dirty = output;
    drawn_.clear();
    if (retainsFrame) {
        std::vector<Object*> drawing;
        drawing.reserve(drawList_.size());
        for (Object* o : drawList_) {
            Drawn d;
            if (!Describe(*o, world, d)) continue;
            drawn_.push_back(d);
            drawing.push_back(o);
        }
        // Objects that draw nothing are dropped, which keeps drawList_ and drawn_ in step: index i
        // means the same object in both. The paint loop below depends on it.
        drawList_ = std::move(drawing);
        // Records are compared by position, so an object that was added, removed or moved in the
        // order makes `same` false, and `dirty` stays the whole output.
        bool same = w == lastW_ && h == lastH_ && background == lastBackground_ &&
                    letterbox == lastLetterbox_ && drawn_.size() == lastDrawn_.size();
        for (size_t i = 0; same && i < drawn_.size(); ++i)
            same = drawn_[i].object == lastDrawn_[i].object;
        if (same) {
            dirty = {};
            // A changed look takes in the bounds of both frames: the old ones to wipe what was
            // there, the new ones to paint what is there now.
            for (size_t i = 0; i < drawn_.size(); ++i)
                if (drawn_[i].look != lastDrawn_[i].look)
                    dirty = Union(dirty, Union(drawn_[i].bounds, lastDrawn_[i].bounds));
                else if (drawn_[i].version != lastDrawn_[i].version)
                    dirty = Union(dirty, drawn_[i].changed);
            // Position and radius count only while the cursor is visible. When it has just
            // appeared or vanished, the hidden side has empty bounds and Union passes over it.
            bool cursorMoved = cursor.visible != lastCursor_.visible ||
                               (cursor.visible && (cursor.position != lastCursor_.position ||
                                                   cursor.radius != lastCursor_.radius));
            if (cursorMoved)
                dirty = Union(dirty, Union(CursorBounds(cursor), CursorBounds(lastCursor_)));
            // Grow the rectangle over every scaled or rotated drawing it would cut.
            for (int pass = 0; pass < 8 && dirty.w > 0; ++pass) {
                // Repeated because each growth may reach another drawing that must not be cut: a
                // dirty corner takes in a label, and the label's bounds may then touch a turned
                // sprite. It ends with a pass that adds nothing.
                bool grew = false;
                for (const Drawn& d : drawn_) {
                    if (d.exact || !SDL_HasIntersection(&d.bounds, &dirty)) continue;
                    SDL_Rect u = Union(dirty, d.bounds);
                    if (u.x != dirty.x || u.y != dirty.y || u.w != dirty.w || u.h != dirty.h) {
                        dirty = u;
                        grew = true;
                    }
                }
                if (!grew) break;
                // Still growing in the eighth pass: the whole output is painted instead of
                // searching on.
                if (pass == 7) dirty = output;
            }
            if (!SDL_IntersectRect(&dirty, &output, &dirty)) dirty = {};
        }
        // From here lastDrawn_ holds this frame's records, and the paint loop reads its bounds
        // from there. The swap happens even when nothing needs painting.
        lastDrawn_.swap(drawn_);
        lastCursor_ = cursor;
        lastW_ = w, lastH_ = h;
        lastBackground_ = background, lastLetterbox_ = letterbox;
    }
    bool whole = dirty.x == 0 && dirty.y == 0 && dirty.w == w && dirty.h == h;
    if (dirty.w > 0 && dirty.h > 0) {
        // The clip confines the blits to the changed rectangle, and DrawObject also reads it to
        // limit the blur. It is lifted after the cursor is drawn, so that it can't cut the next
        // frame.
        if (!whole) SDL_RenderSetClipRect(r_, &dirty);
        stats_.repaintedPixels = int64_t(dirty.w) * dirty.h;
        SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
        // The bars' colour fills the whole rectangle first and the canvas background goes over its
        // own part, so the bars need no rectangles of their own.
        SDL_SetRenderDrawColor(r_, letterbox.r, letterbox.g, letterbox.b, 255);
        SDL_RenderFillRect(r_, &dirty);  // (a clear would ignore the clip)
        SDL_Rect canvas = Snap(fit_.ToPixels(Rect{{CanvasFit::kWidth / 2, CanvasFit::kHeight / 2},
                                                  {CanvasFit::kWidth, CanvasFit::kHeight}}));
        SDL_SetRenderDrawColor(r_, background.r, background.g, background.b, 255);
        SDL_RenderFillRect(r_, &canvas);
        SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
        for (size_t i = 0; i < drawList_.size(); ++i) {
            if (!whole && retainsFrame) {
                const SDL_Rect& b = lastDrawn_[i].bounds;
                if (!SDL_HasIntersection(&b, &dirty)) continue;
            }
            DrawObject(*drawList_[i], world);
        }
        if (cursor.visible) DrawCursor(cursor);
        if (!whole) SDL_RenderSetClipRect(r_, nullptr);
    }
    // Once every 60 frames, after the drawing, when no cached texture from this frame is still in
    // use here.
    if (frame_ % 60 == 0) Evict();
}

// Layers one object from back to front: blur, shadow, image or panel, label, then the field's text
// and caret. The blur works on what earlier objects have painted, so it must run before this
// object adds anything.
void Renderer::DrawObject(Object& o, const World& world) {
    auto* img = o.GetComponent<Image>();
    auto* label = o.GetComponent<Label>();
    auto* field = o.GetComponent<InputField>();
    if (!img && !label && !field) return;
    Rect wr = o.WorldRect();
    SDL_FRect r = fit_.ToPixels(wr);
    Vec2 ws = o.WorldScale();
    bool drew = false;
    if (auto* bb = o.GetComponent<BackdropBlur>(); bb && bb->Active()) {
        SDL_Rect area = Snap(r), output{0, 0, fit_.pixelWidth, fit_.pixelHeight}, clip{};
        if (SDL_RenderIsClipEnabled(r_)) {
            SDL_RenderGetClipRect(r_, &clip);
            if (!SDL_IntersectRect(&area, &clip, &area)) area = {};
        }
        // The part of the area outside the output is cut off too, so both the blur and its pixel
        // count cover only pixels that exist.
        if (SDL_IntersectRect(&area, &output, &area)) {
            if (!blur_) blur_ = std::make_unique<BackdropBlurPass>();
            blur_->Apply(r_, area, bb->radius * fit_.scale, bb->passes);
            stats_.blurredPixels += int64_t(area.w) * area.h;
        }
    }

    if (img && r.w > 0 && r.h > 0) {
        // The button's tint is multiplied into the image colour. Disabled comes before pressed, so
        // a disabled button looks the same whether or not it is held.
        Color c = img->color;
        if (auto* b = o.GetComponent<Button>())
            c = Multiply(c, !b->interactable ? b->disabledColor
                            : b->IsPressed() ? b->pressedColor
                                             : b->normalColor);
        auto* style = o.GetComponent<PanelStyle>();
        // A field being edited shows it: its outline in the focus colour, thicker.
        PanelStyle focused;
        // Works on a local copy, so the object's own style stays as it is. The larger of the two
        // widths is used, so focus never thins an outline that is already thick.
        if (field && field->IsFocused()) {
            if (style) focused = *style;
            focused.borderColor = field->focusColor;
            focused.borderWidth = std::max(focused.borderWidth, field->focusBorderWidth);
            style = &focused;
        }
        // Checked after the tint: a colour that ends up fully transparent drops the shadow along
        // with the image.
        if (c.a > 0) {
            if (style && style->shadowSize > 0)
                DrawShadow(r, img->cornerRadius * fit_.scale * std::min(ws.x, ws.y), *style,
                           o.rotation);
            if (img->sprite)
                DrawSprite(img->sprite, r, c, o.rotation, img->preserveAspect);
            else
                DrawPanel(r, c, img->cornerRadius * fit_.scale * std::min(ws.x, ws.y), style,
                          o.rotation);
            drew = true;
        }
    }
    if (label && !label->text.empty() && label->color.a > 0) {
        // Text follows the vertical scale only, so widening an object leaves its letters the same
        // size.
        int px = int(std::lround(label->fontSize * fit_.scale * ws.y));
        DrawText(label->text, r, px, label->bold, int(label->align), label->color,
                 o.GetComponent<TextStyle>(), label->wrap);
        drew = true;
    }
    if (field && r.w > 0 && r.h > 0) {
        // Sizes follow the field's height: 50 pixels high gives 21 pixel text and an inset of 15
        // on each side, so a field 200 wide has 170 left for text.
        int px = int(std::lround(r.h * 0.42f));
        SDL_FRect inner{r.x + r.h * 0.3f, r.y, r.w - r.h * 0.6f, r.h};
        bool empty = field->text.empty();
        if (!empty || !field->placeholder.empty())
            DrawText(empty ? field->placeholder : field->text, inner, px, false,
                     int(TextAlign::Left),
                     empty ? Color{130, 130, 150, 255} : Color{40, 36, 60, 255}, nullptr);
        if (field->IsFocused() && std::fmod(world.GetTime().realtime, 1.0) < 0.55) {
            int tw = 0, th = 0;
            // Measured at the same size and weight as the text drawn above, or the caret would
            // drift from its end. An empty field keeps width 0 and puts the caret at the left.
            // Text longer than the field holds it at the right edge.
            if (!empty) Fonts::Get().Measure(field->text, px, false, &tw, &th);
            float x = inner.x + std::min<float>(float(tw), inner.w) + 2;
            SDL_FRect caret{x, r.y + r.h * 0.22f, std::max(2.0f, r.h * 0.04f), r.h * 0.56f};
            SDL_SetRenderDrawColor(r_, 60, 50, 110, 255);
            SDL_RenderFillRectF(r_, &caret);
        }
        drew = true;
    }
    if (drew) ++stats_.objects;
}

// -------------------------------------------------------------------- panels

void Renderer::DrawPanel(const SDL_FRect& fr, Color c, float radiusPx, const PanelStyle* style,
                         float angle) {
    // `fr` is the rectangle before turning, so it can't tell whether a turned panel reaches the
    // output. Only upright panels are skipped by it.
    if (!Intersects(fr, fit_) && angle == 0) return;
    SDL_Rect r = Snap(fr);
    if (r.w <= 0 || r.h <= 0) return;
    // Held to half the shorter side: a panel of 100 by 20 with radius 30 gets 10, which makes its
    // ends half circles.
    int rad = int(std::lround(std::min({radiusPx, r.w / 2.0f, r.h / 2.0f})));
    bool plain = !style || (!style->gradient && style->borderWidth <= 0);

    // The cheap way, for one flat colour without rotation: plain fills, plus a corner texture when
    // the radius is at least one pixel. Gradients, borders and turned panels go on to a texture
    // baked at full size.
    if (plain && angle == 0) {
        SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, c.a);
        SDL_SetRenderDrawBlendMode(r_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        if (rad < 1) {
            SDL_RenderFillRect(r_, &r);
            SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
            return;
        }
        // Nine pieces: four anti-aliased corners and three plain fills that never
        // overlap, so translucent panels blend evenly and large ones stay cheap.
        SDL_Rect mid{r.x + rad, r.y, r.w - 2 * rad, r.h};
        // The side strips leave out the corners' rows. For 100 by 40 with radius 10 the middle is
        // 80 by 40, each side 10 by 20 and each corner 10 by 10, which together fill the rectangle
        // exactly once.
        SDL_Rect left{r.x, r.y + rad, rad, r.h - 2 * rad};
        SDL_Rect right{r.x + r.w - rad, r.y + rad, rad, r.h - 2 * rad};
        // (An empty rectangle must be skipped: SDL would still fill one row of it.)
        for (const SDL_Rect* piece : {&mid, &left, &right})
            if (piece->w > 0 && piece->h > 0) SDL_RenderFillRect(r_, piece);
        SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
        // One white circle per radius serves panels of any size and colour: its four quarters are
        // the corners, and SetMod tints them. The key therefore needs only the radius.
        Cached* corner = Baked("corner:" + std::to_string(rad), [rad] {
            Texture t(2 * rad, 2 * rad);
            shapes::Painter(t).Circle(float(rad), float(rad), float(rad), {255, 255, 255, 255});
            return t;
        });
        if (!corner) return;
        SetMod(corner->tex, c);
        const SDL_Rect src[4] = {
            {0, 0, rad, rad}, {rad, 0, rad, rad}, {0, rad, rad, rad}, {rad, rad, rad, rad}};
        const SDL_Rect dst[4] = {{r.x, r.y, rad, rad},
                                 {r.x + r.w - rad, r.y, rad, rad},
                                 {r.x, r.y + r.h - rad, rad, rad},
                                 {r.x + r.w - rad, r.y + r.h - rad, rad, rad}};
        for (int i = 0; i < 4; ++i) SDL_RenderCopy(r_, corner->tex, &src[i], &dst[i]);
        return;
    }

    if (r.w > kMaxBaked || r.h > kMaxBaked) return;
    int border = style ? int(std::lround(style->borderWidth * fit_.scale)) : 0;
    char key[160];
    // A turned panel of one colour needs only a white shape, so colours stay out of the key and
    // the tint is applied at the blit.
    if (plain) {
        std::snprintf(key, sizeof key, "mask:%d:%d:%d", r.w, r.h, rad);
    } else {
        auto hex = [](Color k) { return (uint32_t(k.r) << 24) | (k.g << 16) | (k.b << 8) | k.a; };
        // The key has to name each value the painting below uses, or two styles would share one
        // texture. Without a gradient its colours are replaced by a constant, so unused settings
        // don't make extra entries. The tint `c` is left out because it is applied at the blit.
        std::snprintf(key, sizeof key, "panel:%d:%d:%d:%d:%08x:%08x:%08x:%d", r.w, r.h, rad, border,
                      style->gradient ? hex(style->gradientTop) : 0xffffffffu,
                      style->gradient ? hex(style->gradientBottom) : 0xffffffffu,
                      hex(style->borderColor), style->gradient ? 1 : 0);
    }
    int w = r.w, h = r.h;
    PanelStyle s = style ? *style : PanelStyle{};
    Cached* baked = Baked(key, [=] {
        Texture t(w, h);
        shapes::Painter p(t);
        float cx = w / 2.0f, cy = h / 2.0f;
        Color white{255, 255, 255, 255};
        // The gradient runs from top to bottom and depends on y alone. Without one the fill is
        // white, which takes on the tint unchanged.
        auto fill = [&](float x, float y) {
            (void)x;
            return s.gradient ? shapes::MixColor(s.gradientTop, s.gradientBottom, y / h) : white;
        };
        if (border > 0) {
            // The fill first, then the ring alone over it: a translucent fill stays
            // translucent inside a solid frame.
            float inner = std::max(0.0f, float(rad - border));
            // The inner shape is drawn in by the border on each side, and its radius shrinks by
            // the same amount so that the frame keeps an even width around the corners: radius 12
            // with border 3 gives 9.
            auto innerSd = [=](float x, float y) {
                return shapes::SdRoundRect(x, y, cx, cy, cx - border, cy - border, inner);
            };
            p.FillAll(innerSd, fill);
            p.FillAll(
                [=](float x, float y) {
                    // Distances are negative inside a shape, so the larger of the two is negative
                    // only inside the outer shape and outside the inner one. The extra 1 lets the
                    // ring overlap the fill by a pixel, which leaves no gap between their soft
                    // edges.
                    float outer = shapes::SdRoundRect(x, y, cx, cy, cx, cy, float(rad));
                    return std::max(outer, -innerSd(x, y) - 1.0f);
                },
                [&](float, float) { return s.borderColor; });
        } else {
            p.FillAll(
                [=](float x, float y) {
                    return shapes::SdRoundRect(x, y, cx, cy, cx, cy, float(rad));
                },
                fill);
        }
        return t;
    });
    if (!baked) return;
    // The tint covers the whole baked picture, border and gradient included, so a pressed button's
    // frame changes along with its fill.
    SetMod(baked->tex, c);
    SDL_FRect dst{float(r.x), float(r.y), float(r.w), float(r.h)};
    SDL_RenderCopyExF(r_, baked->tex, nullptr, &dst, angle, nullptr, SDL_FLIP_NONE);
}

void Renderer::DrawShadow(const SDL_FRect& fr, float radiusPx, const PanelStyle& style,
                          float angle) {
    // At least one pixel, however small the canvas is drawn. The texture is larger than the panel
    // by this much on each side: a panel of 100 by 40 with spread 8 needs 116 by 56.
    int spread = std::max(1, int(std::lround(style.shadowSize * fit_.scale)));
    SDL_Rect r = Snap(fr);
    if (r.w <= 0 || r.h <= 0) return;
    int w = r.w + 2 * spread, h = r.h + 2 * spread;
    if (w > kMaxBaked || h > kMaxBaked) return;
    int rad = int(std::lround(std::min({radiusPx, r.w / 2.0f, r.h / 2.0f})));
    Color sc = style.shadowColor;
    char key[96];
    std::snprintf(key, sizeof key, "shadow:%d:%d:%d:%d:%02x%02x%02x%02x", r.w, r.h, rad, spread,
                  sc.r, sc.g, sc.b, sc.a);
    // The colour is baked in: modulated blits are the slow ones in software.
    Cached* shadow = Baked(key, [=] {
        Texture t(w, h);
        float cx = w / 2.0f, cy = h / 2.0f;
        shapes::Painter(t).FillAll(
            [=](float x, float y) {
                // Subtracting half the spread moves the shape's edge outwards by that much: with
                // spread 8 it lies 4 pixels outside the panel, midway through the texture's
                // border.
                return shapes::SdRoundRect(x, y, cx, cy, r.w / 2.0f, r.h / 2.0f, float(rad)) -
                       spread / 2.0f;
            },
            [=](float, float) { return sc; }, float(spread));
        return t;
    });
    if (!shadow) return;
    SetMod(shadow->tex, {255, 255, 255, 255});
    // The offset moves the rectangle before it is turned about its own centre, so the shadow falls
    // to the same side at any angle.
    SDL_FRect dst{r.x - spread + style.shadowOffset.x * fit_.scale,
                  r.y - spread + style.shadowOffset.y * fit_.scale, float(w), float(h)};
    SDL_RenderCopyExF(r_, shadow->tex, nullptr, &dst, angle, nullptr, SDL_FLIP_NONE);
}

// ------------------------------------------------------------------- sprites

bool Renderer::CoversCanvas(Object& o) {
    // A wrong yes would leave out objects that should show, while a no only costs some extra
    // drawing. Unclear cases are therefore answered with no.
    auto* img = o.GetComponent<Image>();
    if (!img || img->color.a != 255 || o.rotation != 0 || img->preserveAspect) return false;
    if (img->sprite) {
        const TexturePtr& t = img->sprite.texture;
        // Whether a texture is opaque is known only from its upload. An entry for an older
        // version, or for another texture that had the same address, says nothing about the
        // present texels.
        auto it = uploaded_.find(t.get());
        if (it == uploaded_.end() || !it->second.opaque || it->second.version != t->version ||
            it->second.source.lock() != t)
            return false;  // not known to be opaque (yet): drawn like any other
    } else if (img->cornerRadius > 0 || o.GetComponent<PanelStyle>()) {
        return false;
    }
    if (auto* b = o.GetComponent<Button>(); b && (b->IsPressed() || !b->interactable)) return false;
    SDL_FRect r = fit_.ToPixels(o.WorldRect());
    // Half a pixel of slack on each side lets a rectangle that misses the canvas edge only through
    // float rounding still count as covering it.
    return r.x <= fit_.offsetX + 0.5f && r.y <= fit_.offsetY + 0.5f &&
           r.x + r.w >= fit_.offsetX + CanvasFit::kWidth * fit_.scale - 0.5f &&
           r.y + r.h >= fit_.offsetY + CanvasFit::kHeight * fit_.scale - 0.5f;
}

void Renderer::DrawSprite(const Sprite& s, SDL_FRect r, Color c, float angle, bool preserveAspect) {
    bool copied = CopiedThisFrame(s.texture);  // as the frame began, before this upload
    Uploaded* u = SpriteTexture(s.texture);
    if (!u || !u->tex) return;
    SDL_Rect src = SpriteSource(s, u->w, u->h);
    if (src.w <= 0 || src.h <= 0) return;
    if (preserveAspect) {
        // The smaller ratio fits the sprite inside the rectangle, and the rest is split evenly:
        // 100 by 50 in 300 by 300 gives k 3, a size of 300 by 150 and a shift of 75 down.
        float k = std::min(r.w / src.w, r.h / src.h);
        float w = src.w * k, h = src.h * k;
        r = {r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
    }
    if (angle == 0 && !Intersects(r, fit_)) return;
    SDL_Texture* tex = u->tex;
    SDL_Rect dst = Snap(r);
    bool scaled = dst.w != src.w || dst.h != src.h;
    // A sprite drawn scaled is resampled to its drawn size once it rests, and the copy
    // mended while it changes in small parts.
    if (scaled && angle == 0 && copied && dst.w > 0 && dst.h > 0 && dst.w <= kMaxBaked &&
        dst.h <= kMaxBaked)
        if (SDL_Texture* copy = ScaledCopy(*u, *s.texture, src, dst.w, dst.h)) {
            // The copy already has the drawn size, so its whole area becomes the source and the
            // plain blit at the end applies.
            tex = copy;
            src = {0, 0, dst.w, dst.h};
            scaled = false;
        }
    // A small sprite turned: a plain blit of its copy at that angle (to the nearest step).
    if (angle != 0 && dst.w > 0 && dst.h > 0 && int64_t(dst.w) * dst.h <= kMaxTurnedArea) {
        // Turns the angle into the nearest of kTurnSteps steps. The remainder keeps its sign in
        // C++, so -90 degrees first gives minus a quarter of the steps, and the next line makes
        // that three quarters.
        int step = int(std::lround(angle / 360.0f * kTurnSteps)) % kTurnSteps;
        if (step < 0) step += kTurnSteps;
        // Less than half a step from upright: drawn as not turned at all, which allows the plain
        // blit below. If TurnedCopy has nothing to give, the sprite is turned by SDL at its true
        // angle instead.
        if (step == 0) {
            angle = 0;
        } else if (Turned* tc = TurnedCopy(*u, tex, src, dst.w, dst.h, step)) {
            SetMod(tc->tex, c);
            SDL_SetTextureBlendMode(tc->tex, SDL_BLENDMODE_BLEND);
            // The copy is a square with its own side length, so it is placed by its centre, on the
            // centre of the sprite's rectangle.
            SDL_Rect at{int(std::lround(r.x + r.w / 2 - tc->side / 2.0f)),
                        int(std::lround(r.y + r.h / 2 - tc->side / 2.0f)), tc->side, tc->side};
            SDL_RenderCopy(r_, tc->tex, nullptr, &at);
            return;
        }
    }
    // Tested again because an angle rounded to zero just above passed the first check unseen.
    if (angle == 0 && !Intersects(r, fit_)) return;
    SetMod(tex, c);
    SDL_SetTextureBlendMode(tex,
                            u->opaque && c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    // At its own size the sprite goes to whole pixels. Scaled or turned it uses the unrounded
    // rectangle, so it can move by fractions of a pixel.
    if (angle == 0 && !scaled)
        SDL_RenderCopy(r_, tex, &src, &dst);
    else
        SDL_RenderCopyExF(r_, tex, &src, &r, angle, nullptr, SDL_FLIP_NONE);
}

// -------------------------------------------------------------- brush stamp

void Renderer::DrawCursor(const BrushCursor& b) {
    // Never below 4 pixels, so a small brush can still be seen. The ring is baked once per whole
    // pixel radius, and the 4 added to the size below leave 2 free pixels on each side for soft
    // edges.
    int rad = std::max(4, int(std::lround(b.radius * fit_.scale)));
    Cached* ring = Baked("brush:" + std::to_string(rad), [rad] {
        int size = 2 * rad + 4;
        Texture t(size, size);
        shapes::Painter p(t);
        float c = size / 2.0f;
        // Half the ring's thickness, growing with the brush: radius 50 gives 3, and up to radius
        // 25 it stays at 1.5.
        float line = std::max(1.5f, rad * 0.06f);
        p.Circle(c, c, float(rad), {255, 255, 255, 46});
        p.FillAll(
            [=](float x, float y) {
                // The absolute distance makes a band around the circle of radius rad - line. For
                // radius 50 the dark band runs from 44 to 50, so it ends at the brush's true edge.
                // The narrower light band painted next lies on its middle, which keeps the ring
                // visible on both dark and light pictures.
                return std::fabs(shapes::SdCircle(x, y, c, c, rad - line)) - line;
            },
            [](float, float) {
                return Color{40, 30, 70, 150};
            });
        p.FillAll(
            [=](float x, float y) {
                return std::fabs(shapes::SdCircle(x, y, c, c, rad - line)) - line * 0.45f;
            },
            [](float, float) {
                return Color{255, 255, 255, 210};
            });
        return t;
    });
    if (!ring) return;
    Vec2 p = fit_.ToPixels(b.position);
    // Left unrounded, so the ring follows the pointer by fractions of a pixel; CursorBounds rounds
    // outwards to allow for it.
    SDL_FRect dst{p.x - ring->w / 2.0f, p.y - ring->h / 2.0f, float(ring->w), float(ring->h)};
    SetMod(ring->tex, {255, 255, 255, 255});
    SDL_RenderCopyF(r_, ring->tex, nullptr, &dst);
}

}  // namespace zs
