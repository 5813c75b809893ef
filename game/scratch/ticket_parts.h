#pragma once
// Pieces every scratch ticket uses the same way, the paid ones and the special
// one alike: the menu panel a ticket hides, the parts of a box, the scratch
// reminder's timing and the finish check on the erase progress.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/object/world.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"

namespace zestory {

// The menu's top-level panel (hidden while a ticket is up); nullptr without a menu.
zs::Object* MenuTopLevelPanel();

// The label on a box's first child: the box's amount text.
zs::Label* BoxAmountLabel(zs::Object* box);
// The label on child `child` of `o`; nullptr when either is missing.
zs::Label* ChildLabel(zs::Object* o, size_t child);
// The second child of a box's parent: the box's match marker.
zs::Object* BoxMatchMarker(zs::Object* box);

// Finds the first amount that stands in three or more of the nine cells and shows
// the match markers of its first three cells; false when none stands three times.
bool ShowThreeOfAKind(const std::array<int32_t, 9>& cells,
                      const std::function<zs::Object*(int)>& marker);

// The overlay image object of a card manager's scratch surface.
zs::Object* CardOverlay(zs::ScratchCardManager* m);

// The scratch reminder shows only while a play is open and nobody is scratching.
bool ReminderMayShow(zs::ScratchCardManager* m, bool isScratchAllowed);
// Shows or hides `owner`'s scratch reminder `image`; `shown` follows it.
void SetReminderShown(const zs::Component& owner, zs::Handle image, bool show, bool& shown);

// Calls `fn` after `seconds` while `owner`'s object is alive; the id goes to `ids`.
void ScheduleGuarded(zs::Component& owner, double seconds, std::function<void()> fn,
                     std::vector<uint64_t>& ids);
// Cancels every call in `ids` and forgets them.
void CancelAll(zs::Component& owner, std::vector<uint64_t>& ids);

// Whether a finger lifted now leaves the card unfinished: not yet marked finished and
// below `threshold` per cent erased (the scratch reminder is then due).
bool LeftUnfinished(zs::EraseProgress* ep, int threshold, bool isScratchingCompleted);

// Marks the play finished (once, with a log line) when `progress` reaches `threshold`.
void NoteEraseProgress(float progress, int threshold, bool& isScratchingCompleted);

}  // namespace zestory
