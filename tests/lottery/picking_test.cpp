// The picking screens through taps: five distinct numbers in the lowest empty slot,
// deselecting, the lucky phase, quick pick, confirm, close and the back key.
#include <functional>
#include <set>

#include "../common/stub_server.h"
#include "backend/database_manager.h"
#include "lottery/lotto_machine.h"
#include "lottery_rig.h"
#include "platform/net/http.h"

namespace {

using namespace zestory;
using Line = std::array<int32_t, 6>;

// The tests load a picking scene, tap number buttons found by name, and compare the line held in
// gm with the screen's counter, phase flag and displays. Open has to come first, because the other
// helpers go through the screen pointer it sets. Each Open replaces that pointer with the new
// scene's screen. The lines in gm outlive a scene load, so a test sets them before Open to choose
// what the screen starts with.
class Picking : public lottery_test::LotteryRig {
  protected:
    // The search is by the base class, so one helper serves all three scenes. A test that needs
    // members of LottoMachine, SecondLine or ThirdLine casts the result to the class of the scene
    // it opened.
    PickingScreen* Open(std::string_view scene) {
        Load(scene);
        screen = w().FindComponent<PickingScreen>();
        return screen;
    }
    // Buttons are looked up by object name, which is the decimal number itself: Number(7) is the
    // panel's child named "7".
    zs::Object* Number(int n) {
        return Obj(screen->NormalNumberPanel)->FindChild(std::to_string(n));
    }
    zs::Object* Lucky(int n) { return Obj(screen->LuckyNumberPanel)->FindChild(std::to_string(n)); }
    // The displays of the normal row (slot i's ball).
    zs::Object* Display(int i) { return Obj(screen->NormalNumberSelectPanel)->Child(size_t(i)); }
    // The lucky panel comes up some frames after the phase starts, so tests wait here before
    // tapping a lucky number. A failed ASSERT returns from this helper only; the calling test
    // carries on.
    void LuckyPhase() {
        ASSERT_TRUE(StepUntil([&] { return Shown(screen->LuckyNumberPanel); }));
    }
    PickingScreen* screen = nullptr;
};

TEST_F(Picking, TapsFillTheLowestEmptySlot) {
    struct Case {
        const char* what;
        std::vector<int> taps;  // a repeated number deselects it
        Line line;
        int counter;
        bool luckyPhase;
    };
    // In the third case 7, 19 and 33 take slots 0 to 2, the second 19 empties slot 1, and 54 lands
    // there instead of in slot 3. In the last, 2 is freed, 9 takes slot 1 and 5 takes slot 4, so
    // the phase starts on the fifth number held, which is the seventh tap.
    const Case cases[] = {
        {"three picks", {7, 19, 33}, {7, 19, 33, 0, 0, 0}, 3, false},
        {"deselect the second", {7, 19, 33, 19}, {7, 0, 33, 0, 0, 0}, 2, false},
        {"a new pick takes the freed slot", {7, 19, 33, 19, 54}, {7, 54, 33, 0, 0, 0}, 3, false},
        {"five distinct start the lucky phase", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0}, 5, true},
        {"refill after deselect", {1, 2, 3, 4, 2, 9, 5}, {1, 9, 3, 4, 5, 0}, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied before the scene loads, so that the numbers of the previous case are not already
        // held when the screen starts.
        gm->userNumbers1 = {};
        Open(SceneNames::LottoMachine);
        for (int n : c.taps) Tap(Number(n));
        EXPECT_EQ(gm->userNumbers1, c.line);
        EXPECT_EQ(screen->counter, c.counter);
        EXPECT_EQ(screen->nextPhase, c.luckyPhase);
        // Every held number shows in its slot's display and in its button's sprite.
        for (int i = 0; i < 5; ++i) {
            // An empty slot holds 0, and its display must then be blank and not show "0".
            int32_t n = gm->userNumbers1[size_t(i)];
            EXPECT_EQ(Display(i)->GetComponentInChildren<zs::Label>(true)->text,
                      n ? std::to_string(n) : "");
        }
        for (int n = 1; n <= 54; ++n) {
            // The search covers slots 0 to 4 only, since slot 5 is the lucky number and has its
            // own panel. The zeros of empty slots cannot match, because n starts at 1. Comparing
            // both ways also catches a button that stays highlighted after its number was
            // deselected.
            bool held = std::find(c.line.begin(), c.line.begin() + 5, n) != c.line.begin() + 5;
            EXPECT_EQ(Number(n)->GetComponent<zs::Image>()->sprite.texture ==
                          screen->selectSprite.texture,
                      held)
                << n;
        }
    }
}

TEST_F(Picking, LuckyPhaseConfirmAndSave) {
    Open(SceneNames::LottoMachine);
    for (int n : {5, 12, 23, 34, 45}) Tap(Number(n));
    LuckyPhase();
    EXPECT_EQ(screen->SelectText->text, "Select a lucky number");
    EXPECT_FALSE(Shown(screen->Confirm));
    Tap(Lucky(12));  // may repeat one of the five
    EXPECT_EQ(gm->userNumbers1, (Line{5, 12, 23, 34, 45, 12}));
    EXPECT_TRUE(Shown(screen->Confirm));
    EXPECT_FALSE(Shown(screen->QuickPickButton));
    Tap(Lucky(40));  // a second lucky number cannot be added
    EXPECT_EQ(gm->userNumbers1[5], 12);
    Tap(Lucky(12));  // tapping it again clears it
    EXPECT_EQ(gm->userNumbers1[5], 0);
    EXPECT_TRUE(Shown(screen->QuickPickButton));
    Tap(Lucky(7));
    EXPECT_EQ(gm->userNumbers1, (Line{5, 12, 23, 34, 45, 7}));
    EXPECT_TRUE(Shown(screen->Confirm));
}

// What the server makes of a confirmed line: only its "Success" stores the line and opens
// the countdown. A reply that refuses it drops the line and puts the screen back at its
// start; no reply at all leaves the line and the screen as before the confirm. Either
// way the player is told in one line and has the screen's buttons back.
TEST_F(Picking, ConfirmStoresOnlyWhatTheServerTook) {
    struct Case {
        const char* what;
        stub::Response reply;
        const char* scene;
        Line line;       // the player's line 1 afterwards
        Line stored;     // the line the player state holds as stored
        bool confirm;    // CONFIRM offered
        bool quickPick;  // QUICK PICK offered
        const char* message;
    };
    const Line picked{5, 12, 23, 34, 45, 7};
    const Case cases[] = {
        {"stored", stub::Reply("Success"), "WinningNumbers", picked, picked, false, false, ""},
        {"refused",
         stub::Reply("Error! the stored lines wait for their draw to be collected"),
         "LottoMachine",
         {},
         {},
         false,
         true,
         "Not accepted for this draw. Pick a new line."},
        {"anything but Success",
         stub::Reply("Stored maybe"),
         "LottoMachine",
         {},
         {},
         false,
         true,
         "Not accepted for this draw. Pick a new line."},
        {"server failing",
         stub::Reply("", 500),
         "LottoMachine",
         picked,
         {},
         true,
         false,
         "Your numbers could not be sent. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stub::Gate gate;
        stub::Server server([&](const stub::Request& r) {
            if (r.Action() == "set_user_numbers") gate.Wait();
            return r.Action() == "set_user_numbers" ? c.reply : stub::Reply("Error! none");
        });
        DatabaseManager::instance->serverUrl = server.Url();
        gm->userNumbers1 = {};
        gm->storedNumbers = {};
        Open(SceneNames::LottoMachine);
        for (int n : {5, 12, 23, 34, 45}) Tap(Number(n));
        LuckyPhase();
        Tap(Lucky(7));
        Tap(screen->Confirm);
        // While the server answers, the confirmed line shows at the foot.
        auto* lm = static_cast<LottoMachine*>(screen);
        std::vector<std::string> row;
        zs::Object* confirmed = Obj(lm->selectedNumbers);
        for (size_t i = 0; i < confirmed->ChildCount(); ++i)
            row.push_back(confirmed->Child(i)->GetComponentInChildren<zs::Label>(true)->text);
        EXPECT_EQ(row, (std::vector<std::string>{"5", "12", "23", "34", "45", "7"}));
        gate.Open();
        ASSERT_TRUE(Settle());
        Step(2);
        EXPECT_EQ(Scene(), c.scene);
        EXPECT_EQ(gm->userNumbers1, c.line);
        EXPECT_EQ(gm->storedNumbers[0], c.stored);
        if (Scene() != SceneNames::LottoMachine) continue;
        EXPECT_EQ(Shown(screen->Confirm), c.confirm);
        EXPECT_EQ(Shown(screen->QuickPickButton), c.quickPick);
        EXPECT_EQ(screen->StoreMessage->text, c.message);
        EXPECT_EQ(Shown(screen->LuckyNumberPanel), c.confirm);
        EXPECT_EQ(Shown(screen->NormalNumberPanel), !c.confirm);
        EXPECT_TRUE(w().Find("LottoMachine")->FindChild("CloseButton")->ActiveInHierarchy());
        // The screen works on from there: a refused line is picked anew and sent again, a
        // failed one is sent again as it is.
        if (!c.confirm) {
            EXPECT_EQ(screen->counter, 0);
            for (int n = 1; n <= 54; ++n)
                EXPECT_NE(Number(n)->GetComponent<zs::Image>()->sprite.texture,
                          screen->selectSprite.texture)
                    << n;
            for (int n : {1, 2, 3, 4, 5}) Tap(Number(n));
            EXPECT_EQ(screen->StoreMessage->text, "");  // said once; gone as the player picks on
            LuckyPhase();
            Tap(Lucky(9));
            EXPECT_EQ(gm->userNumbers1, (Line{1, 2, 3, 4, 5, 9}));
        }
        size_t sent = server.Count();
        Tap(screen->Confirm);
        ASSERT_TRUE(Settle());
        EXPECT_GT(server.Count(), sent);
    }
}

// A line picked and confirmed quicker than the grid's turn to the lucky numbers: the
// server's refusal puts the screen back at its start, and the turn, ending after it, does
// not bring the lucky grid or its back button back over it.
TEST_F(Picking, ARefusalDuringThePhaseChangeStands) {
    stub::Server server([](const stub::Request& r) {
        return stub::Reply(r.Action() == "set_user_numbers" ? "Error! too late" : "Error! none");
    });
    DatabaseManager::instance->serverUrl = server.Url();
    gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
    gm->storedNumbers[0] = gm->userNumbers1;
    auto* s = static_cast<SecondLine*>(Open(SceneNames::SecondLineLotto));
    screen = s;
    Tap(screen->QuickPickButton);
    Tap(screen->ContinueButton);
    Tap(screen->QuickPickButton);  // the lucky number, while the grid still turns
    Tap(screen->Confirm);
    ASSERT_TRUE(Settle());
    Advance(1);
    EXPECT_EQ(gm->userNumbers2, Line{});
    EXPECT_EQ(gm->userNumbers1, (Line{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(Shown(screen->NormalNumberPanel));
    EXPECT_FALSE(Shown(screen->LuckyNumberPanel));
    EXPECT_FALSE(Shown(s->returnButton));
    EXPECT_TRUE(Shown(screen->QuickPickButton));
    EXPECT_EQ(screen->SelectText->text, "Pick 5 Extra Numbers");
    // The grid's numbers are there to be picked again, not faded out with its turn.
    for (int n = 1; n <= 54; ++n)
        EXPECT_EQ(Number(n)->GetComponent<zs::Image>()->color.a, 255) << n;
}

TEST_F(Picking, QuickPickThenContinueAndBack) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        zs::Random::Seed(seed);
        gm->userNumbers1 = {};
        Open(SceneNames::LottoMachine);
        Tap(Number(9));
        Tap(screen->QuickPickButton);
        const Line& l = gm->userNumbers1;
        std::set<int32_t> five(l.begin(), l.begin() + 5);
        EXPECT_EQ(five.size(), 5u);
        EXPECT_TRUE(*five.begin() >= 1 && *five.rbegin() <= 54);
        EXPECT_EQ(l[5], 0);
        EXPECT_EQ(screen->counter, 5);
        EXPECT_FALSE(screen->nextPhase);  // quick pick does not enter the lucky phase
        EXPECT_TRUE(Shown(screen->ContinueButton));
        // An unpicked number changes nothing now.
        int other = 1;
        while (five.count(other)) ++other;
        Tap(Number(other));
        EXPECT_EQ(gm->userNumbers1, l);
        EXPECT_FALSE(screen->nextPhase);
        Tap(screen->ContinueButton);
        LuckyPhase();
        Tap(screen->QuickPickButton);
        EXPECT_GE(gm->userNumbers1[5], 1);
        EXPECT_LE(gm->userNumbers1[5], 54);
        EXPECT_EQ(screen->counter, 6);
    }
    // Back to the numbers keeps the lucky number and the count.
    Tap(Obj(screen->LuckyNumberSelectPanel)->FindChild("BackToNumbers"));
    ASSERT_TRUE(StepUntil([&] { return Shown(screen->NormalNumberPanel); }));
    EXPECT_EQ(screen->SelectText->text, "Pick 5 Numbers");
    EXPECT_FALSE(screen->nextPhase);
    EXPECT_NE(gm->userNumbers1[5], 0);
    EXPECT_EQ(screen->counter, 6);
    // New numbers by quick pick, then on: the lucky number still held is the one lit, and
    // the line can be confirmed at once (CONFIRM, not QUICK PICK, as after picking it).
    int32_t luckyHeld = gm->userNumbers1[5];
    Tap(screen->QuickPickButton);
    Tap(screen->ContinueButton);
    LuckyPhase();
    ASSERT_TRUE(StepUntil([&] { return Shown(screen->Confirm); }));
    EXPECT_FALSE(Shown(screen->QuickPickButton));
    EXPECT_EQ(gm->userNumbers1[5], luckyHeld);
    EXPECT_EQ(Lucky(luckyHeld)->GetComponent<zs::Image>()->sprite.texture,
              screen->selectSprite.texture);
}

// All six slots are filled, so there is nothing to pick. Load is used instead of Open because the
// test needs no screen pointer, and one step is enough for the scene to change.
TEST_F(Picking, HeldFirstLineGoesStraightToTheCountdown) {
    gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
    Load(SceneNames::LottoMachine);
    Step();
    EXPECT_EQ(Scene(), SceneNames::WinningNumbers);
}

TEST_F(Picking, BackKeyDropsOnlyThisScreensLine) {
    const std::string_view scenes[] = {SceneNames::LottoMachine, SceneNames::SecondLineLotto,
                                       SceneNames::ThirdLineLotto};
    for (int line = 1; line <= 3; ++line) {
        SCOPED_TRACE(line);
        gm->userNumbers1 = line == 1 ? Line{} : Line{1, 2, 3, 4, 5, 6};
        gm->userNumbers2 = line == 3 ? Line{7, 8, 9, 10, 11, 12} : Line{};
        gm->userNumbers3 = {};
        Open(scenes[line - 1]);
        Tap(Number(40));
        Line before1 = gm->userNumbers1, before2 = gm->userNumbers2;
        int logins = loginLoads;
        w().GetInput().QueueBackKey();
        Step(2);
        EXPECT_EQ(loginLoads, logins + 1);
        EXPECT_EQ(zs::Prefs::Global().GetInt("MainMenu"), 1);
        Line& own = line == 1 ? gm->userNumbers1 : line == 2 ? gm->userNumbers2 : gm->userNumbers3;
        EXPECT_EQ(own, Line{});
        if (line != 1) {
            EXPECT_EQ(gm->userNumbers1, before1);
        }
        if (line == 3) {
            EXPECT_EQ(gm->userNumbers2, before2);
        }
    }
}

TEST_F(Picking, ExtraLineScreensCloseWithoutSaving) {
    gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
    Open(SceneNames::SecondLineLotto);
    EXPECT_EQ(screen->SelectText->text, "Pick 5 Extra Numbers");
    for (int n : {10, 11, 12, 13, 14}) Tap(Number(n));
    LuckyPhase();
    auto* second = static_cast<SecondLine*>(screen);
    EXPECT_TRUE(Shown(second->returnButton));
    Tap(Lucky(3));
    EXPECT_FALSE(Shown(second->returnButton));
    EXPECT_EQ(gm->userNumbers2, (Line{10, 11, 12, 13, 14, 3}));
    // Closing drops the unsaved line: it was never stored, so it is not in the draw.
    Tap(screen->GetObject().FindChild("CloseButton"));
    Step();
    EXPECT_EQ(Scene(), SceneNames::WinningNumbers);
    EXPECT_EQ(gm->userNumbers1, (Line{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(gm->userNumbers2, Line{});
    // A half-picked third line goes the same way; the two held lines stay.
    gm->userNumbers2 = {7, 8, 9, 10, 11, 12};
    Open(SceneNames::ThirdLineLotto);
    for (int n : {20, 21}) Tap(Number(n));
    Tap(screen->GetObject().FindChild("CloseButton"));
    Step();
    EXPECT_EQ(Scene(), SceneNames::WinningNumbers);
    EXPECT_EQ(gm->userNumbers2, (Line{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(gm->userNumbers3, Line{});
}

TEST_F(Picking, ExtraLineScreensShowTheLinesAlreadyHeld) {
    auto texts = [&](zs::Handle row) {
        std::vector<std::string> out;
        // The walk is depth first, parent before children, so texts come out in hierarchy order
        // however deep the labels sit. It is a std::function because the lambda has to call
        // itself.
        std::function<void(zs::Object*)> walk = [&](zs::Object* o) {
            if (auto* l = o->GetComponent<zs::Label>()) out.push_back(l->text);
            for (size_t i = 0; i < o->ChildCount(); ++i) walk(o->Child(i));
        };
        walk(Obj(row));
        return out;
    };
    const std::vector<std::string> one{"1", "2", "3", "4", "5", "6"},
        two{"7", "8", "9", "10", "11", "12"};
    gm->userNumbers1 = {1, 2, 3, 4, 5, 6};
    Open(SceneNames::SecondLineLotto);
    EXPECT_EQ(texts(static_cast<SecondLine*>(screen)->SelectedNumbers1), one);
    gm->userNumbers2 = {7, 8, 9, 10, 11, 12};
    Open(SceneNames::ThirdLineLotto);
    auto* third = static_cast<ThirdLine*>(screen);
    EXPECT_EQ(texts(third->SelectedNumbers1), one);
    EXPECT_EQ(texts(third->SelectedNumbers2), two);
    // The line being picked stays empty until it is confirmed.
    EXPECT_NE(texts(third->SelectedNumbers3), one);
}

TEST_F(Picking, ReducedScreenTakesFourThenTwo) {
    // No scene is loaded here: a bare object carries the component, and the click handler is
    // called directly with a hand-made button whose name and label are both "7".
    zs::Object* o = w().Create("Reduced");
    auto* s = o->AddComponent<LottoMachine2>();
    zs::Object* b = w().Create("7", o);
    w().Create("Text", b)->AddComponent<zs::Label>()->text = "7";
    // The same button counts every time, since this screen does not deselect: four calls fill the
    // first numbers, two more reach the sixth, and the last two must do no harm.
    for (int i = 0; i < 8; ++i) s->GetDigitOnClick(b);
    EXPECT_EQ(s->FirstNumber, 7);
    EXPECT_EQ(s->SixthNumber, 7);
    EXPECT_EQ(s->counter, 1);             // the lucky phase starts once, at the fourth number
    EXPECT_EQ(gm->userNumbers1, Line{});  // it saves nothing
}

}  // namespace
