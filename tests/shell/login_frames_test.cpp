// Pictures of the shell as a player sees it (sign-in screen, loading bar, main menu,
// side bar, profile editor, update dialogue, no-internet panel), drawn by the
// headless renderer; each checks that what matters is on the picture.
#include "../accounts/login_rig.h"
#include "../common/frames.h"
#include "platform/render/render_offscreen.h"
#include "platform/render/render_text.h"
#include "protocol/wallet.h"
#include "shell/check_internet.h"

namespace login_test {
namespace {

using zestory::testing::Differs;
using zestory::testing::Near;
using zestory::testing::SaveFrameIfAsked;

class LoginFrames : public LoginRig {
  protected:
    // The colour of the middle of a named object on the canvas.
    zs::Color At(std::string_view name, zs::Vec2 offset = {0, 0}) {
        zs::Object* o = Named(name);
        EXPECT_NE(o, nullptr) << name;
        return o ? canvas.DesignPixel(o->WorldRect().center + offset) : zs::Color{};
    }
    void Frame(const std::string& name) {
        canvas.Draw(w());
        SaveFrameIfAsked(canvas, name);
    }
    zs::OffscreenCanvas canvas;
};

TEST_F(LoginFrames, SignInLoadingMenuSideBarAndEditor) {
    ASSERT_TRUE(canvas.Ok());
    Reply("get_game_version", "1.0");
    Start();
    Frame("shell-version-check");
    ASSERT_TRUE(ButtonsReady());
    Frame("shell-sign-in");
    zs::Color fb = At("FBLoginButton", {0, -50}), google = At("GoogleLoginButton", {0, -50});
    EXPECT_TRUE(fb.b > fb.r + 40) << "the Facebook button is blue";
    EXPECT_TRUE(google.r > 200 && google.g > 200) << "the Google button is light";

    Tap("FBLoginButton");
    ASSERT_TRUE(Pump([&] { return Form()->IsAsking(); }));
    Frame("shell-sign-in-form");
    FillForm("Ann", "Lee", "ann@example.org");
    // The bar part-way: its fill is drawn in gold from the left.
    ASSERT_TRUE(Pump([&] { return Fb()->BarFill() > 0.2f; }, 5));
    Frame("shell-loading");
    zs::Object* bar = Named("LoadingBar");
    zs::Rect r = bar->WorldRect();
    zs::Color left = canvas.DesignPixel({r.Left() + 30, r.center.y});
    EXPECT_TRUE(left.r > 200 && left.g > 120 && left.b < 120) << "gold fill at the left";

    ASSERT_TRUE(Pump([&] { return MenuShown() && gm->jackpotValue >= 0; }));
    Step(5);
    // A new player meets the tutorial ticket first, in place of the menu's top bar.
    ASSERT_TRUE(TutorialShown());
    Frame("shell-tutorial");
    zs::Color silver = At("CardManager", {200, 200});
    EXPECT_TRUE(silver.r > 140 && std::abs(int(silver.r) - int(silver.b)) < 40) << "silver";
    zs::Color hand = At("HandImage");
    EXPECT_TRUE(hand.r > 200 && hand.g > 150 && hand.b > 110 && hand.r > hand.b) << "the hand";
    ScratchTutorial();
    Step(5);
    Frame("shell-tutorial-won");
    w().Advance(zestory::TutorialTicket::kCloseDelay + 0.1);
    Step(2);
    // Then the calendar, day 1 to claim.
    ASSERT_TRUE(Shown("CalendarHolder"));
    Frame("shell-calendar-after-tutorial");
    zs::Color claim = At("ClaimButton", {-150, 0});
    EXPECT_TRUE(claim.g > claim.r && claim.g > claim.b) << "a green claim button";
    Tap("CloseWindowButton");
    Step(2);
    Frame("shell-main-menu");
    EXPECT_TRUE(Differs(At("JackpotPanel"), At("TicketsPanel")));
    EXPECT_TRUE(Differs(At("ScratchButton"), At("LotteryButton")));
    zs::Color daily = At("DailyRewardButton", {150, -40});
    EXPECT_TRUE(daily.r > 200 && daily.g > 120 && daily.b < 120) << "the gold daily-reward button";

    Tap("SidebarButton");
    Step();
    Frame("shell-side-bar");
    // The bar covers the left of the screen; the rest is dimmed.
    zs::Color logOut = At("LogOutButton", {-270, 0});
    EXPECT_TRUE(logOut.r > 180 && logOut.b > 80) << "the log-out button is pink";

    Tap("EditProfileButton");
    Step();
    Frame("shell-profile-editor");
    EXPECT_TRUE(Near(At("UserFirstName", {300, 0}), {250, 246, 255, 255}, 30)) << "an input field";
    EXPECT_TRUE(Differs(At("SaveButton"), At("UserFirstName")));
}

// Rows of the canvas, inside `r`, that carry a label's ink (bright on the dark pills),
// counted as bands: one line of text is one band.
int InkBands(const zs::OffscreenCanvas& canvas, zs::Rect r) {
    int bands = 0;
    bool inBand = false;
    for (float y = r.Top(); y < r.Bottom(); y += 1) {
        bool ink = false;
        for (float x = r.Left(); x < r.Right() && !ink; x += 1) {
            zs::Color c = canvas.DesignPixel({x, y});
            ink = c.g > 150;
        }
        if (ink && !inBand) ++bands;
        inBand = ink;
    }
    return bands;
}

// The top bar's pills hold any balance up to the wallet's maximum on one line, at a size
// that still reads, inside the pill and beside the name; the photo is round in its frame.
TEST_F(LoginFrames, TopBarFitsEveryBalanceOnOneLineAndClipsThePhotoRound) {
    ASSERT_TRUE(canvas.Ok());
    Start();
    SignIn("FBLoginButton");
    zestory::MenuCanvas* menu = zestory::MenuCanvas::instance;
    ASSERT_NE(menu, nullptr);
    zs::Label* coins = menu->CoinsCurrency.Get();
    zs::Label* dollars = menu->DollarCurrency.Get();
    ASSERT_TRUE(coins && dollars);
    zs::Rect name = Named("UserDisplayName")->WorldRect();
    zs::Rect coinPill = Named("CoinsPill")->WorldRect(),
             dollarPill = Named("DollarPill")->WorldRect();
    EXPECT_LE(name.Right(), coinPill.Left());
    EXPECT_LE(coinPill.Right(), dollarPill.Left());
    EXPECT_LE(dollarPill.Right(), 1080.0f);

    struct Case {
        int32_t coins;
        float dollars;
    } cases[] = {{300000, 0.5f},
                 {999999999, 999999.99f},
                 {zestory::protocol::kMaxCoins, float(zestory::protocol::kMaxDollars)}};
    for (const Case& c : cases) {
        gm->currency1 = c.coins;
        gm->currency2 = c.dollars;
        menu->UpdateUserCurrency();
        Step();
        canvas.Draw(w());
        SaveFrameIfAsked(canvas, "shell-top-bar-" + std::to_string(c.coins));
        for (zs::Label* l : {coins, dollars}) {
            SCOPED_TRACE(l->text);
            zs::Rect r = l->GetObject().WorldRect();
            zs::Rect pill = l->GetObject().Parent()->WorldRect();
            EXPECT_GE(r.Left(), pill.Left());
            EXPECT_LE(r.Right(), pill.Right());
            // One line, drawn at no less than 60 % of its size (24 units of 40).
            EXPECT_FALSE(l->wrap);
            int tw = 0, th = 0;
            ASSERT_TRUE(zs::Fonts::Get().Measure(l->text, int(l->fontSize), l->bold, &tw, &th));
            EXPECT_GE(std::min(1.0f, r.size.x / float(tw)), 0.6f) << tw << " in " << r.size.x;
            EXPECT_EQ(InkBands(canvas, r), 1);
        }
    }

    // A landscape photo, all red: its square is clipped to the frame's circle.
    auto photo = std::make_shared<zs::Texture>(300, 200, zs::Color{230, 20, 20, 255});
    menu->DisplayProfilePic(photo);
    Step();
    Frame("shell-top-bar-photo");
    zs::Object* image = &menu->UserImage->GetObject();
    zs::Rect p = image->WorldRect();
    auto red = [](zs::Color c) { return c.r > 180 && c.g < 80 && c.b < 80; };
    EXPECT_TRUE(red(canvas.DesignPixel(p.center)));
    // It fills the circle (cropped, not letterboxed) ...
    for (zs::Vec2 in :
         {zs::Vec2{0.4f, 0}, zs::Vec2{-0.4f, 0}, zs::Vec2{0, 0.4f}, zs::Vec2{0, -0.4f}})
        EXPECT_TRUE(red(canvas.DesignPixel(p.center + zs::Vec2{in.x * p.size.x, in.y * p.size.y})))
            << in.x << "," << in.y;
    // ... and nothing of it lies outside (the diagonal at 0.52 of the side from the centre,
    // inside the letterboxed picture of the old look).
    for (zs::Vec2 out : {zs::Vec2{0.42f, 0.3f}, zs::Vec2{-0.42f, 0.3f}, zs::Vec2{0.42f, -0.3f},
                         zs::Vec2{-0.42f, -0.3f}})
        EXPECT_FALSE(
            red(canvas.DesignPixel(p.center + zs::Vec2{out.x * p.size.x, out.y * p.size.y})))
            << out.x << "," << out.y;
    // The winners' picture keeps the whole photo.
    EXPECT_FALSE(gm->userImageDataForWinnerScreen.empty());
}

// What a failed version check and a failed sign-in leave on screen: a button to go on.
TEST_F(LoginFrames, FailedVersionCheckAndFailedSignIn) {
    ASSERT_TRUE(canvas.Ok());
    Reply("get_game_version", "Error! down for a moment");
    Start();
    ASSERT_TRUE(Pump([&] { return Shown("RetryPanel"); }));
    Step();
    Frame("shell-version-check-failed");
    zs::Color retry = At("RetryButton", {-150, 0});
    EXPECT_TRUE(retry.r > 200 && retry.g > 120) << "a gold retry button";

    Reply("get_game_version", "1.0");
    Tap(Named("RetryPanel")->FindChild("RetryButton"));
    ASSERT_TRUE(ButtonsReady());
    zs::Settings::Global().Set("googleKitMode", "fail-exchange");
    Tap("GoogleLoginButton");
    ASSERT_TRUE(Pump([&] { return Shown("SignInError") || (Form() && Form()->IsAsking()); }));
    if (!Shown("SignInError")) FillForm("Ann", "Lee", "ann@example.org");
    ASSERT_TRUE(Pump([&] { return Shown("SignInError"); }));
    Step();
    Frame("shell-sign-in-failed");
    zs::Color fb = At("FBLoginButton", {0, -50});
    EXPECT_TRUE(fb.b > fb.r + 40) << "the Facebook button is in sight again";
}

TEST_F(LoginFrames, UpdateDialogueAndNoInternetPanel) {
    ASSERT_TRUE(canvas.Ok());
    Reply("get_game_version", "2.0");
    Start();
    ASSERT_TRUE(Pump([&] { return Shown("UpdateDialogue"); }));
    Step();
    Frame("shell-update-dialogue");
    zs::Color update = At("UpdateButton", {-170, 0});
    EXPECT_TRUE(update.g > update.r && update.g > update.b) << "a green update button";

    zs::Reachability::Global().Override(zs::NetworkReachability::NotReachable);
    Step(2);
    Frame("shell-no-internet");
    // The panel lies over everything, the update dialogue included.
    zs::Color reconnect = At("ReconnectButton", {-170, 0});
    EXPECT_TRUE(Differs(reconnect, update));
    EXPECT_TRUE(reconnect.r > 200 && reconnect.g > 120) << "a gold reconnect button";
}

}  // namespace
}  // namespace login_test
