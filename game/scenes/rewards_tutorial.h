#pragma once
// The tutorial ticket's screen: a card of nine amounts under the silver, a hand that
// moves along a zig-zag path until the first touch, the result and the winner banner.
#include "platform/object/world.h"
#include "scratch/tutorial_ticket.h"

namespace zestory {

// Builds "TutorialTicketHolder" (full screen) with the ticket "TutorialTicket" inside,
// under `parent`. Returns the ticket.
TutorialTicket* BuildTutorialTicket(zs::World& w, zs::Object* parent);

}  // namespace zestory
