/*
 * Turns the state of the world into one line of JSON after each frame and appends it to a file
 * when it differs from the line before. The summary is gathered in two ways: a walk over the
 * object tree matches objects against fixed name lists, and direct lookups read the menu, the game
 * manager, the tickets and the reward calendar. Parts that are absent mostly leave their key out,
 * so a reader has to allow for missing keys.
 */
#include "shell/screen_trace.h"

#include <nlohmann/json.hpp>

#include "accounts/menu_canvas.h"
#include "core/game_manager.h"
#include "platform/widgets/widgets.h"
#include "rewards/daily_rewards.h"
#include "scratch/my_scratcher.h"
#include "scratch/paid_ticket.h"
#include "scratch/ticket_parts.h"
#include "scratch/tutorial_ticket.h"

namespace zestory {

// Append mode keeps the lines of earlier runs; a new run continues below them.
ScreenTrace::ScreenTrace(const std::string& path) : out_(path, std::ios::app) {}

void ScreenTrace::AfterFrame(zs::World& world) {
    std::string now = Summary(world);
    // The text itself is the change test, so anything added to the summary that changes each frame
    // would write a line each frame. The first frame does write one, since last_ starts empty and
    // a JSON object never is.
    if (now == last_) return;
    last_ = now;
    // Flushed at once so that a process following the file sees the line while the game is still
    // running.
    out_ << now << "\n" << std::flush;
}

namespace {
// Gives an empty text for a stale handle, an object hidden by itself or by a parent, and an object
// without a label, so callers need no checks of their own.
std::string LabelText(zs::World& w, zs::Handle h) {
    zs::Object* o = w.Get(h);
    auto* l = o && o->ActiveInHierarchy() ? o->GetComponent<zs::Label>() : nullptr;
    return l ? l->text : "";
}
}  // namespace

std::string ScreenTrace::Summary(zs::World& w) {
    // The ordered form keeps the keys in the order they are first set below, which fixes the
    // layout of the line.
    nlohmann::ordered_json j;
    j["scene"] = w.ActiveSceneName();
    // An object is reported in "shown" when its name equals one of these exactly; renaming it in
    // the scene data silently drops it from the trace.
    static const char* kScreens[] = {
        "GameVersionCheck",   "UpdateDialogue",  "LoginScreen",        "LoadingPanel",
        "AccountForm",        "MainMenuScreen",  "FrontPanel",         "SidebarDim",
        "LogOutConfirmation", "EditProfile",     "StatusScreen",       "SuccessDialogue",
        "ErrorScreen",        "NoInternetPanel", "ScratchTicketPanel", "TutorialTicket",
        "CalendarHolder",     "SpinWheel",       "RewardPanel",        "UnlockConfirmDialogue",
        "RetryPanel",         "SignInError",     "RedeemHub",          "RedeemCash",
        "LoadingScreen",      "SuccessScreen"};
    // The lottery's own buttons.
    static const char* kLotteryTargets[] = {
        "QuickPickButton", "ContinueButton",  "Confirm",
        "BackToNumbers",   "ExtraButton",     "resultButton",
        "SkipButton",      "playAgainButton", "playAgainButton_loose"};
    // Objects whose centres are reported under "targets", for a test to click or type into. The
    // names are matched exactly, as for the screens.
    static const char* kTargets[] = {"FBLoginButton",
                                     "GoogleLoginButton",
                                     "FirstName",
                                     "LastName",
                                     "Email",
                                     "Picture",
                                     "OkButton",
                                     "CancelButton",
                                     "ScratchButton",
                                     "LotteryButton",
                                     "SidebarButton",
                                     "LogOutButton",
                                     "YesButton",
                                     "EditProfileButton",
                                     "SaveButton",
                                     "CloseButton",
                                     "ReconnectButton",
                                     "UpdateButton",
                                     "BackButton",
                                     "ClaimButton",
                                     "CloseWindowButton",
                                     "SpinButton",
                                     "DailyRewardButton",
                                     "HomeButton",
                                     "SidebarHomeButton",
                                     "UnlockButton",
                                     "CancelUnlockButton",
                                     "RetryButton",
                                     "UserFirstName",
                                     "UserContactNumber",
                                     "RedeemButton",
                                     "CashOutButton",
                                     "EmailInputField",
                                     "ConfirmEmailInputField",
                                     "SendButton"};
    nlohmann::ordered_json shown = nlohmann::ordered_json::array();
    nlohmann::ordered_json targets = nlohmann::ordered_json::object();
    // These stay empty when the walk meets no matching label. An empty status is still written
    // below, while an empty error leaves its key out.
    std::string status, error;
    // One pass serves the screens, the targets and the two texts. A screen name carried by two
    // visited objects appears twice in "shown", whereas a target name keeps only the position
    // visited last.
    w.ForEachInTreeOrder([&](zs::Object& o) {
        for (const char* s : kScreens)
            if (o.Name() == s) shown.push_back(s);
        for (const char* t : kTargets)
            if (o.Name() == t) {
                zs::Vec2 c = o.WorldRect().center;
                // The casts drop the fraction: a centre at 540.7 is written as 540.
                targets[t] = {int(c.x), int(c.y)};  // the topmost of a name wins
            }
        for (const char* t : kLotteryTargets)
            if (o.Name() == t) {
                zs::Vec2 c = o.WorldRect().center;
                targets[t] = {int(c.x), int(c.y)};
            }
        if (o.Name() == "StatusStringText")
            if (auto* l = o.GetComponent<zs::Label>()) status = l->text;
        // The profile editor's error overlay.
        if (o.Name() == "ErrorText")
            if (auto* l = o.GetComponent<zs::Label>()) error = l->text;
    });
    j["shown"] = shown;
    // Without a menu canvas the three keys are missing; with one whose labels are hidden they are
    // present but empty.
    if (MenuCanvas* m = MenuCanvas::instance) {
        j["name"] = LabelText(w, m->UserDisplayName.GetHandle());
        j["coins"] = LabelText(w, m->CoinsCurrency.GetHandle());
        j["dollars"] = LabelText(w, m->DollarCurrency.GetHandle());
    }
    // Read without asking whether the label is active, unlike the two clocks below.
    if (zs::Object* t = w.Find("TicketLeft"))
        if (auto* l = t->GetComponent<zs::Label>()) j["tickets"] = l->text;
    // The lottery's clocks: the menu's next draw and the countdown screen's.
    if (zs::Object* t = w.Find("LottoTime"); t && t->ActiveInHierarchy())
        if (auto* l = t->GetComponent<zs::Label>()) j["next_draw"] = l->text;
    if (zs::Object* t = w.Find("numbertext"); t && t->ActiveInHierarchy())
        if (auto* l = t->GetComponent<zs::Label>()) j["countdown"] = l->text;
    j["status"] = status;
    if (!error.empty()) j["error"] = error;
    // The values the game holds, next to the label texts above, so a test can compare what is
    // stored with what is displayed.
    if (GameManager* gm = GameManager::instance)
        j["player"] = {{"id", gm->userName},
                       {"coins", gm->currency1},
                       {"dollars", gm->currency2},
                       {"tickets", gm->tickets}};
    if (MyScratcher* lobby = w.FindComponent<MyScratcher>()) {
        // The first ticket and the first premium one.
        for (size_t i : {size_t(0), size_t(2)})
            if (zs::Object* b = w.Get(lobby->SelectionTickets[i]); b && b->ActiveInHierarchy()) {
                zs::Vec2 c = b->WorldRect().center;
                // The names count from 1, so the indexes 0 and 2 become "Ticket1" and "Ticket3".
                targets["Ticket" + std::to_string(i + 1)] = {int(c.x), int(c.y)};
            }
    }
    // All paid tickets write to the same two keys, so when several have an active overlay or
    // result box, the last one found is reported.
    for (PaidTicket* t : w.FindComponents<PaidTicket>()) {
        zs::Object* overlay = t->CardManager ? t->CardManager->ScratchSurfaceObject() : nullptr;
        if (overlay && overlay->ActiveInHierarchy()) {
            // The edges rather than the centre, because a test has to drag across the whole
            // surface to scratch it.
            zs::Rect r = overlay->WorldRect();
            j["overlay"] = {int(r.Left()), int(r.Top()), int(r.Right()), int(r.Bottom())};
        }
        // The text is expected on a label on the box's first child; putting another child before
        // it would lose the result from the trace.
        if (zs::Object* box = w.Get(t->ResultBox); box && box->ActiveInHierarchy())
            if (zs::Object* text = box->Child(0))
                if (auto* l = text->GetComponent<zs::Label>()) j["result"] = l->text;
    }
    // The tutorial ticket's silver and result, and the calendar's reward text.
    if (auto* t = w.FindComponent<TutorialTicket>()) {
        // The tutorial has its own keys, so it cannot overwrite the overlay or result of a paid
        // ticket.
        zs::Object* overlay = CardOverlay(t->CardManager.Get());
        if (overlay && overlay->ActiveInHierarchy()) {
            zs::Rect r = overlay->WorldRect();
            j["tutorial_overlay"] = {int(r.Left()), int(r.Top()), int(r.Right()), int(r.Bottom())};
        }
        if (zs::Object* box = w.Get(t->ResultBox); box && box->ActiveInHierarchy())
            if (zs::Object* text = box->Child(0))
                if (auto* l = text->GetComponent<zs::Label>()) j["tutorial_result"] = l->text;
    }
    if (auto* cal = w.FindComponent<DailyRewardsInterface>())
        if (zs::Object* panel = w.Get(cal->panelReward); panel && panel->ActiveInHierarchy())
            if (zs::Label* l = cal->textReward.Get()) j["reward"] = l->text;
    // Set this late because the assignment copies: the ticket positions are added to targets after
    // the tree walk and would be missing from an earlier copy.
    j["targets"] = targets;
    // Label texts may hold invalid UTF-8 (a name from outside): written with U+FFFD.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zestory
