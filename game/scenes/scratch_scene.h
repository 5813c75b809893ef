#pragma once
// The "Scratch" scene: the scratch lobby with its twelve ticket buttons, prize
// tables, panels and popup, the ticket panel with the twelve ticket screens, the
// free-ticket timer, and the persistent singletons when they are missing.
//
// Objects are named after the fields that hold them (ScratchTicketPanel,
// CardManager, ResultBox, ...). The builders place and size everything on the
// 1080 x 1920 design canvas and give each element its look (theme.h) as they make it.
//
// The pieces a ticket screen of any class needs are built by the functions
// below, so other ticket types' builders follow the same structure.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object/world.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"
#include "scenes/art.h"

namespace zestory {

class MyScratcher;
class PaidTicket;
class SingleLineSymbolsScratch;
class TicketDaily;

// The "Scratch" scene's builder (registered by scenes/scene_registry).
void BuildScratchScene(zs::World& world);
// Creates GameManager, DatabaseManager, AdsScript and the shell's persistent objects
// (menu canvas, connectivity watcher, services) where none is live.
void EnsurePersistentObjects(zs::World& world);

// What every ticket screen of the scene shares.
struct TicketSceneContext {
    zs::Ref<MyScratcher> lobby;
    zs::Ref<TicketDaily> daily;
    zs::Ref<zs::SoundSource> closeSound;  // outside the ticket screens, so it outlives a close
    zs::TexturePtr brush;
    std::vector<zs::Sprite> symbols;  // four: the winning symbol first
    int position = 1;                 // catalogue position (its face and colours); 0: special
    const TicketTheme& Theme() const;
};

// A card manager with its overlay image object ("ScratchSurface", carrying the card
// and the reporter) as its last child, so the overlay lies over what is added before.
// `onDown`/`onUp` are the ticket's press and release handlers; they are wired to the
// card and to a press area on the manager (which takes presses once the overlay is gone).
zs::ScratchCardManager* BuildCardManager(zs::World& world, zs::Object* parent,
                                         const std::string& name, zs::Vec2 position, zs::Vec2 size,
                                         const TicketTheme& theme, std::function<void()> onDown,
                                         std::function<void()> onUp);
// A ticket screen (hidden) with the face of `ctx.position`.
zs::Object* TicketScreen(zs::World& world, zs::Object* parent, const std::string& name,
                         const TicketSceneContext& ctx);
// Moves the card manager's overlay object to the end of its children (call after adding
// what it covers).
void RaiseOverlay(zs::ScratchCardManager* manager);

// The shared parts of a ticket screen (title, rules line, reminder, result box, winner image,
// out-of-tickets dialogue, tickets-left banner, back and prize buttons, sounds),
// created under `screen` and assigned to `ticket`'s fields.
// `rules` is the card's one line saying how it is won.
void BuildTicketCommon(zs::World& world, zs::Object* screen, PaidTicket* ticket,
                       const TicketSceneContext& ctx, const std::string& rules);
// The rules line under a ticket's card.
void RulesLine(zs::World& world, zs::Object* screen, const TicketTheme& theme,
               const std::string& rules);
// The parts a ticket shows its play and result with, each hidden until used: the pulsing
// "WINNER!" banner ("WinnerImageObj") at height `y`, the "KEEP SCRATCHING!" reminder
// ("ScratchReminderImage") and the result box ("ResultBox", its "ResultText" empty) at
// height `y`.
zs::Object* WinnerBanner(zs::World& world, zs::Object* screen, float y);
zs::Object* ScratchReminder(zs::World& world, zs::Object* screen, const TicketTheme& theme);
zs::Object* ResultPanel(zs::World& world, zs::Object* screen, float y);
// The scratching loop ("ScratchSound"): always playing, only turned up while a finger is down.
zs::SoundSource* ScratchLoop(zs::World& world, zs::Object* parent);

// One single-line ticket screen (catalogue position = its index among its siblings + 1).
SingleLineSymbolsScratch* BuildSingleLineTicket(zs::World& world, zs::Object* parent,
                                                const std::string& name,
                                                const TicketSceneContext& ctx);

// A ticket class the scene can build. A new class is its component (scratch/), its
// builder (tickets_extra) and one row of the table in scratch_scene.cpp, which also
// says on which catalogue positions it stands.
struct TicketKind {
    std::string_view className;  // the component's class name (the special-ticket popup's)
    PaidTicket* (*build)(zs::World& world, zs::Object* parent, const std::string& name,
                         const TicketSceneContext& ctx);
};
// One catalogue position's ticket: its class, and its `specialAmount` (the amount shown
// with "$": the top row's amount when that row is a dollar prize, else 1).
struct TicketAtPosition {
    const TicketKind* kind;
    bool dollarTopPrize;  // the table's top row pays dollars
    int32_t specialAmount;
};
// Catalogue positions 1..12 (clamped).
TicketAtPosition TicketAt(int position);

// Plain symbols for tests that build ticket screens without the game's art.
std::vector<zs::Sprite> PlaceholderSymbols();

}  // namespace zestory
