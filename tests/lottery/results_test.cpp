// The results screen after a skipped draw: each line's prize in its display slot,
// credited once in its own currency (the jackpot in dollars), a full wallet stays
// full, the no-win case, the after-draw chain and play again.
#include "lottery/controller.h"
#include "lottery/lotto_ui_handler.h"
#include "lottery_rig.h"
#include "platform/render/render_blur.h"
#include "platform/render/render_text.h"
#include "platform/storage/prefs.h"
#include "text/number_text.h"

namespace {

using namespace zestory;
using Line = std::array<int32_t, 6>;

class Results : public lottery_test::LotteryRig {
  protected:
    LottoUIHandler* Play(Line l1, Line l2, Line l3) {
        gm->userNumbers1 = l1;
        gm->userNumbers2 = l2;
        gm->userNumbers3 = l3;
        gm->storedNumbers = {l1, l2, l3};  // the server took them
        return Watch();
    }
    // The draw of the lines in the player state, skipped to its end.
    LottoUIHandler* Watch() {
        gm->winningNumbers = {10, 20, 30, 40, 50, 7};
        Load(SceneNames::LotteryDraw);
        ui = w().FindComponent<LottoUIHandler>();
        Advance(1.1);
        Tap(ui->SkipButton);
        Advance(5 + 1.5 + 1 + 3 + 4 + 4);  // to 11 s, then the reveals and the final wait
        return ui;
    }
    std::string SlotText(int s) {
        zs::Handle panels[3] = {ui->rewardPanel, ui->rewardPanel2, ui->rewardPanel3};
        zs::Handle jackpots[3] = {ui->JackpotObj1, ui->JackpotObj2, ui->JackpotObj3};
        zs::Ref<zs::Label> texts[3] = {ui->rewardText1, ui->rewardText2, ui->rewardText3};
        zs::Ref<zs::Label> amounts[3] = {ui->JackpotAmount1, ui->JackpotAmount2,
                                         ui->JackpotAmount3};
        if (Shown(jackpots[s - 1])) return amounts[s - 1]->text;
        if (Shown(panels[s - 1])) return texts[s - 1]->text;
        return "";
    }
    LottoUIHandler* ui = nullptr;
};

TEST_F(Results, PrizesInTheirSlotsAndCurrencies) {
    const Line none{};
    const Line lucky3{10, 20, 30, 1, 2, 7};     // three and the lucky number: 1$
    const Line onlyLucky{1, 2, 3, 4, 5, 7};     // 1 000 coins
    const Line four{10, 20, 30, 40, 1, 9};      // 25 000 coins
    const Line jackpot{50, 40, 30, 20, 10, 3};  // five: the jackpot
    const Line nothing{1, 2, 3, 4, 5, 6};
    struct Case {
        Line l1, l2, l3;
        std::array<std::string, 3> slots;
        int32_t coins;
        float dollars;
    };
    const Case cases[] = {
        {lucky3, none, none, {"1$", "", ""}, 0, 1},
        {onlyLucky, nothing, four, {"1 000", "25 000", ""}, 26000, 0},  // line 3 in slot 2
        {nothing, jackpot, onlyLucky, {"Jackpot: 250000$", "1 000", ""}, 1000, 250000},
        {four, lucky3, jackpot, {"25 000", "1$", "Jackpot: 250000$"}, 25000, 250001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.slots[0] << " | " << c.slots[1] << " | " << c.slots[2]);
        gm->currency1 = 0;
        gm->currency2 = 0;
        gm->jackpotValue = 250000;
        Play(c.l1, c.l2, c.l3);
        for (int s = 1; s <= 3; ++s) EXPECT_EQ(SlotText(s), c.slots[size_t(s - 1)]) << "slot " << s;
        EXPECT_EQ(gm->currency1, c.coins);
        EXPECT_FLOAT_EQ(gm->currency2, c.dollars);
        EXPECT_TRUE(Shown(ui->winContainer));
        EXPECT_FALSE(Shown(ui->looseContainer));
        // The chain ends (no server here: both requests fail) with the play-again button.
        EXPECT_EQ(ui->playAgainCalls, 1);
        EXPECT_TRUE(Shown(ui->playAgainButton));
        // Credited once, however long the screen stays.
        Advance(5);
        EXPECT_EQ(gm->currency1, c.coins);
    }
}

// The skip starts the sequence at its sixth second: the camera's blur comes up at once
// (two passes) and grows at 4 a second to its largest, 3, which the renderer blurs by.
TEST_F(Results, SkipBringsUpTheBlur) {
    gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
    gm->winningNumbers = {10, 20, 30, 40, 50, 7};
    Load(SceneNames::LotteryDraw);
    ui = w().FindComponent<LottoUIHandler>();
    auto* blur = w().Find("MainCamera")->GetComponent<zs::BackdropBlur>();
    ASSERT_NE(blur, nullptr);
    Advance(1.1);
    EXPECT_FALSE(blur->Active());
    Tap(ui->SkipButton);
    Advance(0.25);
    EXPECT_TRUE(ui->cameraBlur->enabledEffect);
    EXPECT_EQ(blur->passes, 2);
    EXPECT_GT(blur->radius, 0);
    EXPECT_LT(ui->cameraBlur->blurSize, ui->blurSizeMax);
    Advance(1);
    EXPECT_GE(ui->cameraBlur->blurSize, 3);
    EXPECT_LT(ui->cameraBlur->blurSize, 3 + 4.0f / 60 + 1e-4f);
    EXPECT_FLOAT_EQ(blur->radius, ui->cameraBlur->blurSize * CameraBlur::kReachPerSize);
}

TEST_F(Results, NoWinAndPlayAgain) {
    Play({1, 2, 3, 4, 5, 6}, {}, {});
    EXPECT_TRUE(Shown(ui->looseContainer));
    EXPECT_FALSE(Shown(ui->winContainer));
    EXPECT_TRUE(Shown(ui->playAgainButton_loose));
    EXPECT_TRUE(ui->isCurrencySaved_LooseCase);
    Tap(ui->playAgainButton_loose);
    Step();
    EXPECT_EQ(Scene(), SceneNames::LottoMachine);
    EXPECT_EQ(gm->userNumbers1, Line{});
}

// A line is played only as the server holds it: one it refused (or never heard of) shows
// but wins nothing, whatever it matches.
TEST_F(Results, OnlyTheLinesTheServerHoldsArePaid) {
    const Line onlyLucky{1, 2, 3, 4, 5, 7};     // 1 000 coins
    const Line jackpot{50, 40, 30, 20, 10, 3};  // five: the jackpot
    struct Case {
        const char* what;
        Line l1, l2, stored1, stored2;
        int32_t coins;
        float dollars;
    };
    const Case cases[] = {
        {"both stored", onlyLucky, jackpot, onlyLucky, jackpot, 1000, 250000},
        {"line 2 refused", onlyLucky, jackpot, onlyLucky, {}, 1000, 0},
        {"line 2 changed after it was stored",
         onlyLucky,
         jackpot,
         onlyLucky,
         {50, 40, 30, 20, 11, 3},
         1000,
         0},
        {"nothing stored", onlyLucky, jackpot, {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gm->currency1 = 0;
        gm->currency2 = 0;
        gm->jackpotValue = 250000;
        gm->userNumbers1 = c.l1;
        gm->userNumbers2 = c.l2;
        gm->userNumbers3 = {};
        gm->storedNumbers = {c.stored1, c.stored2, Line{}};
        Watch();
        EXPECT_EQ(gm->currency1, c.coins);
        EXPECT_FLOAT_EQ(gm->currency2, c.dollars);
        // Paid once: the lines are no longer held as stored.
        EXPECT_EQ(gm->storedNumbers[0], Line{});
        EXPECT_EQ(gm->storedNumbers[1], Line{});
    }
}

// The results' close button and the back key, at any moment: the draw is settled as its
// end would settle it (each prize once, the final update sent), and the main menu opens.
TEST_F(Results, CloseOrBackKeySettleTheDrawThenOpenTheMenu) {
    struct Case {
        const char* what;
        double before;  // seconds watched
        bool backKey;
    };
    const Case cases[] = {
        {"close during the draw", 2, false},
        {"back key during the draw", 2, true},
        {"close during the reveal", 1.1 + 5 + 7, false},
        {"back key after the results", 1.1 + 5 + 20, true},
    };
    const Line four{10, 20, 30, 40, 1, 9};   // 25 000 coins
    const Line lucky3{10, 20, 30, 1, 2, 7};  // 1$
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gm->currency1 = 0;
        gm->currency2 = 0;
        gm->userNumbers1 = four;
        gm->userNumbers2 = lucky3;
        gm->userNumbers3 = {};
        gm->storedNumbers = {four, lucky3, Line{}};
        gm->winningNumbers = {10, 20, 30, 40, 50, 7};
        zs::Prefs::Global().DeleteKey("MainMenu");
        int logins = loginLoads;
        Load(SceneNames::LotteryDraw);
        ui = w().FindComponent<LottoUIHandler>();
        Advance(1.1);
        if (c.before > 2) Tap(ui->SkipButton);
        Advance(c.before - 1.1);
        if (c.backKey) {
            w().GetInput().QueueBackKey();
            Step();
        } else {
            Tap(w().Find("LotteryDraw")->FindChild("CloseButton"));
        }
        Step(2);
        EXPECT_EQ(loginLoads, logins + 1);
        EXPECT_EQ(zs::Prefs::Global().GetInt("MainMenu"), 1);
        EXPECT_EQ(gm->currency1, 25000);
        EXPECT_FLOAT_EQ(gm->currency2, 1);
        EXPECT_EQ(gm->userNumbers1, Line{});
        EXPECT_EQ(gm->storedNumbers[0], Line{});
    }
}

// The draw scene's layout with one, two and three lines of two-digit numbers: during the
// draw the lines stay clear of the title (or it gives way to them), after it they stay
// clear of the winning numbers and of the "YOU WON!" banner, and two digits fit inside the
// white middle of every ball (the drum's, the winning row's and the lines').
TEST_F(Results, LinesClearOfTitlesAndBannerAndTwoDigitsFitTheBalls) {
    auto textBox = [](zs::Label* l, const std::string& text) {
        int tw = 0, th = 0;
        EXPECT_TRUE(zs::Fonts::Get().Measure(text, int(l->fontSize), l->bold, &tw, &th));
        zs::Vec2 k = l->GetObject().WorldScale();
        zs::Rect r;
        r.size = {float(tw) * k.x, float(th) * k.y * 0.7f};  // the digits' and capitals' height
        r.center = l->GetObject().WorldRect().center;
        return r;
    };
    auto overlap = [](const zs::Rect& a, const zs::Rect& b) {
        return a.Left() < b.Right() && b.Left() < a.Right() && a.Top() < b.Bottom() &&
               b.Top() < a.Bottom();
    };
    auto balls = [&](zs::Handle row) {
        std::vector<zs::Object*> out;
        zs::Object* r = Obj(row);
        for (size_t i = 0; r && r->ActiveInHierarchy() && i < r->ChildCount(); ++i)
            out.push_back(r->Child(i));
        return out;
    };
    // Two digits inside the ball's white middle (a bit over half its width).
    auto digitsFit = [&](zs::Object* ball) {
        zs::Label* l = ball->GetComponentInChildren<zs::Label>(true);
        ASSERT_NE(l, nullptr);
        int tw = 0, th = 0;
        ASSERT_TRUE(zs::Fonts::Get().Measure("54", int(l->fontSize), l->bold, &tw, &th));
        EXPECT_LE(float(tw), ball->size.x * 0.55f) << ball->Name() << " of " << ball->size.x;
    };
    const Line a{44, 45, 46, 47, 48, 49}, b{11, 12, 13, 14, 15, 16}, c{21, 22, 23, 24, 25, 26};
    const Line none{};
    for (int count = 1; count <= 3; ++count) {
        SCOPED_TRACE(testing::Message() << count << " lines");
        gm->userNumbers1 = a;
        gm->userNumbers2 = count > 1 ? b : none;
        gm->userNumbers3 = count > 2 ? c : none;
        gm->storedNumbers = {gm->userNumbers1, gm->userNumbers2, gm->userNumbers3};
        gm->winningNumbers = {44, 12, 23, 50, 51, 52};  // every layout wins
        Load(SceneNames::LotteryDraw);
        ui = w().FindComponent<LottoUIHandler>();
        Advance(1.1);
        std::vector<zs::Handle> rows =
            count == 1 ? std::vector<zs::Handle>{ui->SelectGrid}
                       : std::vector<zs::Handle>{ui->SelectGrid1, ui->SelectGrid2, ui->SelectGrid3};
        zs::Label* title = w().Find("LotteryDraw")->FindChild("Title")->GetComponent<zs::Label>();
        zs::Rect titleBox = textBox(title, title->text);
        zs::Rect drumGlass = w().Find("DrumGlass")->WorldRect();
        for (zs::Handle row : rows)
            for (zs::Object* ball : balls(row)) {
                digitsFit(ball);
                // Above the drum, not over its rim.
                zs::Rect r = ball->WorldRect();
                zs::Vec2 d = r.center - drumGlass.center;
                EXPECT_GE(d.Length(), drumGlass.size.x / 2 + r.size.x / 2 - 1) << ball->Name();
                if (title->color.a > 0) {
                    EXPECT_FALSE(overlap(ball->WorldRect(), titleBox)) << ball->Name();
                }
            }
        zs::Object* drum = w().Find("Balls");
        for (size_t i = 0; i < drum->ChildCount(); ++i) digitsFit(drum->Child(i));

        Tap(ui->SkipButton);
        Advance(5 + 1.5 + 1 + 3 + 4 + 4);
        ASSERT_TRUE(Shown(ui->winContainer));
        zs::Label* banner = Obj(ui->winContainer)->FindChild("Banner")->GetComponent<zs::Label>();
        zs::Rect bannerBox = textBox(banner, banner->text);
        zs::Rect titleNow = textBox(title, title->text);
        std::vector<zs::Object*> winning = balls(ui->winningParent);
        for (zs::Object* ball : winning) digitsFit(ball);
        for (zs::Handle row : rows)
            for (zs::Object* ball : balls(row)) {
                zs::Rect r = ball->WorldRect();
                EXPECT_FALSE(overlap(r, bannerBox)) << ball->Name();
                if (title->color.a > 0) {
                    EXPECT_FALSE(overlap(r, titleNow)) << ball->Name();
                }
                for (zs::Object* win : winning)
                    EXPECT_FALSE(overlap(r, win->WorldRect())) << ball->Name() << win->Name();
            }
    }
}

TEST_F(Results, AFullWalletStaysFull) {
    gm->currency1 = std::numeric_limits<int32_t>::max() - 10;
    gm->currency2 = 1e9f;
    gm->jackpotValue = 1000000;
    Play({10, 20, 30, 40, 1, 9}, {50, 40, 30, 20, 10, 3}, {});
    EXPECT_EQ(gm->currency1, std::numeric_limits<int32_t>::max());
    EXPECT_FLOAT_EQ(gm->currency2, 1e9f);
}

}  // namespace
