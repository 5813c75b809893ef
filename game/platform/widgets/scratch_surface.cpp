#include "platform/widgets/scratch_surface.h"

#include <algorithm>
#include <cmath>

#include "platform/widgets/widgets.h"

namespace zs {

// ------------------------------------------------------------------ brush

TexturePtr MakeRoundBrush(int diameter) {
    diameter = std::max(diameter, 1);
    auto brush = std::make_shared<Texture>(diameter, diameter, Color{255, 255, 255, 0});
    brush->name = "round brush";
    float r = diameter / 2.0f;
    for (int y = 0; y < diameter; ++y)
        for (int x = 0; x < diameter; ++x) {
            float dx = x + 0.5f - r, dy = y + 0.5f - r;
            float d = std::sqrt(dx * dx + dy * dy);
            // Solid inside r - 1, fading to nothing over the last pixel.
            float a = std::clamp(r - d, 0.0f, 1.0f);
            brush->Pixel(x, y)[3] = uint8_t(std::lround(a * 255));
        }
    return brush;
}

// ------------------------------------------------------------ ScratchCard

void ScratchCard::OnCreate() {
    if (brush_.empty()) SetBrush(nullptr);
    EnsureMask();
}

void ScratchCard::OnDisable() {
    held_ = false;
    next_ = {};
}

void ScratchCard::SetBrush(TexturePtr brush) {
    if (!brush || brush->width <= 0 || brush->height <= 0) brush = MakeRoundBrush(48);
    brushW_ = brush->width;
    brushH_ = brush->height;
    brush_.resize(size_t(brushW_) * brushH_);
    for (int y = 0; y < brushH_; ++y)
        for (int x = 0; x < brushW_; ++x) brush_[size_t(y) * brushW_ + x] = brush->Pixel(x, y)[3];
    // The solid radius: the largest circle about the centre that the brush erases
    // completely. Stamps placed half of it apart overlap without gaps.
    float cx = brushW_ / 2.0f, cy = brushH_ / 2.0f;
    float r = std::min(cx, cy);
    for (int y = 0; y < brushH_; ++y)
        for (int x = 0; x < brushW_; ++x)
            if (brush_[size_t(y) * brushW_ + x] < 128) {
                float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                r = std::min(r, std::sqrt(dx * dx + dy * dy));
            }
    solidRadius_ = std::max(r, 1.0f);
}

void ScratchCard::EnsureMask() {
    int w = std::max(1, int(std::lround(GetObject().size.x * cellsPerUnit)));
    int h = std::max(1, int(std::lround(GetObject().size.y * cellsPerUnit)));
    if (!overlay_ || overlay_->width != w || overlay_->height != h) {
        overlay_ = std::make_shared<Texture>(w, h);
        overlay_->name = GetObject().Name() + " overlay";
        maskW_ = w;
        maskH_ = h;
        Refill();
    }
    if (auto* img = GetObject().GetComponent<Image>()) img->sprite.texture = overlay_;
}

void ScratchCard::Refill() {
    Texture& t = *overlay_;
    if (overlayArt) overlayArt->EnsurePainted();  // art painted when first needed
    for (int y = 0; y < maskH_; ++y)
        for (int x = 0; x < maskW_; ++x) {
            uint8_t* px = t.Pixel(x, y);
            if (overlayArt && overlayArt->width > 0 && overlayArt->height > 0) {
                const uint8_t* src = overlayArt->Pixel(x * overlayArt->width / maskW_,
                                                       y * overlayArt->height / maskH_);
                std::copy(src, src + 4, px);
            } else {
                px[0] = overlayColor.r;
                px[1] = overlayColor.g;
                px[2] = overlayColor.b;
                px[3] = overlayColor.a;
            }
        }
    t.MarkAllDirty();
    // Art may carry transparent corners: they count as erased from the start.
    erased_ = RescanErasedCells();
}

void ScratchCard::Reset() {
    held_ = false;
    next_ = {};
    if (!overlay_) {
        EnsureMask();  // never created yet: build it whole
        return;
    }
    EnsureMask();
    Refill();
}

int64_t ScratchCard::RescanErasedCells() const {
    if (!overlay_) return 0;
    int64_t n = 0;
    const auto& px = overlay_->rgba;
    for (size_t i = 3; i < px.size(); i += 4) n += px[i] == 0;
    return n;
}

Vec2 ScratchCard::ToCell(Vec2 p) const {
    Rect r = GetObject().WorldRect();
    float u = r.size.x != 0 ? (p.x - r.Left()) / r.size.x : 0;
    float v = r.size.y != 0 ? (p.y - r.Top()) / r.size.y : 0;
    return {u * maskW_, v * maskH_};
}

void ScratchCard::StampCell(float cx, float cy) {
    if (!overlay_ || brush_.empty()) return;
    int ox = int(std::lround(cx - brushW_ / 2.0f));
    int oy = int(std::lround(cy - brushH_ / 2.0f));
    int x0 = std::max(ox, 0), y0 = std::max(oy, 0);
    int x1 = std::min(ox + brushW_, maskW_), y1 = std::min(oy + brushH_, maskH_);
    if (x0 >= x1 || y0 >= y1) return;
    Texture& t = *overlay_;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* brow = &brush_[size_t(y - oy) * brushW_];
        uint8_t* row = t.Pixel(0, y);
        for (int x = x0; x < x1; ++x) {
            uint8_t b = brow[x - ox];
            if (b == 0) continue;
            uint8_t& a = row[size_t(x) * 4 + 3];
            if (a == 0) continue;
            if (b >= 128) {
                a = 0;
                ++erased_;
            } else {
                a = std::min<uint8_t>(a, uint8_t(255 - b));  // a soft rim, never 0
            }
        }
    }
    t.MarkDirtyRect(x0, y0, x1, y1);
}

void ScratchCard::StampAt(Vec2 p) {
    Vec2 c = ToCell(p);
    StampCell(c.x, c.y);
}

void ScratchCard::EraseSegment(Vec2 from, Vec2 to) {
    Vec2 a = ToCell(from), b = ToCell(to);
    float len = (b - a).Length();
    if (len <= 0) return;
    float spacing = std::max(solidRadius_ / 2, 0.5f);
    int steps = int(std::ceil(len / spacing));
    // `from` was stamped by the previous event: start one step along.
    for (int i = 1; i <= steps; ++i) {
        Vec2 c = a + (b - a) * (float(i) / float(steps));
        StampCell(c.x, c.y);
    }
}

void ScratchCard::OnPointerDown(Vec2 p) {
    EnsureMask();
    held_ = true;
    next_ = {};
    last_ = p;
    StampAt(p);
    if (onPress) onPress();
}

ScratchCard* ScratchCard::OtherCardAt(Vec2 p) {
    Object* screen = &GetObject();
    while (screen && !screen->GetComponent<ScratchStrokeEntry>()) screen = screen->Parent();
    if (!screen) return nullptr;
    Object* top = GetWorld().HitTest(p);
    ScratchCard* c = top ? top->GetComponent<ScratchCard>() : nullptr;
    if (!c || c == this) return nullptr;
    for (Object* o = &c->GetObject(); o; o = o->Parent())
        if (o == screen) return c;
    return nullptr;
}

void ScratchCard::HandOver(ScratchCard& other, Vec2 p) {
    // Where the finger crossed into the other card between the two samples.
    Rect r = other.GetObject().WorldRect();
    Vec2 out = last_, in = p;
    for (int k = 0; k < 12; ++k) {
        Vec2 mid{(out.x + in.x) / 2, (out.y + in.y) / 2};
        (r.Contains(mid) ? in : out) = mid;
    }
    // A press this card took goes on to the other first (this one may be hidden when its
    // stroke ends, which would drop the press); one an entry took stays with it and
    // reaches the other through `next_`.
    if (GetWorld().PressedObject() == GetObject().GetHandle())
        GetWorld().HandPressTo(other.GetObject().GetHandle());
    OnPointerUp(out, false);
    next_ = Ref<ScratchCard>(&other);
    other.OnPointerDown(in);
    if (ScratchCard* still = next_.Get()) still->OnPointerDrag(p);
}

void ScratchCard::OnPointerDrag(Vec2 p) {
    if (ScratchCard* n = next_.Get()) return n->OnPointerDrag(p);
    if (!held_) return;
    if (!GetObject().WorldRect().Contains(p)) {
        // Sampled along the way, so a fast finger does not jump over the card it meets.
        float length = std::hypot(p.x - last_.x, p.y - last_.y);
        int steps = std::max(1, int(std::ceil(length / 4)));
        for (int i = 1; i <= steps; ++i) {
            float t = float(i) / float(steps);
            Vec2 q{last_.x + (p.x - last_.x) * t, last_.y + (p.y - last_.y) * t};
            if (ScratchCard* other = OtherCardAt(q)) return HandOver(*other, p);
        }
    }
    EraseSegment(last_, p);
    last_ = p;
}

void ScratchCard::OnPointerUp(Vec2 p, bool inside) {
    if (ScratchCard* n = next_.Get()) {
        next_ = {};
        n->OnPointerUp(p, inside && n->GetObject().WorldRect().Contains(p));
        return;
    }
    if (!held_) return;  // the stroke was dropped by a reset
    EraseSegment(last_, p);
    held_ = false;
    // The last frame of a stroke is measured now, before anyone asks for the
    // progress in this frame's updates.
    if (EraseProgress* ep = progress.Get()) ep->Measure(true);
    if (onRelease) onRelease();
}

// ---------------------------------------------------------- ScratchStrokeEntry

void ScratchStrokeEntry::OnPointerDown(Vec2 p) {
    down_ = true;
    last_ = p;
    card_ = {};
}

void ScratchStrokeEntry::OnPointerDrag(Vec2 p) {
    if (!down_) return;
    if (ScratchCard* c = card_.Get()) {
        c->OnPointerDrag(p);
        return;
    }
    // The first point of the segment since the last one that lies on one of this
    // object's cards, topmost there (a fast finger may cross a card between two moves).
    auto cardAt = [&](Vec2 q) -> ScratchCard* {
        Object* top = GetWorld().HitTest(q);
        ScratchCard* c = top ? top->GetComponent<ScratchCard>() : nullptr;
        for (Object* o = c ? &c->GetObject() : nullptr; o; o = o->Parent())
            if (o == &GetObject()) return c;
        return nullptr;
    };
    Vec2 from = last_;
    last_ = p;
    float length = std::hypot(p.x - from.x, p.y - from.y);
    int steps = std::max(1, int(std::ceil(length / 4)));
    Vec2 out = from;
    for (int i = 1; i <= steps; ++i) {
        float t = float(i) / float(steps);
        Vec2 q{from.x + (p.x - from.x) * t, from.y + (p.y - from.y) * t};
        ScratchCard* c = cardAt(q);
        if (!c) {
            out = q;
            continue;
        }
        // Where the finger crossed the card's edge between the two samples.
        Rect r = c->GetObject().WorldRect();
        Vec2 in = q;
        for (int k = 0; k < 12; ++k) {
            Vec2 mid{(out.x + in.x) / 2, (out.y + in.y) / 2};
            (r.Contains(mid) ? in : out) = mid;
        }
        card_ = c;
        c->OnPointerDown(in);
        if (ScratchCard* still = card_.Get()) still->OnPointerDrag(p);
        return;
    }
}

void ScratchStrokeEntry::OnPointerUp(Vec2 p, bool) {
    down_ = false;
    ScratchCard* c = card_.Get();
    card_ = {};
    if (c) c->OnPointerUp(p, c->GetObject().WorldRect().Contains(p));
}

void ScratchStrokeEntry::OnDisable() {
    down_ = false;
    card_ = {};
}

// ---------------------------------------------------------- EraseProgress

void EraseProgress::Add(std::vector<Entry>& list, const Component* who, Listener fn) {
    Handle owner = who ? who->GetHandle() : Handle{};
    for (auto& e : list)
        if (e.who == who && e.owner == owner) {
            e.fn = std::move(fn);
            return;
        }
    list.push_back({who, owner, std::move(fn)});
}

void EraseProgress::SubscribeProgress(const Component* who, Listener fn) {
    Add(onProgress_, who, std::move(fn));
}

void EraseProgress::SubscribeCompleted(const Component* who, Listener fn) {
    Add(onCompleted_, who, std::move(fn));
}

void EraseProgress::Unsubscribe(const Component* who) {
    auto drop = [who](std::vector<Entry>& list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [who](const Entry& e) { return e.who == who; }),
                   list.end());
    };
    drop(onProgress_);
    drop(onCompleted_);
}

void EraseProgress::Notify(std::vector<Entry>& list, float value) {
    // A listener may subscribe or unsubscribe: walk a copy, skip the departed.
    auto copy = list;
    World& w = GetWorld();  // the listeners' handles are of this World, current or not
    for (auto& e : copy) {
        if (e.owner && !w.Get(e.owner)) continue;
        e.fn(value);
    }
}

void EraseProgress::Reset() {
    progress_ = 0;
    completed_ = false;
    measuredFrame_ = -1;
}

void EraseProgress::Measure(bool endOfStroke) {
    if (completed_) return;
    int64_t frame = GetWorld().GetTime().frameCount;
    if (measuredFrame_ == frame) return;
    ScratchCard* c = card.Get();
    if (!c || (!endOfStroke && !c->IsScratching())) return;
    measuredFrame_ = frame;
    int64_t total = c->TotalCells(), erased = c->ErasedCells();
    float share = total > 0 ? float(erased) / float(total) : 0;
    if (erased < total) share = std::min(share, std::nextafter(1.0f, 0.0f));
    progress_ = share;
    Notify(onProgress_, share);
    if (total > 0 && erased == total) {
        completed_ = true;
        Notify(onCompleted_, 1.0f);
    }
}

void EraseProgress::OnFrame() {
    Measure(false);
}

// ----------------------------------------------------- ScratchCardManager

void ScratchCardManager::SetEraseTexture(TexturePtr brush) {
    if (ScratchCard* c = Card.Get()) c->SetBrush(std::move(brush));
}

Object* ScratchCardManager::ScratchSurfaceObject() const {
    return GetWorld().Get(ScratchSurface);  // the handle is of this World, current or not
}

}  // namespace zs
