#pragma once
// The "Scratch" scene in a world with virtual time, preferences in a temp file, a
// pinned device clock and a seeded random stream; helpers press buttons and
// scratch through the real pointer path (zs::Input).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../common/clean_state.h"
#include "../common/screen_rig.h"
#include "accounts/menu_canvas.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/object/time.h"
#include "platform/object/world.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "platform/widgets/scratch_surface.h"
#include "rewards/ads_script.h"
#include "rewards/ticket_daily.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"
#include "scratch/my_scratcher.h"
#include "scratch/single_line_symbols_scratch.h"

namespace scratch_test {

using test_common::kFrame;

class SceneRig : public ::testing::Test, public test_common::ScreenRig {
  protected:
    void SetUp() override { dir_ = test_common::BeginCleanState("zestory-scratch-", 4321); }
    void TearDown() override {
        world_.reset();
        test_common::EndCleanState(dir_);
    }

    // Creates the singletons, lets `prepare` set the player state, then loads the scene.
    template <class F>
    void Load(F prepare) {
        world_ = std::make_unique<zs::World>();
        zestory::EnsurePersistentObjects(w());
        gm = zestory::GameManager::instance;
        gm->userName = "player-1";
        prepare(*gm);
        zestory::RegisterGameScenes(w());
        w().RegisterScene("Login", [this](zs::World&) { ++loginLoads; });
        w().LoadSceneNow("Scratch");
        lobby = w().FindComponent<zestory::MyScratcher>();
        Step();
    }
    void Load(int tickets = 10) {
        Load([tickets](zestory::GameManager& g) { g.tickets = tickets; });
    }

    zs::World& w() const override { return *world_; }
    zs::Object* Button(int index) { return Obj(lobby->SelectionTickets[size_t(index - 1)]); }
    zs::Object* Screen(int index) {
        return Obj(lobby->ScratchTicketsParentObj)->Child(size_t(index - 1));
    }
    zs::Object* PrizeTable(int index) {
        return Obj(lobby->PrizeTableParentObj)->Child(size_t(index - 1));
    }
    zestory::SingleLineSymbolsScratch* Ticket(int index) {
        return Screen(index)->GetComponent<zestory::SingleLineSymbolsScratch>();
    }
    // The ticket on screen `index`, whatever its class.
    zestory::PaidTicket* Paid(int index) {
        for (const auto& c : Screen(index)->Components())
            if (auto* t = dynamic_cast<zestory::PaidTicket*>(c.get())) return t;
        return nullptr;
    }
    // Opens ticket `index` with its button (buying a locked premium one through its
    // question) and closes the prize table if it came up.
    zestory::SingleLineSymbolsScratch* Open(int index) {
        Tap(Button(index));
        if (Shown(lobby->UnlockConfirmDialogue))
            Tap(Obj(lobby->UnlockConfirmDialogue)->FindChild("UnlockButton"));
        if (Shown(PrizeTable(index))) Tap(PrizeTable(index)->FindChild("CloseButton"));
        return Ticket(index);
    }
    std::string ResultText(zestory::PaidTicket* t) {
        return Obj(t->ResultBox)->Child(0)->GetComponent<zs::Label>()->text;
    }

    // Makes the ticket's card a 50 x 20 mask (1000 cells) erased one cell per stamp,
    // so a stroke can stop at an exact share.
    void UseCountingCard(zestory::SingleLineSymbolsScratch* t) {
        auto pixel = std::make_shared<zs::Texture>(1, 1, zs::Color{255, 255, 255, 255});
        t->Brush = pixel;
        zs::ScratchCard* card = t->CardManager->Card.Get();
        card->SetBrush(pixel);
        card->GetObject().size = {900, 360};
        card->cellsPerUnit = 1.0f / 18;
        card->Reset();
        ASSERT_EQ(card->TotalCells(), 1000);
    }
    // One stroke through the pointer that leaves exactly `cells` cells erased.
    void StrokeErasing(zestory::PaidTicket* t, int64_t cells) {
        zs::ScratchCard* card = t->CardManager->Card.Get();
        zs::Vec2 p = card->GetObject().WorldRect().center;
        w().GetInput().QueuePointerDown(p);
        Step();
        for (int y = 0; y < card->MaskHeight() && card->ErasedCells() < cells; ++y)
            for (int x = 0; x < card->MaskWidth() && card->ErasedCells() < cells; ++x)
                card->StampCell(x + 0.5f, y + 0.5f);
        ASSERT_EQ(card->ErasedCells(), cells);
        w().GetInput().QueuePointerUp(p);
        Step();
    }
    // Scratches the whole card in zig-zag strokes and lifts the finger.
    void ScratchAll(zestory::PaidTicket* t) {
        zs::Rect r = t->CardManager->ScratchSurfaceObject()->WorldRect();
        w().GetInput().QueuePointerDown({r.Left() + 5, r.Top() + 5});
        Step();
        for (float y = r.Top() + 5; y < r.Bottom(); y += 20) {
            w().GetInput().QueuePointerMove({r.Right() - 5, y});
            Step();
            w().GetInput().QueuePointerMove({r.Left() + 5, y + 10});
            Step();
        }
        w().GetInput().QueuePointerUp({r.Left() + 5, r.Bottom() - 5});
        Step();
    }

    std::unique_ptr<zs::World> world_;
    zestory::GameManager* gm = nullptr;
    zestory::MyScratcher* lobby = nullptr;
    int loginLoads = 0;
    std::filesystem::path dir_;
};

}  // namespace scratch_test
