#pragma once
// Screens of the double-line ticket, the two match tickets and the special
// ticket: their objects, looks and wiring, built under a given parent in the
// manner of scratch_scene.h (objects named after the fields that hold them).
//
// A paid ticket screen takes its catalogue entry from its index among its
// siblings, so build it into the ticket container at the position it is meant to
// have. Every screen is created hidden; the lobby shows it.
#include <string>

#include "platform/object/world.h"
#include "scenes/scratch_scene.h"

namespace zestory {

class DoubleLineScratch;
class Ticket02;
class Ticket03;
class SpecialTicket;

// Two scratch areas: "UpperScratchSystemObj" over the three dealer numbers and
// "LowerScratchSystemObj" over the seven player numbers with their prizes. Each is
// a driver object (a direct child of the screen) holding its card manager.
DoubleLineScratch* BuildDoubleLineTicket(zs::World& world, zs::Object* parent,
                                         const std::string& name, const TicketSceneContext& ctx);

// Nine amount boxes under one overlay.
Ticket02* BuildTicket02(zs::World& world, zs::Object* parent, const std::string& name,
                        const TicketSceneContext& ctx);

// Five rows of two symbols and a prize under one overlay; symbols from ctx.symbols.
Ticket03* BuildTicket03(zs::World& world, zs::Object* parent, const std::string& name,
                        const TicketSceneContext& ctx);

// The free special ticket: nine amount boxes under one overlay, result panel,
// reminder and sounds. The caller hands its object to the lobby's SpecialTicket.
SpecialTicket* BuildSpecialTicket(zs::World& world, zs::Object* parent, const std::string& name,
                                  const TicketSceneContext& ctx);

}  // namespace zestory
