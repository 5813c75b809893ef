#pragma once
// The scratch driver: one per scratch area of the tickets that have two (the
// double-line and Facebook tickets). It turns one area's strokes and erase
// progress into "this area is complete" and tells the ticket on its parent.
#include <string>

#include "platform/object/world.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"

namespace zestory {

// What a ticket with scratch drivers offers them.
class ScratchDriverParent {
  public:
    virtual ~ScratchDriverParent() = default;
    virtual void InvokeScratchReminder(bool show) = 0;
    virtual void CheckResults() = 0;
};

class MyScratchSystem : public zs::Component {
    ZS_COMPONENT(MyScratchSystem)
  public:
    static constexpr int kFinishThreshold = 70;

    zs::Ref<zs::ScratchCardManager> CardManager;
    zs::Ref<zs::EraseProgress> EraseProgress;
    zs::TexturePtr Brush;
    // The class of the ticket component on the parent object that this driver reports to.
    std::string MyParentClassName = "DoubleLineScratch";
    bool isScratchCompleted = false;
    bool isScratchAllowed = false;
    bool upCheck = false;
    zs::Ref<zs::SoundSource> ScratchSound;

    void SetScratchState(bool val);
    void OnClickDownMe();
    void OnClickUpMe();
    void CheckResults();
    void OnEraseProgress(float progress);
    void OnCompleteProgress(float progress);
    void ResetMe();

  private:
    ScratchDriverParent* Parent() const;
    zs::Object* Overlay() const;
};

}  // namespace zestory
