/*
 * Takes a player through a cash withdrawal by switching panels on and off. Enabling the screen
 * asks the backend for the account's age, and the reply leads to the form, to a panel saying why
 * the player does not qualify, or to an error. A valid form goes out as one request, answered
 * through UserIsAddedToWinners or RedemptionFailed; sending_ blocks the send button in between.
 */
#include "redeem/redeem_cash.h"

#include <charconv>

#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "platform/object/log.h"
#include "protocol/mailbox.h"
#include "redeem/redeem_texts.h"

namespace zestory {
namespace {

// A handle that finds no object is skipped, so a panel the scene leaves out does no harm.
void SetShown(zs::World& w, zs::Handle h, bool shown) {
    if (zs::Object* o = w.Get(h)) o->SetActive(shown);
}

}  // namespace

void RedeemCash::OnEnable() {
    ShowBusy(RedeemTexts::kWaiting);
    if (DatabaseManager* db = DatabaseManager::instance) db->GetUserTime(this);
}

void RedeemCash::SetUserTime(std::string _userTime) {
    SetShown(GetWorld(), LoadingScreen, false);
    GameManager* gm = GameManager::instance;
    float dollars = gm ? gm->currency2 : 0;
    // The balance is judged before the reply is read, so a player who is short of dollars sees
    // LessAmountObj whatever the reply holds. With no game manager the balance counts as 0.
    if (dollars < kMinimumDollars) {
        SetShown(GetWorld(), StatusScreen, true);
        SetShown(GetWorld(), LessAmountObj, true);
        return;
    }
    int days = 0;
    auto [end, ec] = std::from_chars(_userTime.data(), _userTime.data() + _userTime.size(), days);
    // from_chars stops at the first character that is not part of the number, so the end check is
    // what refuses "12 days". Empty or overflowing text is caught by ec.
    if (ec != std::errc{} || end != _userTime.data() + _userTime.size()) {
        zs::Log::Error("get_user_login_time: not a number of days in reply \"" + _userTime + "\"");
        ShowError(RedeemTexts::kFailed);
        return;
    }
    // At 12 days the label reads "Remaining Days: 18"; at exactly 30 the player passes.
    if (days < kMinimumDays) {
        SetShown(GetWorld(), StatusScreen, true);
        SetShown(GetWorld(), LessTimeObj, true);
        if (auto* l = RemainingDaysText.Get())
            l->text = "Remaining Days: " + std::to_string(kMinimumDays - days);
        return;
    }
    SetShown(GetWorld(), WithDrawScreen, true);
}

void RedeemCash::SendEmailToUser() {
    if (IsSending()) return;
    if (userEmail.empty() || userConfirmEmail.empty()) return ShowError(RedeemTexts::kCashBlank);
    if (userEmail != userConfirmEmail) return ShowError(RedeemTexts::kEmailsDiffer);
    // Said before anything goes: the server would refuse it as well.
    if (!protocol::is_mailbox(userEmail)) return ShowError(RedeemTexts::kNoMailbox);
    SendEmail();
}

void RedeemCash::SendEmail() {
    DatabaseManager* db = DatabaseManager::instance;
    if (!db || !GameManager::instance) return ShowError(RedeemTexts::kFailed);
    ShowBusy(RedeemTexts::kSending);
    // Set before the call: an answer given from inside it clears the flag, and setting it
    // afterwards would leave the screen blocked.
    sending_ = true;
    db->RedeemCash(this, userEmail);
}

void RedeemCash::UserIsAddedToWinners() {
    sending_ = false;
    SetShown(GetWorld(), LoadingScreen, false);
    SetShown(GetWorld(), WithDrawScreen, false);
    SetShown(GetWorld(), SuccessScreen, true);
}

void RedeemCash::RedemptionFailed(std::string refusal) {
    sending_ = false;
    ShowError(RedeemTexts::RefusalText(refusal));
}

void RedeemCash::UserTimeFailed(std::string why) {
    (void)why;  // logged with the request
    ShowError(kAgeUnavailable);
}

// The two reasons inside StatusScreen are hidden as well, otherwise an old one could appear beside
// the new one at the next showing. sending_ is not touched.
void RedeemCash::HidePanels() {
    for (zs::Handle h : {StatusScreen, WithDrawScreen, ErrorScreen, LoadingScreen, SuccessScreen,
                         LessAmountObj, LessTimeObj})
        SetShown(GetWorld(), h, false);
}

void RedeemCash::ShowBusy(std::string_view text) {
    if (auto* l = LoadingStatusText.Get()) l->text = std::string(text);
    SetShown(GetWorld(), LoadingScreen, true);
}

void RedeemCash::ShowError(std::string_view text) {
    SetShown(GetWorld(), LoadingScreen, false);
    SetShown(GetWorld(), ErrorScreen, true);
    if (auto* l = ErrorStatusText.Get()) l->text = std::string(text);
}

}  // namespace zestory
