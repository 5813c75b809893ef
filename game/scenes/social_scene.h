#pragma once
// The screens of the two tickets a visit to the game's pages unlocks, in the game's
// art: the Facebook ticket (three dealer balls over seven numbers with their prizes,
// under two silvers) and the Instagram ticket (nine prizes under one silver), each on
// a face of its own, with the winner banner, the reminder and the result.
#include "platform/object/world.h"
#include "scenes/art.h"
#include "scratch/social_tickets.h"

namespace zestory {

struct SocialTicketScreens {
    zs::Object* container = nullptr;  // "SocialTickets": a dim over the screen, hidden
    FbTicket* fb = nullptr;           // on "FbTicketObj", hidden
    IgTicket* ig = nullptr;           // on "IgTicketObj", hidden
};

// Builds the container with both tickets as its direct children under `parent`
// (the lobby shows the container and one ticket when a visit ends).
SocialTicketScreens BuildSocialTickets(zs::World& world, zs::Object* parent);

// Keeps the page buttons under `caption` tidy (a component on `row`): a button whose
// ticket was had is hidden by the lobby, so the other moves to the middle, and the
// caption goes with the last one.
void ArrangeSocialButtons(zs::Object* row, zs::Object* caption, zs::Object* fbButton,
                          zs::Object* igButton);

// The two tickets' colours.
const TicketTheme& FacebookTicketTheme();
const TicketTheme& InstagramTicketTheme();

}  // namespace zestory
