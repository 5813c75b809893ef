/*
 * Runs the lobby's countdown to the next draw, its ticket and jackpot texts, its scene changes and
 * the two social-page tickets. InitMe starts the countdown from GameManager's values and OnFrame
 * ticks it down; at the end waitingForNextDraw_ makes OnFrame keep asking the server until InitMe
 * runs with a time above zero. A social button sets its opening flag and opens the page, OnPause
 * notes that the app was left, and OnFocus hands out the ticket and clears the flags.
 */
#include "shell/lobby.h"

#include <algorithm>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "lottery/prizes.h"
#include "platform/services/url_opener.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "text/number_text.h"

namespace zestory {

std::string SocialLinks::FacebookApp() {
    return zs::Settings::Global().GetString("facebookPageAppLink", "fb://page/100000000000001");
}
std::string SocialLinks::FacebookWeb() {
    return zs::Settings::Global().GetString("facebookPageUrl",
                                            "https://www.facebook.com/zestorygame");
}
std::string SocialLinks::InstagramApp() {
    return zs::Settings::Global().GetString("instagramAppLink",
                                            "instagram://user?username=zestorygame");
}
std::string SocialLinks::InstagramWeb() {
    return zs::Settings::Global().GetString("instagramUrl",
                                            "https://www.instagram.com/zestorygame");
}

std::string UIHandler::JackpotAmountText(float jackpot) {
    // Written as a negated comparison so that NaN, like a negative amount, gives an empty text.
    if (!(jackpot >= 0)) return "";
    // Whole dollars, grouped as the lottery's own screens show the jackpot.
    std::string text = "$";
    // The cap keeps the conversion inside int64_t even for an infinite value, and the cast drops
    // the cents: 1234.9 becomes 1234.
    text += getSpacedMoneyString(int64_t(std::min(double(jackpot), 1e15)));
    return text;
}

std::string UIHandler::CountdownText(float h, float m, float s) {
    return FloatText(h) + ":" + FloatText(m) + ":" + FloatText(s);
}

void UIHandler::OnEnable() {
    GameManager* gm = GameManager::instance;
    if (auto* l = TicketLeft.Get(); l && gm) l->text = std::to_string(gm->tickets);
    if (MenuCanvas* menu = MenuCanvas::instance)
        if (zs::Object* front = menu->FrontPanel(); front && !front->ActiveSelf()) front->Show();
    zs::Prefs& prefs = zs::Prefs::Global();
    // The key is a one-time request for a fresh time from the server. It is deleted at once, so
    // the next enable without it starts from the values GameManager holds.
    if (prefs.HasKey(PrefKeys::MainMenu)) {
        if (DatabaseManager* db = DatabaseManager::instance) db->GetCountDownTime(this);
        prefs.DeleteKey(PrefKeys::MainMenu);
        prefs.Save();
    } else {
        InitMe();
    }
    // A negative jackpot stands for one not received yet, and OnFrame leaves the label alone until
    // it is zero or more.
    if (gm && gm->jackpotValue < 0)
        if (DatabaseManager* db = DatabaseManager::instance) db->GetJackpot();
    // At most one stray daily-reward object goes per enable.
    zs::Handle own = MenuCanvas::instance ? MenuCanvas::instance->_DailyRewardObj : zs::Handle{};
    for (zs::Object* o : GetWorld().FindAllWithTag("DailyReward"))
        if (o->GetHandle() != own) {
            GetWorld().Destroy(o);
            break;
        }
    // The buttons are set up on the first enable only; after that OnFocus hides the button of a
    // ticket it hands out.
    if (!created_) {
        created_ = true;
        InitFbAndIgTickets();
    }
}

void UIHandler::InitFbAndIgTickets() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    zs::Prefs& prefs = zs::Prefs::Global();
    // GameManager's list decides, not the stored key: a listed ticket sets the key and hides its
    // button, while an unlisted one shows the button even if the key is already set.
    auto one = [&](std::string_view ticket, std::string_view key, zs::Handle button) {
        zs::Object* b = GetWorld().Get(button);
        if (gm->HasSpecialTicket(ticket)) {
            prefs.SetInt(key, 1);
            prefs.Save();
            if (b) b->Hide();
        } else if (b) {
            b->Show();
        }
    };
    one("Ticket_FB", PrefKeys::FbTicketPlayed, FbTicketButton);
    one("Ticket_IG", PrefKeys::IgTicketPlayed, IgTicketButton);
}

void UIHandler::InitMe() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    ++initMeCalls;
    float now = float(GetWorld().GetTime().timeSinceLevelLoad);
    // While a passed draw waits for the next one's time, a reply with none left (0:0:0:
    // the player's lines wait to be collected, or the draw has only just passed) keeps
    // it waiting; anything else starts the new countdown.
    bool noneLeft = !(gm->lotteryHours > 0 || gm->lotteryMinutes > 0 || gm->lotterySeconds > 0);
    if (waitingForNextDraw_ && noneLeft) return;
    waitingForNextDraw_ = false;
    asked_ = 0;
    // Copied into the screen's own fields because OnFrame counts these down, which leaves
    // GameManager's values as they were received.
    _hours = gm->lotteryHours;
    _minutes = gm->lotteryMinutes;
    _seconds = gm->lotterySeconds;
    ShowCountdown();
    _isCountDownStarted = true;
    _timeStamp = now;
}

void UIHandler::AskForTheNextDraw(float now) {
    if (now < nextAskAt_) return;
    constexpr size_t gaps = sizeof kAskGaps / sizeof kAskGaps[0];
    // The index stops at the last gap, which then repeats. If there were three gaps, asks 0, 1 and
    // 2 would use them in turn and every later ask the third.
    nextAskAt_ = now + kAskGaps[std::min(asked_, gaps - 1)];
    // Counted before the request goes out, so that if the reply ran InitMe at once, its reset of
    // asked_ would stand.
    ++asked_;
    if (DatabaseManager* db = DatabaseManager::instance) db->GetCountDownTime(this);
}

void UIHandler::ShowCountdown() {
    if (zs::Object* o = GetWorld().Get(LottoTime.GetHandle()))
        if (auto* l = o->GetComponent<zs::Label>())
            l->text = CountdownText(_hours, _minutes, _seconds);
}

void UIHandler::OnFrame() {
    if (GameManager* gm = GameManager::instance) {
        if (auto* l = JackpotText.Get(); l && gm->jackpotValue >= 0)
            l->text = JackpotAmountText(gm->jackpotValue);
        if (auto* l = TicketLeft.Get()) l->text = std::to_string(gm->tickets);
    }
    float now = float(GetWorld().GetTime().timeSinceLevelLoad);
    // With a stamp of 10.0 and now at 10.25, the wake is asked for 0.75 seconds ahead.
    if (_isCountDownStarted) GetWorld().WakeIn(_timeStamp + 1.0 - now);  // the next tick
    if (waitingForNextDraw_) {
        AskForTheNextDraw(now);
        GetWorld().WakeIn(nextAskAt_ - now);  // the next ask
    }
    if (!_isCountDownStarted || now - _timeStamp < 1.0f) return;
    if (_hours != -1) {
        _seconds -= 1;
        _timeStamp = now;
    }
    // Borrows from the minutes as soon as the seconds reach 0, so a running countdown goes from 60
    // down to 1: 0:5:1 is followed by 0:4:60, and 1:0:1 by 0:59:60. From 0:0:1 both borrows fail,
    // which is how the end is recognised.
    if (_seconds <= 0) {
        _minutes -= 1;
        _seconds = 60;
        if (_minutes < 0) {
            _minutes = 59;
            _hours -= 1;
            if (_hours < 0) {
                _isCountDownStarted = false;
                _hours = _minutes = _seconds = 0;
                // Drawn: shown as such while the server is asked for the next draw's time.
                waitingForNextDraw_ = true;
                asked_ = 0;
                // Due right now, so the call below passes its time test and the first request
                // leaves without a wait.
                nextAskAt_ = now;
                if (auto* l = LottoTime.Get()) l->text = kDrawnText;
                AskForTheNextDraw(now);
                // Leaves before ShowCountdown, which would write the zeros over the drawn text.
                return;
            }
        }
    }
    ShowCountdown();
}

void UIHandler::LoadLottoMachineScene() {
    GameManager* gm = GameManager::instance;
    // A first number other than 0 means the player holds a line, which leads to the winning
    // numbers instead of the machine.
    bool held = gm && gm->userNumbers1[0] != 0;
    GetWorld().LoadScene(held ? SceneNames::WinningNumbers : SceneNames::LottoMachine);
}

void UIHandler::LoadScratchesScene() {
    GetWorld().LoadScene(SceneNames::Scratch);
}

void UIHandler::OnClickFacebookTicketButton() {
    // Set before the task starts, because OnPause records a departure only while one of these
    // flags is set.
    isOpeningFB = true;
    StartTask(OpenFB());
}

void UIHandler::OnClickInstagramTicketButton() {
    isOpeningIG = true;
    StartTask(OpenIG());
}

zs::Task UIHandler::OpenFB() {
    return OpenPage(SocialLinks::FacebookApp(), SocialLinks::FacebookWeb());
}

zs::Task UIHandler::OpenIG() {
    return OpenPage(SocialLinks::InstagramApp(), SocialLinks::InstagramWeb());
}

zs::Task UIHandler::OpenPage(std::string appLink, std::string webAddress) {
    zs::UrlOpener::Open(appLink);
    co_await zs::Wait::Seconds(1);
    // The one-second wait gives the app link time to take the player away. If OnPause has noted
    // that, the web page is not needed; if not, the link is taken to have opened nothing and the
    // web address follows.
    if (leftApp) {
        leftApp = false;
        co_return;
    }
    zs::UrlOpener::Open(webAddress);
}

void UIHandler::OnPause(bool) {
    if (isOpeningFB || isOpeningIG) leftApp = true;
}

void UIHandler::OnFocus(bool) {
    // Focus changes that do not belong to an opened page are ignored, so they hand out no ticket.
    if (!isOpeningFB && !isOpeningIG) return;
    GameManager* gm = GameManager::instance;
    zs::Prefs& prefs = zs::Prefs::Global();
    // The container is reached through the Facebook ticket's parent for either ticket, and is
    // shown before the ticket itself.
    if (zs::Object* fbObj = GetWorld().Get(FbTicketObj))
        if (zs::Object* container = fbObj->Parent()) container->Show();
    std::string name;
    if (isOpeningFB) {
        prefs.SetInt(PrefKeys::FbTicketPlayed, 1);
        if (zs::Object* b = GetWorld().Get(FbTicketButton)) b->Hide();
        if (zs::Object* t = GetWorld().Get(FbTicketObj)) t->Show();
        name = "Ticket_FB";
    } else {
        prefs.SetInt(PrefKeys::IgTicketPlayed, 1);
        if (zs::Object* b = GetWorld().Get(IgTicketButton)) b->Hide();
        if (zs::Object* t = GetWorld().Get(IgTicketObj)) t->Show();
        name = "Ticket_IG";
    }
    // The local list gains the name with a closing semicolon, as in "Ticket_FB;Ticket_IG;", while
    // the server is sent the bare name.
    if (gm) gm->specialTicketsList += name + ";";
    if (DatabaseManager* db = DatabaseManager::instance) db->SetSpecialTicketsList(name);
    prefs.Save();
    // Clearing both flags makes the next focus change stop at the first test, so one visit gives
    // one ticket.
    isOpeningFB = isOpeningIG = false;
}

}  // namespace zestory
