// Pictures of the redemption screens and the winners board as players see them
// (scripts/render-frames saves them): the cash screen qualifying and not, the
// gift-card list, the sending state, the success and error panels, and a board
// of winners with photos and card icons. Each frame is checked where it matters.
#include <gtest/gtest.h>

#include "../common/frames.h"
#include "accounts/menu_canvas.h"
#include "core/game_manager.h"
#include "platform/render/render_offscreen.h"
#include "platform/storage/settings.h"
#include "redeem/redeem_cash.h"
#include "redeem/redeem_prizes.h"
#include "redeem/redeem_texts.h"
#include "redeem/winner_image.h"
#include "redeem/winners_manager.h"
#include "scenes/redeem_screens.h"

namespace zestory {
namespace {

using testing::Near;
using testing::SaveFrameIfAsked;

class RedeemFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        zs::Settings::Global() = zs::Settings();
        gm = world.Create("GameManager")->AddComponent<GameManager>();
        gm->firstName = "Zoë";
        gm->lastName = "Lee";
        gm->currency1 = 300000;
        gm->currency2 = 12.5f;
        ASSERT_TRUE(canvas.Ok());
    }
    void Shoot(const std::string& name) {
        world.Step(1.0 / 60);
        canvas.Draw(world);
        SaveFrameIfAsked(canvas, name);
    }
    zs::Color At(zs::Vec2 design) const { return canvas.DesignPixel(design); }
    // The share of the points inside `o` (`inset` from its edges) that change when it is
    // hidden: how much of its rectangle it draws over what lies beneath.
    double DrawnShare(zs::Object* o, float inset) {
        zs::Rect r = o->WorldRect();
        auto points = testing::Grid(r.Left() + inset, r.Top() + inset, r.Right() - inset,
                                    r.Bottom() - inset, 8);
        auto before = testing::Sample(canvas, world, points);
        o->Hide();
        double share = testing::ChangedShare(canvas, world, before, points);
        o->Show();
        return share;
    }
    void Show(zs::Handle h) { world.Get(h)->Show(); }

    zs::World world;
    zs::OffscreenCanvas canvas;
    GameManager* gm = nullptr;
};

// The violet of a window's face, somewhere between its gradient's ends.
bool IsWindowViolet(zs::Color c) {
    return c.b > c.g + 40 && c.r > 40 && c.r < 140;
}

TEST_F(RedeemFrames, CashScreenInEveryState) {
    RedeemCash* cash = BuildRedeemCashScreen(world, nullptr);
    cash->GetObject().Show();
    cash->SetUserTime("45");
    Shoot("redeem_cash_qualifying");
    EXPECT_TRUE(Near(At({300, 840}), {255, 255, 255, 255}, 8));  // the first address field
    EXPECT_TRUE(IsWindowViolet(At({100, 1300})));

    cash->HidePanels();
    cash->SetUserTime("12");
    Shoot("redeem_cash_too_young");
    EXPECT_EQ(cash->RemainingDaysText->text, "Remaining Days: 18");
    EXPECT_FALSE(Near(At({300, 840}), {255, 255, 255, 255}, 8));

    cash->HidePanels();
    gm->currency2 = 4.5f;
    cash->SetUserTime("45");
    Shoot("redeem_cash_not_enough");

    cash->HidePanels();
    gm->currency2 = 12.5f;
    cash->SetUserTime("45");
    // What SendEmail shows until the server answers.
    cash->LoadingStatusText->text = std::string(RedeemTexts::kSending);
    Show(cash->LoadingScreen);
    Shoot("redeem_sending");
    // The busy overlay dims the form: its white field is no longer white.
    EXPECT_FALSE(Near(At({300, 840}), {255, 255, 255, 255}, 30));

    cash->HidePanels();
    cash->RedemptionFailed("");
    Shoot("redeem_error");
    EXPECT_TRUE(IsWindowViolet(At({130, 1000})));

    cash->HidePanels();
    cash->UserIsAddedToWinners();
    Shoot("redeem_success");
    EXPECT_TRUE(IsWindowViolet(At({130, 1000})));
}

// The panels a failed request ends on: each with its whole text inside its window and
// its button to leave by.
TEST_F(RedeemFrames, FailedRequestPanels) {
    RedeemCash* cash = BuildRedeemCashScreen(world, nullptr);
    cash->GetObject().Show();
    cash->UserTimeFailed("HTTP 503");
    Shoot("redeem_cash_age_failed");
    EXPECT_FALSE(world.Get(cash->LoadingScreen)->ActiveSelf());
    EXPECT_TRUE(IsWindowViolet(At({130, 1000})));
    cash->HidePanels();
    cash->GetObject().Hide();

    RedeemPrizes* prizes = BuildRedeemPrizesScreen(world, nullptr);
    prizes->GetObject().Show();
    Show(prizes->LoadingScreen);
    prizes->RedemptionFailed("Error! the stored balance does not cover the card");
    Shoot("redeem_gift_refused");
    EXPECT_FALSE(world.Get(prizes->LoadingScreen)->ActiveSelf());
    EXPECT_TRUE(IsWindowViolet(At({130, 1000})));
}

TEST_F(RedeemFrames, GiftCardList) {
    RedeemPrizes* prizes = BuildRedeemPrizesScreen(world, nullptr);
    prizes->GetObject().Show();
    Shoot("redeem_gift_cards");
    // Every card shows its drawn icon: a point on each icon's face is not the card's grey.
    for (float y : {-260.0f, 460.0f})
        for (float x : {-310.0f, 0.0f, 310.0f}) {
            zs::Color c = At({540 + x + 82, 960 + 40 + y - 110 + 55});
            EXPECT_FALSE(Near(c, {240, 236, 250, 255}, 20)) << x << "," << y;
        }
    // The balances read as everywhere else: digits grouped, dollars with their sign.
    EXPECT_EQ(world.Find("CoinCardsBalance")->GetComponent<zs::Label>()->text,
              "You have 300 000 coins");
    EXPECT_EQ(world.Find("DollarCardsBalance")->GetComponent<zs::Label>()->text, "You have $12.5");
    zs::Object* coins = world.Find("CoinCards");
    prizes->OnClickCard(*coins->Child(0));
    Shoot("redeem_gift_form");
    EXPECT_TRUE(world.Get(prizes->WithDrawScreen)->ActiveSelf());
    EXPECT_GT(DrawnShare(world.Get(prizes->WithDrawScreen)->FindChild("Window"), 20), 0.5);
}

TEST_F(RedeemFrames, TheMenusRedeemButtonOpensTheChooserAndItsScreens) {
    zs::Object* canvas = world.Create("MenuCanvas");
    canvas->position = {540, 960};
    canvas->size = {1080, 1920};
    auto* menu = canvas->AddComponent<MenuCanvas>();
    world.Create("TopLevelPanel", canvas);
    zs::Object* redeem = world.Create("RedeemButton", canvas);
    redeem->AddComponent<zs::Button>();
    menu->RedeemButton = redeem->GetHandle();
    AttachRedeemToMenu(world);
    AttachRedeemToMenu(world);  // once only
    zs::Object* screens = canvas->FindChild("RedeemScreens");
    ASSERT_TRUE(screens);
    zs::Object* hub = screens->FindChild("RedeemHub");
    ASSERT_TRUE(hub);
    EXPECT_FALSE(hub->ActiveSelf());
    redeem->GetComponent<zs::Button>()->Click();
    EXPECT_TRUE(hub->ActiveSelf());
    Shoot("redeem_chooser");
    // The chooser's window is drawn, its cash-out button on it.
    zs::Object* window = hub->FindChild("Window");
    EXPECT_GT(DrawnShare(window, 20), 0.5);
    EXPECT_GT(DrawnShare(window->FindChild("CashOutButton"), 6), 0.5);
    hub->FindChild("Window")->FindChild("CashOutButton")->GetComponent<zs::Button>()->Click();
    EXPECT_FALSE(hub->ActiveSelf());
    EXPECT_TRUE(screens->FindChild("RedeemCash")->ActiveSelf());
    size_t hubs = 0;
    for (size_t i = 0; i < screens->ChildCount(); ++i)
        hubs += screens->Child(i)->Name() == "RedeemHub";
    EXPECT_EQ(hubs, 1u);
}

TEST_F(RedeemFrames, WinnersBoardWithPhotos) {
    WinnersManager* board = BuildWinnersBoard(world, nullptr);
    board->GetObject().Show();
    auto face = [](zs::Color c) {
        zs::Texture t(320, 240, c);
        for (int y = 60; y < 180; ++y)
            for (int x = 110; x < 210; ++x) {
                uint8_t* p = t.Pixel(x, y);
                p[0] = 250, p[1] = 214, p[2] = 170;  // a face in the middle
            }
        return AvatarImageString(t);
    };
    const auto& icons = board->GiftCardIcons;
    board->SetData({
        "Zoë;Lee;;0;12.5;" + face({220, 40, 40, 255}),
        "Sam;Ortiz;" + icons[0].name + ";5;0;" + face({40, 120, 220, 255}),
        "Mia;Kowalski;;0;250;" + face({40, 180, 90, 255}),
        "Ola;;" + icons[4].name + ";15;0;" + face({200, 160, 40, 255}),
        "Raj;Patel;;0;10;" + face({150, 60, 200, 255}),
    });
    Shoot("winners_board");
    EXPECT_FALSE(world.Get(board->LoadingScreen)->ActiveSelf());
    // The first row's photo: its red edge and its face in the middle.
    zs::Object* photo = world.Get(board->users[0])->Child(0)->Child(0)->Child(0)->Child(0);
    zs::Vec2 p = photo->WorldPosition();
    zs::Color middle = At(p), edge = At({p.x, p.y - 45});
    EXPECT_TRUE(Near(middle, {250, 214, 170, 255}, 40)) << int(middle.r) << "," << int(middle.g);
    EXPECT_GT(edge.r, 150);
    EXPECT_LT(edge.g, 110);
}

}  // namespace
}  // namespace zestory
