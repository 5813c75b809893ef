/*
 * Small helpers that keep no state of their own: the ticket passes in its objects, flags and list
 * of call ids, and the helpers change the flags and ids through references. The object lookups
 * return nullptr when a link in the chain is missing, so callers test the result before using it.
 */
#include "scratch/ticket_parts.h"

#include <algorithm>

#include "accounts/menu_canvas.h"
#include "platform/object/log.h"
#include "text/rounded_percentage.h"

namespace zestory {

zs::Object* MenuTopLevelPanel() {
    return MenuCanvas::instance ? MenuCanvas::instance->TopLevelPanel() : nullptr;
}

zs::Label* BoxAmountLabel(zs::Object* box) {
    return ChildLabel(box, 0);
}

zs::Label* ChildLabel(zs::Object* o, size_t child) {
    zs::Object* c = o ? o->Child(child) : nullptr;
    return c ? c->GetComponent<zs::Label>() : nullptr;
}

zs::Object* BoxMatchMarker(zs::Object* box) {
    zs::Object* parent = box ? box->Parent() : nullptr;
    return parent ? parent->Child(1) : nullptr;
}

bool ShowThreeOfAKind(const std::array<int32_t, 9>& cells,
                      const std::function<zs::Object*(int)>& marker) {
    for (int32_t amount : cells) {
        if (std::count(cells.begin(), cells.end(), amount) < 3) continue;
        // For cells 25, 50, 25, 75, 25 and four other amounts, the markers of cells 0, 2 and 4
        // light up. lit counts cells rather than markers found, so a missing marker does not pass
        // its turn to a fourth cell.
        for (int k = 0, lit = 0; k < 9 && lit < 3; ++k)
            if (cells[size_t(k)] == amount) {
                if (zs::Object* m = marker(k)) m->Show();
                ++lit;
            }
        return true;
    }
    return false;
}

zs::Object* CardOverlay(zs::ScratchCardManager* m) {
    return m ? m->ScratchSurfaceObject() : nullptr;
}

bool ReminderMayShow(zs::ScratchCardManager* m, bool isScratchAllowed) {
    zs::ScratchCard* card = m ? m->Card.Get() : nullptr;
    return isScratchAllowed && !(card && card->IsScratching());
}

void SetReminderShown(const zs::Component& owner, zs::Handle image, bool show, bool& shown) {
    if (zs::Object* o = owner.GetWorld().Get(image)) o->SetActive(show);
    // The flag follows the request even when the image object no longer exists.
    shown = show;
}

void ScheduleGuarded(zs::Component& owner, double seconds, std::function<void()> fn,
                     std::vector<uint64_t>& ids) {
    // The object reference is tested when the delay ends, so a callback that captures the ticket
    // does not run once its object is gone. Ids of calls that have already run stay in the list
    // until CancelAll.
    ids.push_back(
        owner.Invoke(seconds, [self = zs::ObjectRef(&owner.GetObject()), fn = std::move(fn)] {
            if (self) fn();
        }));
}

void CancelAll(zs::Component& owner, std::vector<uint64_t>& ids) {
    for (uint64_t id : ids) owner.CancelInvoke(id);
    ids.clear();
}

bool LeftUnfinished(zs::EraseProgress* ep, int threshold, bool isScratchingCompleted) {
    // Without an erase progress the card counts as untouched, at 0.
    float progress = ep ? ep->CurrentProgress() : 0;
    return !isScratchingCompleted && RoundedPercentage(progress) < threshold;
}

void NoteEraseProgress(float progress, int threshold, bool& isScratchingCompleted) {
    if (RoundedPercentage(progress) >= threshold && !isScratchingCompleted) {
        zs::Log::Info("DONE SCRATCHING");
        isScratchingCompleted = true;
    }
}

}  // namespace zestory
