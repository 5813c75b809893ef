/*
 * Turns a time sent by the server into a running clock, and the end of that clock into a draw
 * request. Each screen's first frame asks DatabaseManager for the time; SetCountDownTime reads the
 * reply and sets isStarted, and until then OnFrame does not tick. Tick moves the clock and, on the
 * frame it runs out, sets allowLotteryDraw, after which OnTimeUp brings up the result button.
 * OnClickLotteryDraw uses up that permission and sends the request through StartDraw. The base
 * class owns the clock and its flags, while the two screens supply the hooks and share the
 * player's lines through GameManager.
 */
#include "lottery/winning_numbers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "backend/reply_text.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "lottery/lotto_machine.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"
#include "rewards/ads_script.h"
#include "text/number_text.h"

namespace zestory {
namespace {

// A handle that finds no object is skipped, so callers need not check that a scene has every part.
void SetShownIf(zs::World& w, zs::Handle h, bool shown) {
    if (zs::Object* o = w.Get(h)) o->SetActive(shown);
}

}  // namespace

std::string ProofPrefix(const std::string& hex) {
    return hex.substr(0, 8) + "\u2026";
}

// ================================================================== the shared clock

std::string CountdownScreenBase::TimePart(float value) {
    std::string t = FloatText(value);
    return value < 10 ? "0" + t : t;
}

std::string CountdownScreenBase::SecondsPart(float value) {
    // Seconds within a minute: a reply far outside it ("3.4e38") shows as its nearest
    // end, never reaching an integer conversion that cannot hold it.
    int s = int(std::clamp(value, 0.0f, 60.0f));  // toward zero
    if (s <= 9) return "0" + std::to_string(s);
    // Tick restarts the seconds at 60 on a rollover, and a clock writes that moment as 00.
    if (s == 60) return "00";
    return std::to_string(s);
}

// The two message texts are looked for before the reply is split as a time. 01:02:30 gives hours
// 1, minutes 2 and seconds 30; parts after the third are ignored.
void CountdownScreenBase::SetCountDownTime(std::string _data) {
    countDownReplies.push_back(_data);
    if (_data.find("Lottery Expired") != std::string::npos) {
        if (zs::Label* l = numbertext.Get()) l->text = _data;
        if (DatabaseManager* db = DatabaseManager::instance) db->DeleteUserNumbers();
        OnExpired();
        // Keeps OnFrame from writing the loading text over this message while isStarted is false.
        _finalMessageShown = true;
        return;
    }
    if (_data.find("Error") != std::string::npos) {
        if (zs::Label* l = numbertext.Get()) l->text = "Error! Restart the App.";
        _finalMessageShown = true;
        return;
    }
    std::vector<std::string> p = reply::Split(_data, ":");
    std::optional<float> s = p.size() > 2 ? reply::ParseFloat(p[2]) : std::nullopt;
    std::optional<float> m = p.size() > 2 ? reply::ParseFloat(p[1]) : std::nullopt;
    std::optional<float> h = p.size() > 2 ? reply::ParseFloat(p[0]) : std::nullopt;
    // A reply that is not a time changes nothing: the screen keeps waiting.
    if (!s || !m || !h) {
        zs::Log::Error("Countdown reply is not a time: " + _data);
        return;
    }
    seconds = *s;
    minutes = *m;
    hours = *h;
    // Set before the hook runs, because WinningNumbers asks DrawAhead there, and that answers
    // false until the clock has started.
    isStarted = true;
    OnCountdownStarted();
}

// Gives true on a single frame when the clock runs out: hours is left at -1 and seconds at 60, so
// later calls neither count down nor reach the rollover. The text is built before the subtraction,
// so the label shows the time the frame began with.
bool CountdownScreenBase::Tick() {
    strHrs = TimePart(hours);
    strMin = TimePart(minutes);
    strSec = SecondsPart(seconds);
    if (hours != -1) {
        seconds -= GetWorld().GetTime().deltaTime;
        if (zs::Label* l = numbertext.Get()) l->text = strHrs + ":" + strMin + ":" + strSec;
        GetWorld().WakeIn(seconds - std::floor(seconds));  // when the whole seconds change
    }
    if (seconds <= 0) {
        seconds = 60;
        // From 1:00:00 the borrow takes minutes to -1, which takes one from hours and gives
        // 0:59:60. From 0:00:00 hours drops to -1 too, and that ends the countdown.
        minutes -= 1;
        if (minutes < 0) {
            hours -= 1;
            minutes = 59;
            if (hours < 0) {
                allowLotteryDraw = true;
                return true;
            }
        }
    }
    return false;
}

void CountdownScreenBase::OnClickLotteryDraw() {
    if (!allowLotteryDraw) return;
    if (zs::Object* selected = GetWorld().Get(GetWorld().GetInput().SelectedObject())) {
        if (auto* img = selected->GetComponent<zs::Image>()) img->color = {255, 0, 0, 255};
        if (zs::Object* first = selected->Child(0))
            if (auto* l = first->GetComponent<zs::Label>()) l->text = "Loading...";
    }
    // Cleared before the request goes out, so a second press returns at the top instead of sending
    // another.
    allowLotteryDraw = false;
    StartDraw();
    if (DatabaseManager* db = DatabaseManager::instance) db->GetUserCurrencies();
}

void CountdownScreenBase::DrawLottery() {
    ++drawLotteryCalls;
    GetWorld().LoadScene(SceneNames::LotteryDraw);
}

// ==================================================================== WinningNumbers

void WinningNumbers::OnFirstFrame() {
    GameManager* gm = GameManager::instance;
    zs::World& w = GetWorld();
    // The extra line and its hint wait for the server's word that the draw is ahead.
    SetShownIf(w, ExtraButton, false);
    if (gm && w.ActiveSceneName() == SceneNames::WinningNumbers) {
        FillLineTexts(w.Get(SelectedNumbers), gm->userNumbers1);
        // A zero in slot 0 marks a line that is not filled. The third line is looked at only when
        // the second is there.
        if (gm->userNumbers2[0] != 0) {
            SetShownIf(w, SelectedNumbers, false);
            SetShownIf(w, YourNumbers, false);
            SetShownIf(w, DoubleLine, true);
            FillLineTexts(w.Get(SelectedNumbers1), gm->userNumbers1);
            FillLineTexts(w.Get(SelectedNumbers2), gm->userNumbers2);
            if (gm->userNumbers3[0] != 0) {
                SetShownIf(w, SelectedNumbers3, true);
                FillLineTexts(w.Get(SelectedNumbers3), gm->userNumbers3);
            }
        }
    }
    // A new countdown forgets the last draw's id until the server names this one.
    shownDrawId = 0;
    if (DatabaseManager* db = DatabaseManager::instance) {
        db->GetCountDownTime(this, nullptr);
        db->GetDrawCommitment(this);
        // Reached without the main menu's lobby (from the scratch lobby), the jackpot
        // may not be loaded yet: ask for it, as the lobby would.
        if (gm && gm->jackpotValue < 0) db->GetJackpot();
    }
    if (MenuCanvas* menu = MenuCanvas::instance) menu->ShowJackpotArea();
}

void WinningNumbers::OnFrame() {
    if (!isStarted) {
        if (!_finalMessageShown)
            if (zs::Label* l = numbertext.Get()) l->text = "Loading..";
        return;
    }
    if (Tick()) OnTimeUp();
    if (GetWorld().GetInput().BackKeyPressedThisFrame()) CloseOnClick();
}

void WinningNumbers::OnExpired() {
    SetShownIf(GetWorld(), ExtraButton, false);
    SetShownIf(GetWorld(), HintWindow, false);
    if (GameManager* gm = GameManager::instance) {
        // Zeroed arrays read as unfilled lines, since the screen tests slot 0.
        gm->userNumbers1 = {};
        gm->userNumbers2 = {};
        gm->userNumbers3 = {};
        gm->winningNumbers = {};
        gm->storedNumbers = {};
    }
}

bool WinningNumbers::DrawAhead() const {
    // The test on hours still answers false after OnClickLotteryDraw has cleared allowLotteryDraw,
    // because Tick left hours at -1. The last test covers a reply of 0:0:0, where the clock has
    // started with nothing left to count.
    return isStarted && !allowLotteryDraw && hours >= 0 &&
           (hours > 0 || minutes > 0 || seconds > 0);
}

void WinningNumbers::OnCountdownStarted() {
    GameManager* gm = GameManager::instance;
    // Once the draw time has passed, a line sent now could not join this draw.
    if (!DrawAhead() || !gm || gm->userNumbers3[0] != 0) return;
    SetShownIf(GetWorld(), ExtraButton, true);
    // The hint about the extra line, on the first visit that offers one.
    zs::Prefs& prefs = zs::Prefs::Global();
    if (prefs.GetInt(PrefKeys::ExtraLineHint) != 1) {
        // Saved before the window opens, so closing the game while the hint is up still counts as
        // having seen it.
        prefs.SetInt(PrefKeys::ExtraLineHint, 1);
        prefs.Save();
        SetShownIf(GetWorld(), HintWindow, true);
    }
}

void WinningNumbers::OnTimeUp() {
    SetShownIf(GetWorld(), _countDownPanel, false);
    SetShownIf(GetWorld(), resultButton, true);
    SetShownIf(GetWorld(), ExtraButton, false);
    SetShownIf(GetWorld(), HintWindow, false);
}

void WinningNumbers::StartDraw() {
    if (DatabaseManager* db = DatabaseManager::instance) db->DrawLottery(this, nullptr);
}

void WinningNumbers::OnExtraClick() {
    GameManager* gm = GameManager::instance;
    // DrawAhead is asked again at the press, as the time may have run out since the button
    // appeared. The advert is then given the scene of the next unfilled line.
    if (!gm || !AdsScript::instance || !DrawAhead()) return;
    AdsScript::instance->ShowRewardedAd(std::string(
        gm->userNumbers2[0] != 0 ? SceneNames::ThirdLineLotto : SceneNames::SecondLineLotto));
}

void WinningNumbers::OnHintClose() {
    SetShownIf(GetWorld(), HintWindow, false);
}

void WinningNumbers::ShowMenuCanvasSideBar() {
    static const std::string kComeFront = "Menu-Side-Bar-Come-Front";
    zs::Object* bar = GetWorld().Find("Sidebar");
    auto* a = bar ? bar->GetComponent<zs::Animator>() : nullptr;
    // Playing the state needs the object, its animator and the state itself; if one is absent, the
    // menu canvas takes over.
    if (a && a->states.contains(kComeFront)) {
        a->Play(kComeFront);
        return;
    }
    // The menu canvas's side bar slides in without an animation of its own: opened the way
    // its own menu button opens it (else this button would do nothing).
    if (MenuCanvas* menu = MenuCanvas::instance) menu->OpenSidebar();
}

void WinningNumbers::CloseOnClick() {
    zs::Prefs::Global().SetInt(PrefKeys::MainMenu, 1);
    GetWorld().LoadScene(SceneNames::Login);
}

// ============================================================== SecondWinningNumbers

void WinningNumbers::SetDrawProof(const DrawProof& proof) {
    // Kept outside the component, so the id outlives this screen when the next scene loads.
    shownDrawId = proof.drawId;
    if (zs::Label* l = commitmentText.Get())
        l->text = "Draw #" + std::to_string(proof.drawId) + " \u00b7 commitment " +
                  ProofPrefix(proof.commitment);
}

void SecondWinningNumbers::OnFirstFrame() {
    if (GameManager* gm = GameManager::instance) {
        FillLineTexts(GetWorld().Get(SelectedNumbers1), gm->userNumbers1);
        FillLineTexts(GetWorld().Get(SelectedNumbers2), gm->userNumbers2);
    }
    // This screen goes in the second argument and WinningNumbers in the first, with null in the
    // other place; StartDraw follows the same order.
    if (DatabaseManager* db = DatabaseManager::instance) db->GetCountDownTime(nullptr, this);
}

void SecondWinningNumbers::OnFrame() {
    if (!isStarted) {
        if (!_finalMessageShown)
            if (zs::Label* l = numbertext.Get()) l->text = "Loading..";
        return;
    }
    if (Tick()) OnTimeUp();
}

void SecondWinningNumbers::OnExpired() {
    if (GameManager* gm = GameManager::instance) {
        gm->userNumbers1 = {};
        gm->userNumbers2 = {};
        gm->winningNumbers = {};
    }
}

void SecondWinningNumbers::OnTimeUp() {
    // Tick has already set allowLotteryDraw by now, so the button works as soon as it shows.
    SetShownIf(GetWorld(), resultButton, true);
}

void SecondWinningNumbers::StartDraw() {
    if (DatabaseManager* db = DatabaseManager::instance) db->DrawLottery(nullptr, this);
}

void SecondWinningNumbers::CloseOnClick() {
    zs::Prefs::Global().SetInt(PrefKeys::MainMenu, 1);
    zs::Prefs::Global().Save();
    GetWorld().LoadScene(SceneNames::Login);
}

}  // namespace zestory
