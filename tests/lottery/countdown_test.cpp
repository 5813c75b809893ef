// The countdown screen against a scripted server: its replies, the clock's texts,
// the draw button, the extra-line advert and the one-time hint.
#include <atomic>

#include "../common/stub_server.h"
#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "lottery/lotto_ui_handler.h"
#include "lottery/winning_numbers.h"
#include "lottery_rig.h"
#include "platform/media/sha256.h"
#include "platform/net/http.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "rewards/ads_script.h"

namespace {

using namespace zestory;
using Line = std::array<int32_t, 6>;

class Countdown : public lottery_test::LotteryRig {
  protected:
    // Opens the countdown with `reply` as the server's answer to "get_count_down".
    WinningNumbers* Open(std::string reply) {
        countdownReply = std::move(reply);
        server = std::make_unique<stub::Server>([this](const stub::Request& r) {
            if (r.Action() == "get_count_down") return stub::Reply(countdownReply);
            if (r.Action() == "draw_lottery") {
                if (holdDraw) drawGate.Wait();
                return stub::Reply("5,17,23,40,45,7");
            }
            if (r.Action() == "get_currency") return stub::Reply("100,2.5");
            if (r.Action() == "get_jackpot_value") return stub::Reply("250000");
            if (r.Action() == "get_draw_commitment") return stub::Reply(commitmentReply);
            if (r.Action() == "get_draw_proof") return stub::Reply(proofReply);
            if (r.Action() == "get_draw_anchors") {
                std::string reply = anchorsReplies.empty() ? "Error! no chain" : anchorsReplies[0];
                if (anchorsReplies.size() > 1) anchorsReplies.erase(anchorsReplies.begin());
                return stub::Reply(reply);
            }
            return stub::Reply("Success");
        });
        DatabaseManager::instance->serverUrl = server->Url();
        Load(SceneNames::WinningNumbers);
        screen = w().FindComponent<WinningNumbers>();
        EXPECT_TRUE(Settle());
        return screen;
    }
    std::string Text() { return screen->numbertext->text; }

    std::string countdownReply;
    std::string commitmentReply = "Error! no proofs here", proofReply = "Error! no proofs here";
    // The "get_draw_anchors" replies in turn (the last one stays).
    std::vector<std::string> anchorsReplies;
    // The "draw_id" of the server's last "get_draw_proof" ("" when none was asked for).
    std::string ProofAsked() const {
        // Later matches overwrite earlier ones, which leaves the last id.
        std::string id;
        for (const auto& r : server->Requests())
            if (r.Action() == "get_draw_proof") id = r.Field("draw_id");
        return id;
    }
    // Atomic because the test writes it while connection threads read it.
    std::atomic<bool> holdDraw{false};  // "draw_lottery" waits for the gate
    stub::Gate drawGate;
    // Declared after the replies and the gate, so it is destroyed first: its destructor joins
    // handlers that may still be using them.
    std::unique_ptr<stub::Server> server;
    WinningNumbers* screen = nullptr;
};

TEST_F(Countdown, RepliesFromTheServer) {
    struct Case {
        const char* reply;
        const char* text;  // after one more frame
        bool linesKept, started;
        bool extra;  // the extra line offered: only with the draw ahead
    };
    const Case cases[] = {
        {"5:42:17", "05:42:17", true, true, true},
        {"12:3:9.5", "12:03:09", true, true, true},  // fractions and no leading zero from 10
        {"0:0:0", "00:00:00", true, true, false},    // drawn, waiting to be collected
        {"Lottery Expired! Pick new numbers", "Lottery Expired! Pick new numbers", false, false,
         false},
        {"Error! unknown player", "Error! Restart the App.", true, false, false},
        {"not a time", "Loading..", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
        gm->userNumbers2 = {7, 8, 9, 10, 11, 12};
        gm->winningNumbers = {1, 1, 1, 1, 1, 1};
        Open(c.reply);
        Step();
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(screen->isStarted, c.started);
        EXPECT_EQ(gm->userNumbers1[0] != 0, c.linesKept);
        EXPECT_EQ(gm->userNumbers2[0] != 0, c.linesKept);
        EXPECT_EQ(gm->winningNumbers[0] != 0, c.linesKept);
        EXPECT_EQ(Shown(screen->ExtraButton), c.extra);
        EXPECT_EQ(Shown(screen->HintWindow), c.extra && &c == &cases[0]);  // the first offer
        // An expiry deletes the lines on the server too and takes the extra line away.
        auto actions = server->Actions();
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "delete_user_numbers"),
                  c.linesKept ? 0 : 1);
        if (!c.linesKept) {
            EXPECT_FALSE(Shown(screen->ExtraButton));
        }
        Step(30);
        if (!c.started) {
            EXPECT_EQ(Text(), c.text);  // final messages stay
        }
    }
}

TEST_F(Countdown, LastSecondThenTheDrawButton) {
    gm->userNumbers1 = {5, 12, 23, 34, 45, 7};
    // Set before the server exists, so the draw request cannot slip through unheld.
    holdDraw = true;
    Open("0:0:1");
    std::vector<std::string> texts;
    int shownAt = -1;
    // Two seconds of virtual time for a one-second countdown, so the list would also catch a text
    // that came after zero.
    for (int f = 0; f < 120; ++f) {
        Step();
        // Records changes only, so the list is the sequence of different texts, however many
        // frames each one lasted.
        if (texts.empty() || texts.back() != Text()) texts.push_back(Text());
        if (shownAt < 0 && Shown(screen->resultButton)) shownAt = f;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"00:00:01", "00:00:00"}));
    // One second at 60 frames a second ends near frame 60; three frames either way are allowed for
    // rounding.
    EXPECT_NEAR(shownAt, 60, 3);
    EXPECT_FALSE(Shown(screen->_countDownPanel));
    EXPECT_FALSE(Shown(screen->ExtraButton));
    // The draw: the button turns red with "Loading...", a second tap does nothing, and
    // the winning numbers open the draw scene.
    Tap(screen->resultButton);
    zs::Object* button = Obj(screen->resultButton);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetComponent<zs::Image>()->color, (zs::Color{255, 0, 0, 255}));
    EXPECT_EQ(button->Child(0)->GetComponent<zs::Label>()->text, "Loading...");
    EXPECT_FALSE(screen->allowLotteryDraw);
    Tap(screen->resultButton);  // ignored: the draw is under way
    // Must come before Settle, since the held draw counts as in flight and would keep Settle
    // stepping.
    drawGate.Open();
    EXPECT_TRUE(Settle());
    Step(2);
    EXPECT_EQ(Scene(), SceneNames::LotteryDraw);
    auto actions = server->Actions();
    // Exactly one draw request although the button was tapped twice.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "draw_lottery"), 1);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "get_currency"), 1);
    EXPECT_EQ(gm->winningNumbers, (Line{5, 17, 23, 40, 45, 7}));
}

// The largest floats a reply can carry count down like any time, with no conversion
// that overflows (the sanitizer build checks float-to-integer casts).
TEST_F(Countdown, AHostileTimeOfHugeFloatsIsShownWithoutOverflow) {
    gm->userNumbers1 = {5, 12, 23, 34, 45, 7};
    Open("3.4e38:3.4e38:3.4e38");
    for (int f = 0; f < 5; ++f) Step();
    std::string shown = Text();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), ":00") << shown;
    EXPECT_FALSE(screen->allowLotteryDraw);
}

TEST_F(Countdown, MinuteRollOverShowsZeroSecondsOnce) {
    EXPECT_EQ(CountdownScreenBase::SecondsPart(60), "00");
    EXPECT_EQ(CountdownScreenBase::SecondsPart(59.9f), "59");
    EXPECT_EQ(CountdownScreenBase::SecondsPart(9.99f), "09");
    EXPECT_EQ(CountdownScreenBase::SecondsPart(0.2f), "00");
    // A hostile countdown's seconds are far outside any integer: shown as 0..60's ends.
    EXPECT_EQ(CountdownScreenBase::SecondsPart(3.4e38f), "00");
    EXPECT_EQ(CountdownScreenBase::SecondsPart(-3.4e38f), "00");
    EXPECT_EQ(CountdownScreenBase::SecondsPart(-1), "00");
    EXPECT_EQ(CountdownScreenBase::TimePart(3), "03");
    EXPECT_EQ(CountdownScreenBase::TimePart(10), "10");
    EXPECT_EQ(CountdownScreenBase::TimePart(2.5f), "02.5");
    gm->userNumbers1 = {5, 12, 23, 34, 45, 7};
    Open("0:2:0.5");
    std::vector<std::string> texts;
    for (int f = 0; f < 80; ++f) {
        Step();
        if (texts.empty() || texts.back() != Text()) texts.push_back(Text());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"00:02:00", "00:01:00", "00:01:59"}));
}

TEST_F(Countdown, LayoutsAndTheExtraLineHintOnce) {
    struct Case {
        bool second, third;
        bool doubleLine, thirdRow, extra;
    };
    // With one line the single layout shows, with two the double one, with three the third row as
    // well; the extra button goes once the third line is taken.
    const Case cases[] = {{false, false, false, false, true},
                          {true, false, true, false, true},
                          {true, true, true, true, false}};
    for (const Case& c : cases) {
        gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
        // A Line of zeros stands for a line that has not been picked.
        gm->userNumbers2 = c.second ? Line{7, 8, 9, 10, 11, 12} : Line{};
        gm->userNumbers3 = c.third ? Line{13, 14, 15, 16, 17, 18} : Line{};
        Open("1:0:0");
        EXPECT_EQ(Shown(screen->DoubleLine), c.doubleLine);
        EXPECT_EQ(Shown(screen->SelectedNumbers), !c.doubleLine);
        EXPECT_EQ(Shown(screen->SelectedNumbers3), c.thirdRow);
        EXPECT_EQ(Shown(screen->ExtraButton), c.extra);
        // The hint shows on the first visit only.
        EXPECT_EQ(Shown(screen->HintWindow), &c == &cases[0]);
    }
}

class CountdownWithShell : public Countdown {
  protected:
    // SetUp calls Configure before it reads withShell, so setting the flag later would have no
    // effect.
    void Configure() override { withShell = true; }
};

TEST_F(CountdownWithShell, TheMenuButtonOpensTheSideBar) {
    gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
    Open("1:0:0");
    Tap(Obj(screen->HintWindow)->FindChild("CloseButton"));
    zs::Object* top = MenuCanvas::instance ? MenuCanvas::instance->TopLevelPanel() : nullptr;
    zs::Object* bar = top ? top->FindChild("Sidebar") : nullptr;
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->ActiveInHierarchy());
    Tap(screen->GetObject().FindChild("SidebarButton"));
    EXPECT_TRUE(bar->ActiveInHierarchy());
    EXPECT_GT(bar->WorldRect().Right(), -540.0f);  // on screen, not off to its left
}

TEST_F(Countdown, ExtraLineOnlyAfterAFinishedAdvert) {
    struct Case {
        const char* mode;
        bool skip;
        const char* log;
        bool opens;
    };
    // Four advert outcomes, each run with one line and with two. Only an advert watched to its end
    // may open the next line's scene; the others must leave the player on the countdown.
    const Case cases[] = {
        {"ready", false, "The ad was successfully shown.", true},
        {"ready", true, "The ad was skipped before reaching the end.", false},
        {"failing", false, "The ad failed to be shown.", false},
        {"unavailable", false, nullptr, false},
    };
    for (bool second : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mode << (c.skip ? " skipped" : "") << second);
            // The settings are written before Initialize, which is handed them.
            zs::Settings::Global().Set("adsGameId", "test");
            zs::Settings::Global().Set("adsMode", c.mode);
            zs::Settings::Global().Set("adsSeconds", 2);
            zs::Advertisement::Global().Initialize("test", false, zs::Settings::Global());
            zs::Prefs::Global().SetInt("Extra line hint", 1);
            gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
            gm->userNumbers2 = second ? Line{7, 8, 9, 10, 11, 12} : Line{};
            gm->userNumbers3 = {};
            Open("1:0:0");
            // Created anew for each case, so a message from an earlier advert cannot satisfy this
            // one.
            zs::LogCapture log;
            Tap(screen->ExtraButton);
            zs::Advertisement& ads = zs::Advertisement::Global();
            EXPECT_EQ(ads.IsShowing(), std::string(c.mode) == "ready");
            if (c.skip) {
                zs::Object* ad = Obj(ads.Current());
                ASSERT_NE(ad, nullptr);
                // Half a second into a two-second advert, so the skip comes well before its end.
                Step(30);
                Tap(ad->FindChild("SkipButton"));
            }
            // Longer than the two-second advert, so one that is not skipped has finished by now.
            Advance(2.5);
            EXPECT_FALSE(ads.IsShowing());
            if (c.log) {
                EXPECT_TRUE(log.Contains(c.log));
            }
            std::string expected(
                c.opens ? (second ? SceneNames::ThirdLineLotto : SceneNames::SecondLineLotto)
                        : SceneNames::WinningNumbers);
            EXPECT_EQ(Scene(), expected);
            // The target scene is chosen by the number of lines even when the advert is skipped or
            // fails; only the actual change of scene depends on the outcome.
            EXPECT_EQ(AdsScript::instance->SceneNameToBeLoaded,
                      second ? "ThirdLineLotto" : "SecondLineLotto");
        }
}

}  // namespace

// A draw of a seed chain: the results screen checks its seed against the anchor first seen of
// the server (kept while the countdown showed the commitment), never against a later one.
TEST_F(Countdown, TheResultsSayWhetherTheDrawVerifiesFromTheKeptAnchor) {
    const std::string seed = "3f9a1c0b" + std::string(56, 'e');
    auto hash = [](const std::string& hex) { return zs::HexText(zs::Sha256(*zs::HexBytes(hex))); };
    const std::string commitment = hash(seed), anchor = hash(commitment);
    const std::array<int32_t, 6> numbers = *NumbersFromSeed(seed);
    std::string text;
    for (int32_t n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
    // Draw 42 is the second of a chain from draw 41: two hashes from its seed to the anchor.
    auto anchors = [](const std::string& end, const char* at = "1766550000") {
        return "0;41;5;" + end + ";" + at;
    };
    struct Case {
        const char* what;
        std::vector<std::string> anchors;  // at the countdown, then at the results
        std::string numbers;
        const char* shown;
    };
    const std::string other(64, 'a');
    const Case cases[] = {
        {"kept and unchanged", {anchors(anchor)}, text, " verified"},
        {"another anchor later", {anchors(anchor), anchors(other)}, text, " could not be verified"},
        {"numbers not the seed's", {anchors(anchor)}, "1,2,3,4,5,6", " could not be verified"},
        {"published after the draw",
         {anchors(anchor, "1766556000")},
         text,
         " could not be verified"},
        {"no chain", {"Error! no draw chain is published"}, text, " could not be verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);  // each Open starts a new server: its anchors are kept apart
        gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
        gm->winningNumbers = numbers;
        anchorsReplies = c.anchors;
        commitmentReply = "42;1766556000;" + commitment + ";1766550000";
        proofReply = "42;1766556000;" + commitment + ";1766550000;" + seed + ";" + c.numbers;
        Open("0:0:30");
        Load(SceneNames::LotteryDraw);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(w().FindComponent<LottoUIHandler>()->seedText->text,
                  std::string("Draw #42") + c.shown + " \u00b7 seed 3f9a1c0b\u2026");
        // The first anchors seen are in the preferences, for the next run to check against.
        const zs::Prefs& prefs = zs::Prefs::Global();
        EXPECT_EQ(prefs.GetString("drawAnchors " + server->Url()),
                  c.anchors[0].starts_with("Error") ? "" : c.anchors[0]);
        EXPECT_EQ(prefs.GetInt("drawAnchorsChanged " + server->Url()), c.anchors.size() > 1);
    }
}

TEST_F(Countdown, CommitmentThenSeedInTheSmallPrintAndNothingOnAnError) {
    const std::string commitment(64, 'c'), seed = "3f9a1c0b" + std::string(56, 'e');
    gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
    gm->winningNumbers = {5, 17, 23, 40, 45, 7};
    commitmentReply = "42;1766556000;" + commitment + ";1766552400";
    proofReply = "42;1766556000;" + commitment + ";1766552400;" + seed + ";5,17,23,40,45,7";
    Open("0:0:30");
    EXPECT_EQ(screen->commitmentText->text, "Draw #42 \u00b7 commitment cccccccc\u2026");
    Load(SceneNames::LotteryDraw);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ProofAsked(), "42");
    EXPECT_EQ(w().FindComponent<LottoUIHandler>()->seedText->text,
              "Draw #42 could not be verified \u00b7 seed 3f9a1c0b\u2026");

    // An old server (or an error) offers no proof: the small print stays empty and the
    // results screen asks for none.
    commitmentReply = "Error! unknown action";
    Open("0:0:30");
    EXPECT_EQ(screen->commitmentText->text, "");
    Load(SceneNames::LotteryDraw);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ProofAsked(), "");
    EXPECT_EQ(w().FindComponent<LottoUIHandler>()->seedText->text, "");
}
