#pragma once
// The scratch surface: an overlay that the finger erases, and the measurement of
// how much of it is gone.
//
//   ScratchCardManager  one per scratch area: its object is the card; holds the
//                       overlay image object, the card and the reporter.
//   ScratchCard         on the overlay image object. Takes the pointer, stamps the
//                       brush along the finger's path into the overlay texture.
//   EraseProgress       reports the erased share once per frame while the card is
//                       being scratched, and completion when nothing is left.
//
// The mask is the overlay texture's alpha: a cell counts as erased when its alpha
// is 0. Resolution: `cellsPerUnit` mask cells per design unit (0.5 by default, so
// a 900 x 600 card has a 450 x 300 mask). The brush texture is stamped one brush
// pixel per mask cell: brush alpha of 128 or more erases the cell outright,
// lower alpha only fades it (soft edges that are not counted as erased).
//
// The erased cells are counted as they change, inside each stamp's bounding box,
// so a stamp costs the brush's area, never the card's. Between two pointer
// positions stamps are placed at most half the brush's solid radius apart, so a
// fast finger leaves no gaps. Each stamp marks the rectangle it touched dirty, so the
// window uploads only what changed.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/media/texture.h"
#include "platform/object/world.h"

namespace zs {

class EraseProgress;

// ===================================================================== ScratchCard
class ScratchCard : public Component, public PointerTarget {
    ZS_COMPONENT(ScratchCard)
  public:
    float cellsPerUnit = 0.5f;  // mask cells per design unit
    TexturePtr overlayArt;      // what a whole overlay shows (none: overlayColor)
    Color overlayColor{192, 192, 196, 255};
    Ref<EraseProgress> progress;  // measured at the end of each stroke
    // Wired by the scene data to the ticket's press and release handlers.
    std::function<void()> onPress, onRelease;

    // A finger went down on the card and has not been lifted.
    bool IsScratching() const { return held_; }
    // The overlay is whole again; the stroke in progress (if any) is dropped.
    void Reset();
    // The brush stamp (its alpha erases); none gives a round brush of 48 cells.
    void SetBrush(TexturePtr brush);

    const TexturePtr& Overlay() const { return overlay_; }
    int MaskWidth() const { return maskW_; }
    int MaskHeight() const { return maskH_; }
    int64_t ErasedCells() const { return erased_; }
    int64_t TotalCells() const { return int64_t(maskW_) * maskH_; }
    // Counts erased cells by walking the whole mask (the reference for ErasedCells).
    int64_t RescanErasedCells() const;
    float BrushSolidRadius() const { return solidRadius_; }

    // Erasing in design units (what the pointer handlers call).
    void EraseSegment(Vec2 from, Vec2 to);
    void StampAt(Vec2 p);
    // One stamp centred on mask cell coordinates (fractional).
    void StampCell(float cx, float cy);

    void OnCreate() override;
    void OnDisable() override;
    void OnPointerDown(Vec2 p) override;
    void OnPointerDrag(Vec2 p) override;
    void OnPointerUp(Vec2 p, bool inside) override;

  private:
    void EnsureMask();  // (re)builds the mask when the card's size asks for other dimensions
    void Refill();
    Vec2 ToCell(Vec2 p) const;
    // Another card of the same ticket screen (under the same ScratchStrokeEntry) that is
    // topmost at `p`; none when this card lies under no such screen.
    ScratchCard* OtherCardAt(Vec2 p);
    // The finger went from this card onto `other`: this stroke ends where it left, and one
    // begins on `other` where it entered; the rest of the stroke goes there.
    void HandOver(ScratchCard& other, Vec2 p);

    TexturePtr overlay_;
    int maskW_ = 0, maskH_ = 0;
    int64_t erased_ = 0;
    std::vector<uint8_t> brush_;  // alpha per brush pixel
    int brushW_ = 0, brushH_ = 0;
    float solidRadius_ = 1;
    bool held_ = false;
    Vec2 last_;
    Ref<ScratchCard> next_;  // the card this stroke went on to
};

// ================================================================== EraseProgress
class EraseProgress : public Component {
    ZS_COMPONENT(EraseProgress)
  public:
    using Listener = std::function<void(float)>;
    Ref<ScratchCard> card;

    float CurrentProgress() const { return progress_; }
    bool IsCompleted() const { return completed_; }
    // Subscribes `who` (one subscription per component: subscribing again replaces it).
    void SubscribeProgress(const Component* who, Listener fn);
    void SubscribeCompleted(const Component* who, Listener fn);
    void Unsubscribe(const Component* who);
    // Progress 0, not completed, measured afresh from the next stroke.
    void Reset();
    // Measures and notifies, unless already done this frame, completed, or not scratching
    // (`endOfStroke`: the card's stroke ended this frame, which counts as scratching).
    void Measure(bool endOfStroke = false);

    void OnFrame() override;

  private:
    struct Entry {
        const Component* who;
        Handle owner;
        Listener fn;
    };
    static void Add(std::vector<Entry>& list, const Component* who, Listener fn);
    void Notify(std::vector<Entry>& list, float value);
    std::vector<Entry> onProgress_, onCompleted_;
    float progress_ = 0;
    bool completed_ = false;
    int64_t measuredFrame_ = -1;
};

// ============================================================= ScratchCardManager
class ScratchCardManager : public Component {
    ZS_COMPONENT(ScratchCardManager)
  public:
    Handle ScratchSurface;  // the overlay image object (carries the card)
    Ref<ScratchCard> Card;
    Ref<EraseProgress> Progress;

    void SetEraseTexture(TexturePtr brush);
    Object* ScratchSurfaceObject() const;
};

// ============================================================= ScratchStrokeEntry
// On an object around cards (a ticket's screen): a stroke that starts on it, off the
// silver, erases from the point where it enters one of its cards, as if it had been
// pressed there. Only a card that is topmost where the finger enters counts (not
// one under a dialogue). A stroke that goes from one of its cards onto another goes on
// on the other, as if lifted from the first and pressed on the second where it entered.
class ScratchStrokeEntry : public Component, public PointerTarget {
    ZS_COMPONENT(ScratchStrokeEntry)
  public:
    void OnPointerDown(Vec2 p) override;
    void OnPointerDrag(Vec2 p) override;
    void OnPointerUp(Vec2 p, bool inside) override;
    void OnDisable() override;

  private:
    Ref<ScratchCard> card_;  // the card the stroke entered
    Vec2 last_;
    bool down_ = false;
};

// A round brush of `diameter` pixels: solid inside, a soft one-pixel rim.
TexturePtr MakeRoundBrush(int diameter);

}  // namespace zs
