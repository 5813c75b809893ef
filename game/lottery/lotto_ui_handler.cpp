/*
 * Scores up to three picked lines against the winning numbers as soon as the draw scene opens,
 * then shows and pays the outcome. `OnFirstFrame` fills the match flags, counts and prizes;
 * `OnFrame` runs a clock that starts once `Controller::n` is 6 and times the entrance, and past 11
 * seconds it starts `CheckForResults`, which reveals the winning lines one after another. Both
 * `Reveal` and an early close pay through `Credit`, whose flag per line keeps a prize from being
 * added twice. `FinalUpdate` has to come after the credits, since it starts the updates that
 * follow the draw.
 */
#include "lottery/lotto_ui_handler.h"

#include <algorithm>
#include <vector>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "lottery/controller.h"
#include "lottery/lotto_machine.h"
#include "lottery/prizes.h"
#include "lottery/winning_numbers.h"
#include "platform/object/log.h"
#include "platform/render/render_blur.h"
#include "platform/storage/prefs.h"
#include "protocol/wallet.h"
#include "text/number_text.h"

namespace zestory {
namespace {

// Every T on the object of `h` and below it, shown or hidden.
template <class T>
std::vector<T*> ComponentsUnder(zs::World& w, zs::Handle h) {
    zs::Object* o = w.Get(h);
    // A missing object gives an empty vector, so the callers' bounded loops simply do nothing.
    return o ? o->GetComponentsInChildren<T>(true) : std::vector<T*>{};
}

// Asked again every frame once its time has come: a state that is playing or has
// played to its end is left alone (the engine's animator would start it over).
void PlayState(zs::Object* o, const char* state) {
    if (auto* a = o ? o->GetComponent<zs::Animator>() : nullptr)
        if (a->CurrentState() != state) a->Play(state);
}

}  // namespace

void CameraBlur::OnAfterFrame() {
    if (auto* blur = GetObject().GetComponent<zs::BackdropBlur>()) {
        blur->radius = enabledEffect ? blurSize * kReachPerSize : 0;
        blur->passes = iterations;
    }
    if (auto* img = GetObject().GetComponent<zs::Image>()) {
        // The tint reaches full strength at a blur size of 3 and is capped there: size 1.5 gives k
        // = 0.5 and alpha 35, size 3 or more gives alpha 70 of 255.
        float k = enabledEffect ? std::min(1.0f, blurSize / 3.0f) : 0.0f;
        img->color.a = uint8_t(k * 70);
    }
}

// Reads the object's own flag, not its parents'; an object that is gone counts as hidden.
bool LottoUIHandler::Shown(zs::Handle h) const {
    zs::Object* o = GetWorld().Get(h);
    return o && o->ActiveSelf();
}

void LottoUIHandler::SetShown(zs::Handle h, bool shown) {
    if (zs::Object* o = GetWorld().Get(h)) o->SetActive(shown);
}

void LottoUIHandler::OnEnable() {
    if (MenuCanvas* menu = MenuCanvas::instance)
        if (zs::Object* front = menu->FrontPanel(); front && !front->ActiveSelf()) front->Show();
}

// Any proof that arrives, verified or not, ends the retries in `AskForProof`, even when there is
// no label to write it to.
void LottoUIHandler::SetDrawProof(const DrawProof& proof) {
    proofShown = true;
    if (zs::Label* l = seedText.Get())
        l->text = "Draw #" + std::to_string(proof.drawId) +
                  (proof.verified ? " verified" : " could not be verified") + " \u00b7 seed " +
                  ProofPrefix(proof.seed);
}

void LottoUIHandler::OnFirstFrame() {
    if (zs::Object* cam = GetWorld().Find("MainCamera"))
        cameraBlur = cam->GetComponent<CameraBlur>();
    // The design canvas is 1920 units high: the blur reaches its largest at 3.
    blurSizeMax = 3 / gameHeight * 1920;
    // The seed of the draw whose commitment the countdown showed: nothing without one.
    if (shownDrawId != 0) StartTask(AskForProof());

    GameManager* gm = GameManager::instance;
    if (!gm) return;
    zs::World& w = GetWorld();
    // A nonzero first slot marks a line as picked. With a second line the screen uses the
    // multi-line layout and hides `selectedParent`, which `OnFrame` later checks to choose the
    // matching slide animation.
    if (gm->userNumbers2[0] != 0) {
        SetShown(DoubleLine, true);
        SetShown(selectedParent, false);
        FillLineTexts(w.Get(SelectGrid1), gm->userNumbers1);
        FillLineTexts(w.Get(SelectGrid2), gm->userNumbers2);
        if (gm->userNumbers3[0] != 0) {
            SetShown(SelectGrid3, true);
            FillLineTexts(w.Get(SelectGrid3), gm->userNumbers3);
        }
    } else {
        FillLineTexts(w.Get(SelectGrid), gm->userNumbers1);
    }
    // Labels are paired with winning numbers by their place in the hierarchy, so the six number
    // labels have to come first under `winningParent`.
    std::vector<zs::Label*> winTexts = ComponentsUnder<zs::Label>(w, winningParent);
    for (size_t i = 0; i < winTexts.size() && i < 6; ++i)
        winTexts[i]->text = std::to_string(gm->winningNumbers[i]);

    // Only a line the server holds for this draw is played: one it refused, or one that
    // was never sent, shows but matches nothing.
    std::array<std::array<int32_t, 6>, 3> played{gm->userNumbers1, gm->userNumbers2,
                                                 gm->userNumbers3};
    // The comparison covers all six slots in order, so the same numbers in another order count as
    // a different line. An unused line that is zero on both sides passes without a log entry.
    for (size_t k = 0; k < 3; ++k)
        if (played[k] != gm->storedNumbers[k]) {
            if (played[k][0] != 0)
                zs::Log::Error("Line " + std::to_string(k + 1) +
                               " is not stored on the server: it is not played");
            played[k] = {};
        }
    const std::array<int32_t, 6>* lines[3] = {&played[0], &played[1], &played[2]};
    std::array<bool, 6>* sel[3] = {&matchSel1, &matchSel2, &matchSel3};
    int* counts[3] = {&matchCount1st, &matchCount2nd, &matchCount3rd};
    // Position does not matter among the first five: picks 3, 9, 12, 20, 41 against 12, 3, 50, 9,
    // 7 give a count of 3, with picks 0, 1, 2 and winning slots 0, 1, 3 marked. Each equal pair
    // adds one, so the count relies on a line holding no number twice. `matchWin` is shared by the
    // three lines: a winning number hit by one of them stays lit.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 3; ++k)
                if ((*lines[k])[size_t(i)] == gm->winningNumbers[size_t(j)]) {
                    matchWin[size_t(j)] = true;
                    (*sel[k])[size_t(i)] = true;
                    ++*counts[k];
                }
    int32_t* digits[3] = {&rewardInDigit1, &rewardInDigit2, &rewardInDigit3};
    std::optional<std::string>* texts[3] = {&reward1st, &reward2nd, &reward3rd};
    bool* jackpots[3] = {&isJackpot1, &isJackpot2, &isJackpot3};
    for (int k = 0; k < 3; ++k) {
        // The lucky number is compared with the lucky slot alone and is not part of the count; it
        // decides which prize function reads the count. Five matches set the jackpot flag with or
        // without it.
        if ((*lines[k])[5] == gm->winningNumbers[5]) {
            matchWin[5] = true;
            (*sel[k])[5] = true;
            *digits[k] = rewardLucky(*counts[k]);
        } else {
            *digits[k] = rewardNormal(*counts[k]);
        }
        // The text doubles as the mark of a winning line: it stays empty for a prize of 0, and
        // `CheckForResults` and `Credit` then pass the line over.
        if (*digits[k] != 0) *texts[k] = getSpacedMoneyString(*digits[k]);
        *jackpots[k] = *counts[k] == 5;
    }
}

void LottoUIHandler::OnFrame() {
    zs::World& w = GetWorld();
    // Handled ahead of the timing checks, so the player can leave at any point, even while the
    // balls are still falling.
    if (w.GetInput().BackKeyPressedThisFrame()) {
        CloseOnClick();
        return;
    }
    // Until this lets a frame through, `time` stands still; the steps below are counted from the
    // last ball, not from the opening of the scene.
    if (w.GetTime().timeSinceLevelLoad < 1 || Controller::n != 6) return;
    if (Shown(SkipButton)) SetShown(SkipButton, false);
    time += w.GetTime().deltaTime;
    // An idle window (the drum at rest) wakes for the next step of the results' entrance.
    for (float step : {5.0f, 5.6f, 7.5f, 11.0f})
        if (time <= step) {
            // The tests below are strict, so the extra millisecond carries the clock past the
            // step. At 5.2 the next wake is in 0.401 seconds, for 5.6; after 11 no more are
            // requested.
            w.WakeIn(step - time + 0.001);
            break;
        }
    if (time > 5) {
        if (CameraBlur* blur = cameraBlur.Get()) {
            blur->enabledEffect = true;
            blur->iterations = 2;
            // Grows by 4 a second, so the full size of 3 takes about 0.75 seconds. The last step
            // may overshoot slightly.
            if (blur->blurSize < blurSizeMax) blur->blurSize += 4 * w.GetTime().deltaTime;
        }
        SetShown(winningParent, true);
        if (Shown(selectedParent)) {
            PlayState(w.Get(selectedParent), "Selected_down");
            SetShown(endBackground, true);
            PlayState(w.Get(endBackground), "Appear");
        } else {
            PlayState(w.Get(DoubleLine), "selected_down_extra");
        }
    }
    if (time > 5.6f) PlayState(w.Get(winningBackgr), "winning_backgr");
    if (time > 7.5f) {
        // Fetched by hierarchy order as with the labels: animator i has to belong to slot i.
        auto winAnims = ComponentsUnder<zs::Animator>(w, winningParent);
        GameManager* gm = GameManager::instance;
        bool multi = gm && gm->userNumbers2[0] != 0;
        auto grid = [&](zs::Handle h, const std::array<bool, 6>& sel) {
            auto anims = ComponentsUnder<zs::Animator>(w, h);
            // Fades the picks that matched nothing. A line left out of play has no marks at all,
            // so its whole row fades.
            for (size_t i = 0; i < 6 && i < anims.size(); ++i)
                if (!sel[i] && anims[i]->CurrentState() != "transpare_select")
                    anims[i]->Play("transpare_select");
        };
        for (size_t i = 0; i < 6; ++i)
            if (!matchWin[i] && i < winAnims.size() &&
                winAnims[i]->CurrentState() != "Win_transpare")
                winAnims[i]->Play("Win_transpare");
        if (multi) {
            grid(SelectGrid1, matchSel1);
            grid(SelectGrid2, matchSel2);
            if (gm->userNumbers3[0] != 0) grid(SelectGrid3, matchSel3);
        } else {
            grid(SelectGrid, matchSel1);
        }
    }
    // The flag is set before the task starts, because this condition stays true on every later
    // frame and would start another reveal each time.
    if (time > 11 && !isCheckingForResults) {
        isCheckingForResults = true;
        StartTask(CheckForResults());
    }
}

void LottoUIHandler::OnClickSkipButton() {
    Controller::n = 6;
    time = 6;
}

bool LottoUIHandler::SlotInUse(int s) const {
    zs::Handle panels[3] = {rewardPanel, rewardPanel2, rewardPanel3};
    zs::Handle jackpots[3] = {JackpotObj1, JackpotObj2, JackpotObj3};
    // A slot is taken by either of its two displays, prize panel or jackpot. Slots count from 1,
    // hence the shift.
    return Shown(panels[s - 1]) || Shown(jackpots[s - 1]);
}

// The draw scene can open within the second of the draw time, before the server counts
// the draw as past and publishes its seed: ask again a little later while none has come.
zs::Task LottoUIHandler::AskForProof() {
    // The waits add up: the requests go out at about 0, 2 and 7 seconds, then the asking stops.
    static constexpr float kWaits[] = {0.f, 2.f, 5.f};
    for (float wait : kWaits) {
        if (wait > 0) co_await zs::Wait::Seconds{wait};
        if (proofShown) co_return;
        if (DatabaseManager* db = DatabaseManager::instance) db->GetDrawProof(shownDrawId, this);
    }
}

zs::Task LottoUIHandler::CheckForResults() {
    if (!reward1st && !reward2nd && !reward3rd) {
        if (!isCurrencySaved_LooseCase) {
            SetShown(looseContainer, true);
            // Set before `FinalUpdate`, because `SetActivePlayAgainButton` reads it to choose
            // between the two play again buttons.
            isCurrencySaved_LooseCase = true;
            FinalUpdate();
        }
        co_return;
    }
    SetShown(winContainer, true);
    co_await zs::Wait::Seconds{0.5};
    SetShown(yourWinning, true);
    co_await zs::Wait::Seconds{1};
    if (reward1st) {
        co_await zs::Wait::Seconds{1};
        Reveal(1, 1);
    }
    if (reward2nd) {
        co_await zs::Wait::Seconds{1};
        if (isJackpot2) {
            if (!SlotInUse(1)) {
                Reveal(2, 1);
            } else {
                co_await zs::Wait::Seconds{1};
                Reveal(2, 2);
            }
        } else {
            co_await zs::Wait::Seconds{1};
            Reveal(2, SlotInUse(1) ? 2 : 1);
        }
    }
    // Takes the first free slot, with a longer pause for each one already filled: 1 second in
    // total for slot 1, 2 for slot 2 and 3 for slot 3.
    if (reward3rd) {
        co_await zs::Wait::Seconds{1};
        if (!SlotInUse(1)) {
            Reveal(3, 1);
        } else if (!SlotInUse(2)) {
            co_await zs::Wait::Seconds{1};
            Reveal(3, 2);
        } else {
            co_await zs::Wait::Seconds{2};
            Reveal(3, 3);
        }
    }
    co_await zs::Wait::Seconds{4};
    // Checked again after the waits, since `CloseOnClick` may have settled the draw in the
    // meantime.
    if (!isCurrencySaved) {
        isCurrencySaved = true;
        FinalUpdate();
    }
}

void LottoUIHandler::Reveal(int k, int s) {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    const std::array<int32_t, 6>& line = k == 1   ? gm->userNumbers1
                                         : k == 2 ? gm->userNumbers2
                                                  : gm->userNumbers3;
    int count = k == 1 ? matchCount1st : k == 2 ? matchCount2nd : matchCount3rd;
    bool lucky = line[5] == gm->winningNumbers[5];
    bool jackpot = k == 1 ? isJackpot1 : k == 2 ? isJackpot2 : isJackpot3;
    const std::optional<std::string>& text = k == 1 ? reward1st : k == 2 ? reward2nd : reward3rd;
    zs::Handle panels[3] = {rewardPanel, rewardPanel2, rewardPanel3};
    zs::Ref<zs::Label> panelTexts[3] = {rewardText1, rewardText2, rewardText3};
    zs::Handle jackpotObjs[3] = {JackpotObj1, JackpotObj2, JackpotObj3};
    zs::Ref<zs::Label> jackpotTexts[3] = {JackpotAmount1, JackpotAmount2, JackpotAmount3};
    // A jackpot is kept out of the ordinary dollar case because it has its own display and its
    // amount comes from `jackpotValue`, not from the prize text.
    bool inDollars = isDollar(lucky, count) && !jackpot;

    if (jackpot) {
        SetShown(jackpotObjs[s - 1], true);
        // The jackpot is in dollars: its amount carries the sign like every dollar prize.
        if (zs::Label* l = jackpotTexts[s - 1].Get())
            l->text = "Jackpot: " + FloatText(gm->jackpotValue) + "$";
    } else {
        SetShown(panels[s - 1], true);
        if (zs::Label* l = panelTexts[s - 1].Get())
            l->text = text.value_or("") + (inDollars ? "$" : "");
        if (inDollars) {
            if (zs::Image* icon = currencyIcon.Get()) icon->sprite = dollar;
            static const char* kNames[3] = {"1st", "2nd", "3rd"};
            zs::Log::Info(std::string(kNames[k - 1]) + " is Dollar: " + (lucky ? "True" : "False") +
                          " : " + std::to_string(count));
        }
    }
    Credit(k);
}

void LottoUIHandler::Credit(int k) {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    bool& credited = k == 1 ? balanceChanged1 : k == 2 ? balanceChanged2 : balanceChanged3;
    const std::optional<std::string>& text = k == 1 ? reward1st : k == 2 ? reward2nd : reward3rd;
    if (credited || !text) return;
    credited = true;
    const std::array<int32_t, 6>& line = k == 1   ? gm->userNumbers1
                                         : k == 2 ? gm->userNumbers2
                                                  : gm->userNumbers3;
    int count = k == 1 ? matchCount1st : k == 2 ? matchCount2nd : matchCount3rd;
    bool jackpot = k == 1 ? isJackpot1 : k == 2 ? isJackpot2 : isJackpot3;
    int32_t prize = k == 1 ? rewardInDigit1 : k == 2 ? rewardInDigit2 : rewardInDigit3;
    bool inDollars = isDollar(line[5] == gm->winningNumbers[5], count) && !jackpot;
    // The wallet holds no more than the server stores: a full wallet stays full.
    auto addDollars = [gm](float amount) {
        gm->currency2 = std::min(gm->currency2 + amount, float(protocol::kMaxDollars));
    };
    if (jackpot) {
        // A jackpot not loaded yet reads below 0: nothing is taken from the wallet.
        if (gm->jackpotValue > 0) addDollars(gm->jackpotValue);
    } else if (inDollars) {
        addDollars(float(prize));
    } else {
        // Summed in 64 bits so that a large balance plus a prize cannot overflow before the cap is
        // applied.
        gm->currency1 = int32_t(
            std::min<int64_t>(int64_t(gm->currency1) + prize, int64_t(protocol::kMaxCoins)));
    }
}

void LottoUIHandler::FinalUpdate() {
    // Paid: the lines are done with (and deleted on the server next); none is paid twice.
    if (GameManager* gm = GameManager::instance) gm->storedNumbers = {};
    if (MenuCanvas* menu = MenuCanvas::instance) menu->UpdateUserCurrency();
    if (DatabaseManager* db = DatabaseManager::instance) {
        db->UpdateUserDataAfterLottery(this);
        db->UpdateLotteryCount();
    }
}

void LottoUIHandler::SetActivePlayAgainButton() {
    ++playAgainCalls;
    // The flag tells which container is on show, the losing or the winning one, and each has its
    // own button.
    SetShown(isCurrencySaved_LooseCase ? playAgainButton_loose : playAgainButton, true);
}

void LottoUIHandler::CloseOnClick() {
    // Settles a draw left before its end. The prizes were worked out in `OnFirstFrame`, so they
    // can be paid before any of them has been revealed.
    if (!isCurrencySaved && !isCurrencySaved_LooseCase) {
        bool won = reward1st || reward2nd || reward3rd;
        // Runs over all three lines, as `Credit` skips those without a prize or already paid. It
        // reads the lucky number from the picked lines, so they must not be cleared until after
        // this.
        for (int k = 1; k <= 3; ++k) Credit(k);
        (won ? isCurrencySaved : isCurrencySaved_LooseCase) = true;
        FinalUpdate();
    }
    if (GameManager* gm = GameManager::instance) {
        gm->userNumbers1 = {};
        gm->userNumbers2 = {};
        gm->userNumbers3 = {};
    }
    zs::Prefs::Global().SetInt(PrefKeys::MainMenu, 1);
    GetWorld().LoadScene(SceneNames::Login);
}

// Credits nothing itself: its buttons are shown by `SetActivePlayAgainButton`, once the draw has
// been settled. The picks are emptied so that the picking screen starts on a blank line.
void LottoUIHandler::playAgain() {
    if (GameManager* gm = GameManager::instance) {
        gm->userNumbers1 = {};
        gm->userNumbers2 = {};
        gm->userNumbers3 = {};
    }
    GetWorld().LoadScene(SceneNames::LottoMachine);
}

}  // namespace zestory
