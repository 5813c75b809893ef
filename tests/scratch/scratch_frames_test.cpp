// Pictures of the "Scratch" scene as a player sees it, drawn by the headless
// renderer: the lobby, a ticket half scratched by real pointer strokes, and the
// ticket's result. Each test checks what matters in the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "../common/clean_state.h"
#include "../common/frames.h"
#include "../common/screen_rig.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/app/app.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/render/render_offscreen.h"
#include "platform/render/render_text.h"
#include "platform/storage/prefs.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"
#include "scratch/my_scratcher.h"
#include "scratch/paid_ticket.h"
#include "scratch/single_line_symbols_scratch.h"

namespace zestory {
namespace {

using testing::Differs;
using testing::Grid;
using zs::Object;
using zs::Vec2;

using test_common::kFrame;

// Plays the scratch scene with queued pointer events and checks the colours the offscreen canvas
// draws. SetUp prepares a clean session, fills the wallet and loads the scene; a test then opens a
// ticket, samples a grid of points, scratches or taps, and compares the same points again. Time
// moves only when a test steps or advances the world, so two samples with no step between them see
// the same game state. DesignPixel takes no world and reads the canvas as last drawn, so a draw
// such as Save has to come before it. WinningFrames reuses all this with another seed to get a
// winning play.
class ScratchFrames : public ::testing::Test, public test_common::ScreenRig {
  protected:
    void SetUp() override {
        // Seed() is called here and not in a constructor, so an override in a derived fixture is
        // the one that runs.
        dir_ = test_common::BeginCleanState("zestory-frames-", Seed());
        EnsurePersistentObjects(w_);
        // The wallet has to be filled before the scene loads, because the lobby takes its own
        // copies from the player state; a later change here would not reach them.
        GameManager::instance->tickets = 5;
        GameManager::instance->currency1 = 1200;
        RegisterGameScenes(w_);
        w_.LoadSceneNow("Scratch");
        w_.Step(kFrame);
        lobby_ = w_.FindComponent<MyScratcher>();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use lobby_ without
        // checking it again.
        ASSERT_NE(lobby_, nullptr);
    }
    // The seed of the session: which outcomes the tickets draw.
    virtual uint64_t Seed() const { return 20261223; }
    void TearDown() override { test_common::EndCleanState(dir_); }

    // Gives the rig the world to drive; the rig's helpers, such as Tap and StepUntil, then act on
    // this fixture's scene.
    zs::World& w() const override { return w_; }

    // Opens the ticket at `position` from its lobby button, closing the prize table
    // that the first opening shows.
    PaidTicket* Open(int position) {
        // Positions count from 1 and the lists from 0: position 5 taps button 4 and uses prize
        // table 4 and ticket screen 4.
        Tap(w_.Get(lobby_->SelectionTickets[size_t(position - 1)]));
        Object* table = w_.Get(lobby_->PrizeTableParentObj)->Child(size_t(position - 1));
        // The table is not up on every visit, so it is closed only when it is really showing.
        if (table->ActiveInHierarchy()) Tap(table->FindChild("CloseButton"));
        Object* screen = w_.Get(lobby_->ScratchTicketsParentObj)->Child(size_t(position - 1));
        // The concrete ticket class differs between positions, so the component is found by its
        // base class. A screen without one gives nullptr, which the callers assert against before
        // going on.
        for (const auto& c : screen->Components())
            if (auto* t = dynamic_cast<PaidTicket*>(c.get())) return t;
        return nullptr;
    }

    // Zig-zag strokes over [x0, x1] of the overlay, one pointer move per frame.
    void Scratch(Object* overlay, float x0, float x1) {
        zs::Rect r = overlay->WorldRect();
        zs::ScratchCard* card = overlay->GetComponent<zs::ScratchCard>();
        // The brush radius is in card cells; dividing by cellsPerUnit turns it into world units.
        // Rows are one radius apart, half the brush's width, so neighbouring rows overlap and
        // leave no silver between them. A radius of 40 cells at 2 cells per unit gives a step of
        // 20.
        float step = card->BrushSolidRadius() / card->cellsPerUnit;
        float y = r.Top() + step / 2;
        w_.GetInput().QueuePointerDown({x0, y});
        w_.Step(kFrame);
        bool right = true;
        // With the top at 0, the bottom at 50 and a step of 20, the rows run at y = 10, 30 and 40.
        // The last one is clamped to half a step above the bottom edge, and reaching that value is
        // what ends the loop.
        while (true) {
            w_.GetInput().QueuePointerMove({right ? x1 : x0, y});
            w_.Step(kFrame);
            // Tested after the sweep, so the last row is scratched too, and before `right` flips,
            // so the release below happens where the finger already is.
            if (y >= r.Bottom() - step / 2) break;
            y = std::min(y + step, r.Bottom() - step / 2);
            // Moves straight down at the end just reached; flipping `right` before this would draw
            // a diagonal across the card instead.
            w_.GetInput().QueuePointerMove({right ? x1 : x0, y});
            w_.Step(kFrame);
            right = !right;
        }
        w_.GetInput().QueuePointerUp({right ? x1 : x0, y});
        w_.Step(kFrame);
    }

    // The share of sample points in `area` whose colour differs from `before`.
    double ChangedShare(const std::vector<zs::Color>& before, const std::vector<Vec2>& points) {
        return testing::ChangedShare(canvas_, w_, before, points);
    }
    // Frames are drawn when a test looks at them (drawing every stepped frame would
    // only make the tests slower; the benchmark draws every frame).
    std::vector<zs::Color> Sample(const std::vector<Vec2>& points) {
        return testing::Sample(canvas_, w_, points);
    }

    void Save(const std::string& name) {
        // Draws the world as it is now, whether or not a picture is written, so DesignPixel calls
        // after a Save read this frame.
        canvas_.Draw(w_);
        testing::SaveFrameIfAsked(canvas_, name);
    }
    template <class F>
    void ForEachCard(Object* o, const F& fn) {
        // Visits the object itself and then its children, depth first. There is no check for
        // active objects, so cards on hidden children are reported as well.
        if (auto* card = o->GetComponent<zs::ScratchCard>()) fn(*card);
        for (size_t i = 0; i < o->ChildCount(); ++i) ForEachCard(o->Child(i), fn);
    }
    template <class F>
    void ForEachMarker(PaidTicket* ticket, const F& fn) {
        // Looks only at the direct children of the card manager and skips those without a marker.
        // Hidden markers are passed on too, so the callback must check whether one is showing.
        Object* m = &ticket->CardManager->GetObject();
        for (size_t i = 0; i < m->ChildCount(); ++i)
            if (Object* marker = m->Child(i)->FindChild("MatchMarker")) fn(*marker);
    }

    std::filesystem::path dir_;
    // Mutable so that the const accessor w() can hand out a world that the rig may change.
    mutable zs::World w_;
    zs::OffscreenCanvas canvas_;
    // Borrowed from the loaded scene, which lives in w_; valid only while that scene stays loaded.
    MyScratcher* lobby_ = nullptr;
};

TEST_F(ScratchFrames, LobbyShowsEveryTicketWithLocksOnThePremiumOnes) {
    Save("lobby");
    // Every button shows its ticket's art.
    zs::Color backdrop = canvas_.DesignPixel({20, 1500});
    for (int i = 1; i <= 12; ++i) {
        Object* b = w_.Get(lobby_->SelectionTickets[size_t(i - 1)]);
        EXPECT_TRUE(Differs(canvas_.DesignPixel(b->WorldRect().center), backdrop)) << i;
    }
    // Taking the locks away changes exactly the premium buttons.
    std::vector<std::vector<Vec2>> areas;
    // All twelve buttons are sampled before any lock is hidden, so each one has a picture from the
    // untouched lobby to compare with.
    std::vector<std::vector<zs::Color>> before;
    for (int i = 1; i <= 12; ++i) {
        zs::Rect r = w_.Get(lobby_->SelectionTickets[size_t(i - 1)])->WorldRect();
        areas.push_back(Grid(r.Left() + 20, r.Top() + 20, r.Right() - 20, r.Bottom() - 20, 20));
        before.push_back(Sample(areas.back()));
    }
    // The lock is the first child of a premium button.
    for (int i : {3, 6, 9, 12}) w_.Get(lobby_->SelectionTickets[size_t(i - 1)])->Child(0)->Hide();
    w_.Step(kFrame);
    for (int i = 1; i <= 12; ++i) {
        double share = ChangedShare(before[size_t(i - 1)], areas[size_t(i - 1)]);
        // Positions 3, 6, 9 and 12 are the premium ones. The others must match exactly, which
        // works because nothing else in the lobby moves during that one frame.
        if (i % 3 == 0)
            EXPECT_GT(share, 0.5) << "ticket " << i;
        else
            EXPECT_EQ(share, 0) << "ticket " << i;
    }
}

TEST_F(ScratchFrames, HalfScratchedTicketShowsTheCardOnlyWhereTheFingerWent) {
    PaidTicket* ticket = Open(1);
    ASSERT_NE(ticket, nullptr);
    ASSERT_TRUE(StepUntil([&] { return ticket->isScratchAllowed; }));
    w_.Step(kFrame);
    Object* overlay = ticket->CardManager->ScratchSurfaceObject();
    zs::Rect r = overlay->WorldRect();
    // The stroke's centre line stops 20 units short of the middle and the right grid starts 60
    // units past it. A brush radius below 80 units therefore cannot touch the right half, which is
    // why that side is checked for exactly zero change.
    float mid = r.center.x;
    auto left = Grid(r.Left() + 10, r.Top() + 10, mid - 60, r.Bottom() - 10);
    auto right = Grid(mid + 60, r.Top() + 10, r.Right() - 10, r.Bottom() - 10);
    auto leftBefore = Sample(left), rightBefore = Sample(right);
    Save("ticket_covered");

    Scratch(overlay, r.Left() + 4, mid - 20);
    w_.Step(kFrame);
    Save("ticket_half_scratched");
    // A play finishes only when the erased share rounds to 75 percent or more, so half a card must
    // leave it open.
    EXPECT_TRUE(ticket->isScratchAllowed) << "half a card does not finish the play";
    EXPECT_FALSE(Shown(ticket->ResultBox));
    EXPECT_GT(ChangedShare(leftBefore, left), 0.5) << "the card shows where it was scratched";
    EXPECT_EQ(ChangedShare(rightBefore, right), 0) << "the silver stays where it was not";

    // Three seconds after a short stroke the reminder comes up over the ticket.
    zs::Rect rem = w_.Get(ticket->ScratchReminderImage)->WorldRect();
    auto remArea = Grid(rem.Left() + 60, rem.Top() + 15, rem.Right() - 60, rem.Bottom() - 15, 10);
    // Sampled after the stroke, so the scratched silver is already in this picture and only the
    // reminder can account for the difference.
    auto remBefore = Sample(remArea);
    // Lifting the finger starts the three-second wait; 3.2 leaves a margin for the frame length.
    w_.Advance(3.2);
    ASSERT_TRUE(Shown(ticket->ScratchReminderImage));
    Save("ticket_reminder");
    EXPECT_GT(ChangedShare(remBefore, remArea), 0.8);
}

TEST_F(ScratchFrames, BrushStampFollowsTheFingerWhileItScratches) {
    canvas_.GetRenderer().brushCursor = zs::ScratchBrushCursor;
    PaidTicket* ticket = Open(1);
    ASSERT_NE(ticket, nullptr);
    ASSERT_TRUE(StepUntil([&] { return ticket->isScratchAllowed; }));
    Object* overlay = ticket->CardManager->ScratchSurfaceObject();
    zs::ScratchCard* card = overlay->GetComponent<zs::ScratchCard>();
    // The brush's radius in world units, converted as in Scratch.
    float radius = card->BrushSolidRadius() / card->cellsPerUnit;
    Vec2 p = overlay->WorldRect().center;
    // The ring lies on the brush's edge, just outside what it erased.
    std::vector<Vec2> ring;
    // Sixteen points, 22.5 degrees apart, 3 units inside the solid radius. For k = 4 the angle is
    // a quarter turn and the point lies straight below the finger, as y grows downwards.
    for (int k = 0; k < 16; ++k) {
        float a = k * 3.14159265f / 8;
        ring.push_back({p.x + std::cos(a) * (radius - 3), p.y + std::sin(a) * (radius - 3)});
    }
    w_.GetInput().QueuePointerDown(p);
    w_.Step(kFrame);
    ASSERT_TRUE(card->IsScratching());
    // The stamp is switched off for one sample while the finger stays down. No step runs in
    // between, so both pictures have the same erased silver and differ only by the stamp.
    canvas_.GetRenderer().brushCursor = nullptr;
    auto without = Sample(ring);
    canvas_.GetRenderer().brushCursor = zs::ScratchBrushCursor;
    Save("ticket_brush_stamp");
    EXPECT_GT(ChangedShare(without, ring), 0.7) << "the stamp is drawn under the finger";
    w_.GetInput().QueuePointerUp(p);
    w_.Step(kFrame);
    // Sampled with the cursor still switched on and then compared with it off: equal pictures show
    // that it draws nothing once the finger is up.
    auto lifted = Sample(ring);
    canvas_.GetRenderer().brushCursor = nullptr;
    EXPECT_EQ(ChangedShare(lifted, ring), 0) << "and goes when the finger is lifted";
}

TEST_F(ScratchFrames, FinishedTicketShowsItsResult) {
    PaidTicket* ticket = Open(1);
    ASSERT_NE(ticket, nullptr);
    ASSERT_TRUE(StepUntil([&] { return ticket->isScratchAllowed; }));
    Object* overlay = ticket->CardManager->ScratchSurfaceObject();
    zs::Rect r = overlay->WorldRect();
    // The panel is still hidden here, but its rectangle can already be read; the sample below
    // records what it will later cover.
    zs::Rect result = w_.Get(ticket->ResultBox)->WorldRect();
    auto resultArea =
        Grid(result.Left() + 30, result.Top() + 20, result.Right() - 30, result.Bottom() - 20);
    auto before = Sample(resultArea);

    Scratch(overlay, r.Left() + 4, r.Right() - 4);
    ASSERT_TRUE(StepUntil([&] { return Shown(ticket->ResultBox); }, 10));
    w_.Step(kFrame);
    Save("ticket_result");
    EXPECT_FALSE(overlay->ActiveSelf()) << "the overlay goes at the finish";
    EXPECT_GT(ChangedShare(before, resultArea), 0.8) << "the result panel is drawn";
    // Its text is drawn over it: bright pixels in the middle row of the panel.
    int bright = 0;
    // Looks for near-white points every 4 units along one row. Letters are thin and cover little
    // of the row, so a handful is enough.
    for (float x = result.Left() + 40; x < result.Right() - 40; x += 4) {
        zs::Color c = canvas_.DesignPixel({x, result.center.y});
        if (c.r > 200 && c.g > 200 && c.b > 200) ++bright;
    }
    EXPECT_GT(bright, 3);
}

TEST_F(ScratchFrames, PanelsAndDialoguesAreDrawnOverTheLobby) {
    struct Case {
        const char* frame;
        std::function<void()> open;
        // A function rather than a stored handle, since it is asked twice: before opening, for the
        // area to sample, and afterwards, for the panel that must be showing.
        std::function<zs::Handle()> panel;
    } cases[] = {
        {"dialogue_insufficient_coins", [&] { Tap(w_.Get(lobby_->SelectionTickets[2])); },
         [&] { return lobby_->InsufficientCoinsDialogue; }},
        {"dialogue_no_tickets",
         [&] {
             // Ticket 2 is not a premium one, so the lack of tickets is what stops the tap. The
             // count stays at 0 for the cases after this one, which do not buy or play anything.
             LotteryController::Instance().tickets = 0;
             Tap(w_.Get(lobby_->SelectionTickets[1]));
         },
         [&] { return lobby_->LessTicketPanel; }},
        {"prize_table",
         [&] {
             // The prize button acts on the current ticket, so that is set first; index 4 here
             // matches child 4 of the prize tables below.
             lobby_->CurrentTicket = lobby_->SelectionTickets[4];
             lobby_->OnClickPrizeButton();
         },
         [&] { return w_.Get(lobby_->PrizeTableParentObj)->Child(4)->GetHandle(); }},
        {"special_ticket_popup",
         [&] {
             lobby_->ShowSpecialTicketPopup("WATCH AN AD FOR TICKET", "SingleLineSymbolsScratch");
         },
         [&] { return w_.Get(lobby_->SpecialTicketPopup)->Child(1)->GetHandle(); }},
        {"rate_us", [&] { w_.Get(lobby_->RateUsPanel)->Show(); },
         [&] { return lobby_->RateUsPanel; }},
    };
    for (const auto& c : cases) {
        // Lets the panels hidden at the end of the previous case leave the picture before the new
        // sample is taken.
        w_.Step(kFrame);
        zs::Rect r = w_.Get(c.panel())->WorldRect();
        auto inside = Grid(r.Left() + 30, r.Top() + 30, r.Right() - 30, r.Bottom() - 30, 30);
        auto before = Sample(inside);
        c.open();
        w_.Step(kFrame);
        Object* panel = w_.Get(c.panel());
        ASSERT_TRUE(panel && panel->ActiveInHierarchy()) << c.frame;
        Save(c.frame);
        EXPECT_GT(ChangedShare(before, inside), 0.7) << c.frame;
        // Closed again for the next case (as its button's wiring would).
        for (zs::Handle h : {lobby_->InsufficientCoinsDialogue, lobby_->LessTicketPanel,
                             lobby_->RateUsPanel, lobby_->SpecialTicketPopup})
            w_.Get(h)->Hide();
        // Hiding the parent takes down whichever table was opened.
        w_.Get(lobby_->PrizeTableParentObj)->Hide();
    }
}

// Every kind of card: drawn covered, then revealed by scratching each of its areas.
TEST_F(ScratchFrames, EveryKindOfTicketIsCoveredThenRevealed) {
    struct Case {
        int position;
        const char* frame;
    } cases[] = {{2, "kind_single_line"},
                 {5, "kind_double_line"},
                 {7, "kind_matching_pair"},
                 {10, "kind_three_of_a_kind"}};
    LotteryController::Instance().tickets = 50;  // each visit plays one and charges the next
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        PaidTicket* ticket = Open(c.position);
        ASSERT_NE(ticket, nullptr);
        ASSERT_TRUE(StepUntil([&] { return ticket->isScratchAllowed; }));
        w_.Step(kFrame);
        Object* screen = &ticket->GetObject();
        // A ticket can have several scratch areas, so every card found under its screen is
        // gathered and treated alike.
        std::vector<zs::ScratchCard*> cards;
        ForEachCard(screen, [&](zs::ScratchCard& card) { cards.push_back(&card); });
        ASSERT_FALSE(cards.empty());
        Save(std::string(c.frame) + "_covered");
        std::vector<std::vector<Vec2>> areas;
        std::vector<std::vector<zs::Color>> before;
        // All areas are sampled while the ticket is still fully covered, because scratching one
        // could already change what shows elsewhere on the screen.
        for (auto* card : cards) {
            zs::Rect r = card->GetObject().WorldRect();
            areas.push_back(Grid(r.Left() + 10, r.Top() + 10, r.Right() - 10, r.Bottom() - 10, 16));
            before.push_back(Sample(areas.back()));
        }
        // Each area gets a complete stroke of its own, from pointer down to pointer up.
        for (auto* card : cards) {
            zs::Rect r = card->GetObject().WorldRect();
            Scratch(&card->GetObject(), r.Left() + 4, r.Right() - 4);
        }
        ASSERT_TRUE(StepUntil([&] { return Shown(ticket->ResultBox); }, 10));
        w_.Step(kFrame);
        Save(std::string(c.frame) + "_revealed");
        for (size_t i = 0; i < cards.size(); ++i)
            EXPECT_GT(ChangedShare(before[i], areas[i]), 0.3) << "area " << i << " shows the card";
        // Back to the lobby for the next kind.
        ASSERT_TRUE(StepUntil([&] { return !Shown(ticket->ResultBox); }));
        // The back button is hidden while a result shows, so the tap has to wait for the reset
        // above. That reset has charged another play, which is why the test starts with plenty of
        // tickets.
        Tap(&ticket->BackButton->GetObject());
        ASSERT_FALSE(Shown(lobby_->ScratchTicketPanel));
    }
}

TEST_F(ScratchFrames, SpecialTicketFromThePopupIsPlayedToItsPrize) {
    lobby_->ShowSpecialTicketPopup("TAP TO PLAY", "NULL");
    w_.Step(kFrame);
    // The accept button sits on the popup's second child, the same one that the panel test checks
    // for.
    Tap(w_.Get(lobby_->SpecialTicketPopup)->Child(1)->FindChild("AcceptButton"));
    Object* special = w_.Get(lobby_->SpecialTicket);
    ASSERT_TRUE(special->ActiveInHierarchy());
    w_.Step(kFrame);
    Save("special_ticket_covered");
    zs::ScratchCard* card = nullptr;
    // Keeps the last card found, which is enough for a ticket with a single scratch area.
    ForEachCard(special, [&](zs::ScratchCard& c) { card = &c; });
    ASSERT_NE(card, nullptr);
    zs::Rect r = card->GetObject().WorldRect();
    auto area = Grid(r.Left() + 10, r.Top() + 10, r.Right() - 10, r.Bottom() - 10, 16);
    auto before = Sample(area);
    Scratch(&card->GetObject(), r.Left() + 4, r.Right() - 4);
    w_.Step(kFrame);
    Save("special_ticket_won");
    EXPECT_GT(ChangedShare(before, area), 0.3);
    Object* result = special->FindChild("ResultBox");
    ASSERT_TRUE(result && result->ActiveInHierarchy());
    EXPECT_EQ(result->Child(0)->GetComponent<zs::Label>()->text, "0.25 Dollar");

    // Three seconds later the ticket goes and the rating panel comes up; rating puts it away.
    Object* rate = w_.Get(lobby_->RateUsPanel);
    w_.Advance(3.2);
    EXPECT_FALSE(special->ActiveInHierarchy());
    ASSERT_TRUE(rate->ActiveInHierarchy());
    Save("rate_us_after_special_ticket");
    std::vector<std::string> opened;
    // UrlOpener() returns a reference to the shared opener. It is swapped for a recorder during
    // the one tap, so no browser is started, and put back at once because the recorder refers to a
    // local list.
    auto opener = MyScratcher::UrlOpener();
    MyScratcher::UrlOpener() = [&](const std::string& url) { opened.push_back(url); };
    Tap(rate->FindChild("RateButton"));
    MyScratcher::UrlOpener() = opener;
    EXPECT_FALSE(rate->ActiveInHierarchy());
    EXPECT_EQ(opened.size(), 1u);
    // A value of 1 marks the player as having rated; the last part of this test sets it by hand.
    EXPECT_EQ(zs::Prefs::Global().GetInt(PrefKeys::RateUsPanel), 1);
    // Put away without a play, or after the player rated: no panel.
    zs::Prefs::Global().DeleteKey(PrefKeys::RateUsPanel);
    special->Show();
    w_.Step(kFrame);
    special->Hide();
    EXPECT_FALSE(rate->ActiveInHierarchy()) << "not played";
    // Now the reverse: the ticket is played to its result, so only the mark can hold the panel
    // back.
    zs::Prefs::Global().SetInt(PrefKeys::RateUsPanel, 1);
    special->Show();
    // The card is covered again when the ticket is shown, so it can be played a second time; its
    // rectangle has not moved since the first.
    Scratch(&card->GetObject(), r.Left() + 4, r.Right() - 4);
    ASSERT_TRUE(result->ActiveInHierarchy());
    w_.Advance(3.2);
    EXPECT_FALSE(special->ActiveInHierarchy());
    EXPECT_FALSE(rate->ActiveInHierarchy()) << "already rated";
}

// A session whose first draw on ticket 1 is a win.
// Titles stay on one line at their size: a title wider than its label would wrap and
// shrink to two tiny lines.
TEST_F(ScratchFrames, EveryTicketTitleFitsOnOneLine) {
    std::vector<Object*> screens;
    Object* all = w_.Get(lobby_->ScratchTicketsParentObj);
    for (size_t i = 0; i < all->ChildCount(); ++i) screens.push_back(all->Child(i));
    // The special ticket is not among the lobby's ordinary screens and has to be added separately.
    screens.push_back(w_.Get(lobby_->SpecialTicket));
    for (Object* screen : screens) {
        Object* title = screen->FindChild("Title");
        ASSERT_NE(title, nullptr) << screen->Name();
        auto* l = title->GetComponent<zs::Label>();
        int width = 0, height = 0;
        // Measures the text at the label's full font size, before any wrapping or shrinking could
        // hide that it is too wide.
        ASSERT_TRUE(zs::Fonts::Get().Measure(l->text, int(l->fontSize), l->bold, &width, &height));
        EXPECT_LE(width, title->size.x) << l->text;
        EXPECT_LE(height, title->size.y) << l->text;
    }
}

class WinningFrames : public ScratchFrames {
  protected:
    // Chosen for its outcome: the first play drawn on ticket 1 wins. A change in the order or
    // number of random draws can break that, and then another seed has to be found.
    uint64_t Seed() const override { return 4; }
};

TEST_F(WinningFrames, WinShowsTheBannerAndMarksTheWinningBox) {
    PaidTicket* ticket = Open(1);
    ASSERT_NE(ticket, nullptr);
    ASSERT_TRUE(StepUntil([&] { return ticket->isScratchAllowed; }));
    // drawnRow is the index of the winning row in the payout table, and a negative value means a
    // loss. Checking it first keeps a seed that no longer wins from looking like a drawing error.
    ASSERT_GE(ticket->drawnRow, 0) << "this seed's first play wins";
    Object* overlay = ticket->CardManager->ScratchSurfaceObject();
    zs::Rect r = overlay->WorldRect();
    Scratch(overlay, r.Left() + 4, r.Right() - 4);
    ASSERT_TRUE(StepUntil([&] { return Shown(ticket->WinnerImageObj); }, 10));
    w_.Step(kFrame);
    Save("ticket_win");
    // The banner is gold.
    zs::Rect banner = w_.Get(ticket->WinnerImageObj)->WorldRect();
    int gold = 0, total = 0;
    for (auto p : Grid(banner.Left() + 40, banner.Top() + 15, banner.Right() - 40,
                       banner.Bottom() - 15, 10)) {
        zs::Color c = canvas_.DesignPixel(p);
        ++total;
        // Strong red, medium to strong green and weak blue count as gold. Only more than half the
        // points need to pass, which leaves room for lettering and shading on the banner.
        if (c.r > 200 && c.g > 110 && c.b < 140) ++gold;
    }
    EXPECT_GT(gold, total / 2);
    // Exactly one box carries the marker, drawn in the ticket's accent.
    int marked = 0;
    ForEachMarker(ticket, [&](Object& marker) {
        // Boxes that did not win have a marker too, only hidden, so those are left out of the
        // count.
        if (!marker.ActiveInHierarchy()) return;
        ++marked;
        zs::Rect m = marker.WorldRect();
        // Three units below the top edge, in the middle, the point falls on the marker's frame and
        // not on the box inside it.
        zs::Color edge = canvas_.DesignPixel({m.center.x, m.Top() + 3});
        EXPECT_TRUE(testing::Near(edge, {255, 202, 40, 255}, 40));
    });
    EXPECT_EQ(marked, 1);

    // The marker frames the winning amount without paling it: its darkest ink is as
    // dark as a plain box's.
    auto* single = dynamic_cast<SingleLineSymbolsScratch*>(ticket);
    ASSERT_NE(single, nullptr);
    // Gives the brightness of the darkest point in a box's amount, from 0 for black to 255 for
    // white. The marker's own colour (255, 202, 40) comes to about 200, so a marker painted over
    // the digits would raise the result clearly.
    auto darkest = [&](int box) {
        zs::Rect a = w_.Get(single->SymbolsDataObjs[size_t(box)])->Child(0)->WorldRect();
        double least = 255;
        for (auto p : Grid(a.Left(), a.Top(), a.Right(), a.Bottom(), 2)) {
            zs::Color c = canvas_.DesignPixel(p);
            least = std::min(least, 0.3 * c.r + 0.59 * c.g + 0.11 * c.b);
        }
        return least;
    };
    int won = -1, plain = -1;
    // Symbol 0 is the winning one. If box 3 wins, `won` ends as 3 and `plain` as 8, the last box
    // that did not win; with one winner among nine boxes, `plain` is sure to be set.
    for (int j = 0; j < 9; ++j) (single->boxValue[size_t(j)] == 0 ? won : plain) = j;
    ASSERT_GE(won, 0);
    EXPECT_NEAR(darkest(won), darkest(plain), 25);
}

}  // namespace
}  // namespace zestory
