/*
 * Turns the strokes on one scratch area into a completed flag and reports to the ticket component
 * on the parent object. Erase progress can set the flag in the middle of a stroke, but the ticket
 * is asked to check its results from the release handler. SetScratchState opens or closes the
 * area, and ResetMe returns it to covered and closed.
 */
#include "scratch/my_scratch_system.h"

#include "platform/object/log.h"
#include "text/rounded_percentage.h"

namespace zestory {

ScratchDriverParent* MyScratchSystem::Parent() const {
    // Only the two ticket classes that carry drivers are told anything.
    if (MyParentClassName != "DoubleLineScratch" && MyParentClassName != "FbTicket") return nullptr;
    zs::Object* parent = GetObject().Parent();
    if (!parent) return nullptr;
    // A component that is not a ScratchDriverParent casts to nullptr, and callers then skip the
    // report.
    return dynamic_cast<ScratchDriverParent*>(parent->GetComponentByName(MyParentClassName));
}

zs::Object* MyScratchSystem::Overlay() const {
    zs::ScratchCardManager* m = CardManager.Get();
    return m ? m->ScratchSurfaceObject() : nullptr;
}

void MyScratchSystem::SetScratchState(bool val) {
    isScratchAllowed = val;
    // The brush and both subscriptions are set whatever val is; false only makes the click
    // handlers ignore strokes.
    if (zs::ScratchCardManager* m = CardManager.Get()) m->SetEraseTexture(Brush);
    if (zs::EraseProgress* ep = EraseProgress.Get()) {
        ep->SubscribeProgress(this, [this](float p) { OnEraseProgress(p); });
        ep->SubscribeCompleted(this, [this](float p) { OnCompleteProgress(p); });
    }
}

void MyScratchSystem::OnClickDownMe() {
    if (!isScratchAllowed || isScratchCompleted) return;
    upCheck = false;
    if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(1);
    if (ScratchDriverParent* p = Parent()) p->InvokeScratchReminder(false);
}

void MyScratchSystem::OnClickUpMe() {
    if (!isScratchAllowed) return;
    upCheck = true;
    if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(0);
    if (isScratchCompleted) {
        // An overlay still showing means the completion has not been reported yet: OnEraseProgress
        // sets the flag but leaves the overlay up. The first release hides it and reports, and
        // later ones find it hidden.
        if (zs::Object* overlay = Overlay(); overlay && overlay->ActiveSelf()) {
            overlay->Hide();
            CheckResults();
        }
        return;
    }
    zs::EraseProgress* ep = EraseProgress.Get();
    float progress = ep ? ep->CurrentProgress() : 0;
    // At 69 the area stays open and the ticket is asked to schedule its reminder; 70 completes it.
    if (RoundedPercentage(progress) < kFinishThreshold) {
        if (ScratchDriverParent* p = Parent()) p->InvokeScratchReminder(true);
        return;
    }
    isScratchCompleted = true;
    CheckResults();
}

void MyScratchSystem::CheckResults() {
    zs::EraseProgress* ep = EraseProgress.Get();
    float progress = ep ? ep->CurrentProgress() : 0;
    if (RoundedPercentage(progress) < kFinishThreshold) return;
    isScratchCompleted = true;
    if (zs::Object* overlay = Overlay()) overlay->Hide();
    if (ScratchDriverParent* p = Parent()) p->CheckResults();
}

void MyScratchSystem::OnEraseProgress(float progress) {
    if (isScratchCompleted) return;
    if (RoundedPercentage(progress) >= kFinishThreshold) {
        zs::Log::Info("DONE SCRATCHING");
        isScratchCompleted = true;
    }
}

void MyScratchSystem::OnCompleteProgress(float) {
    // upCheck is false from press to release, so completion during a stroke is left to the release
    // handler.
    if (!upCheck) return;
    isScratchCompleted = true;
    if (zs::Object* overlay = Overlay()) overlay->Hide();
}

void MyScratchSystem::ResetMe() {
    // Covers the area again and clears its progress; strokes stay ignored until
    // SetScratchState(true).
    if (zs::Object* overlay = Overlay()) overlay->Show();
    isScratchCompleted = false;
    isScratchAllowed = false;
    if (zs::EraseProgress* ep = EraseProgress.Get()) ep->Reset();
    if (zs::ScratchCardManager* m = CardManager.Get())
        if (zs::ScratchCard* card = m->Card.Get()) card->Reset();
}

}  // namespace zestory
