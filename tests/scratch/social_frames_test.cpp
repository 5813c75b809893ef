// Pictures of both social tickets half scratched over the main menu, as a player sees
// them after coming back from the page (scripts/render-frames saves them).
#include <gtest/gtest.h>

#include "../common/frames.h"
#include "platform/render/render_offscreen.h"
#include "social_rig.h"

namespace {

using social_test::SocialRig;
using zestory::testing::Differs;
using zestory::testing::SaveFrameIfAsked;

TEST_F(SocialRig, SocialFramesBothTicketsHalfScratched) {
    zs::OffscreenCanvas canvas;
    ASSERT_TRUE(canvas.Ok());
    StartOffline();

    Visit(Lobby()->FbTicketButton);
    zestory::FbTicket* fb = Fb();
    ASSERT_TRUE(fb->isScratchAllowed);
    Scratch(fb->UpperScratchSystemObj->CardManager.Get());
    Scratch(fb->LowerScratchSystemObj->CardManager.Get(), 0.5f);
    Step(2);
    canvas.Draw(w());
    SaveFrameIfAsked(canvas, "social_facebook_half_scratched");
    // Under the scratched top half of the player area the tiles show; below, the silver.
    zs::Rect lower =
        zestory::CardOverlay(fb->LowerScratchSystemObj->CardManager.Get())->WorldRect();
    EXPECT_TRUE(Differs(canvas.DesignPixel({lower.center.x - 330, lower.Top() + 60}),
                        canvas.DesignPixel({lower.center.x - 330, lower.Bottom() - 30})));
    w().Advance(0.1);
    zestory::UIHandler* lobby = Lobby();
    // Finished and gone, so the other page's ticket can come.
    Scratch(fb->LowerScratchSystemObj->CardManager.Get());
    w().Advance(3.1);
    ASSERT_FALSE(Shown(lobby->FbTicketObj));

    Visit(lobby->IgTicketButton);
    zestory::IgTicket* ig = Ig();
    ASSERT_TRUE(ig->isScratchAllowed);
    Scratch(ig->CardManager.Get(), 0.5f);
    Step(2);
    canvas.Draw(w());
    SaveFrameIfAsked(canvas, "social_instagram_half_scratched");
    zs::Rect card = zestory::CardOverlay(ig->CardManager.Get())->WorldRect();
    EXPECT_TRUE(Differs(canvas.DesignPixel({card.center.x, card.Top() + 150}),
                        canvas.DesignPixel({card.center.x, card.Bottom() - 150})));
}

}  // namespace
