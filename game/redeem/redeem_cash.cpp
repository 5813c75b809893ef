/*
 * Takes a cash withdrawal from the eligibility check to the emptied balance. Showing the screen
 * requests the account age, and the reply picks one panel: balance too low, account too young, or
 * the e-mail form. The send button checks the addresses, builds both bodies and hands a coroutine
 * to the outbox, whose task id in sending_ blocks a second press while it runs. The coroutine
 * reaches the screen only through a Ref, and the winners reply later swaps the busy overlay for a
 * result panel.
 */
#include "redeem/redeem_cash.h"

#include <charconv>

#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/number_text.h"
#include "platform/log.h"

namespace zestory {
namespace {

// A handle that is unset or whose object is gone resolves to null and is skipped, so callers need
// not check their panels first.
void SetShown(zs::World& w, zs::Handle h, bool shown) {
    if (zs::Object* o = w.Get(h)) o->SetActive(shown);
}

// One e-mail of a cash redemption. After the player's confirmation has gone, the
// winners entry is asked for with the balance as it is, and only then is the
// balance zeroed and saved: a failed send changes nothing.
zs::Task SendCashEmail(zs::Ref<RedeemCash> screen, RedeemMailSettings mail,
                       std::string emailAddress, std::string content, std::string title) {
    // The send object stays in the coroutine frame across the wait, because ok() and error() are
    // read from it afterwards.
    zs::MailSendPtr send = zs::Mail::Send(mail.server, {mail.sender, emailAddress, title, content});
    co_await send->Done();
    if (!send->ok()) {
        // The title also tells the two e-mails apart. The administrators' title starts with
        // "Withdraw Request: " and so never equals the player's "Withdraw Confirmation".
        bool toPlayer = title == RedeemTexts::kCashUserTitle;
        zs::Log::Error(std::string("Redemption e-mail to the ") +
                       (toPlayer ? "player" : "administrators") + " not sent: " + send->error());
        // The Ref is resolved after the wait, not before it, since the screen can be destroyed
        // while the e-mail is under way.
        if (RedeemCash* s = screen.Get()) s->ShowError(RedeemTexts::kMailFailed);
        co_return;
    }
    if (title != RedeemTexts::kCashUserTitle) co_return;
    GameManager* gm = GameManager::instance;
    if (!gm) co_return;
    if (DatabaseManager* db = DatabaseManager::instance) db->AddToWinners(screen.Get());
    gm->currency2 = 0;
    if (DatabaseManager* db = DatabaseManager::instance) db->UpdateUserCurrencies();
}

zs::Task CashRedemption(zs::Ref<RedeemCash> screen, RedeemMailSettings mail, std::string admin,
                        std::string userEmail, std::string adminBody, std::string userBody) {
    // StartTask runs a task's first step at once, so this wait is what lets SendEmail return and
    // store the task id before the first e-mail is started.
    co_await zs::Wait::Seconds{0.1};
    co_await SendCashEmail(screen, mail, admin, adminBody,
                           std::string(RedeemTexts::kCashAdminTitle) + userEmail);
    co_await SendCashEmail(screen, mail, userEmail, userBody,
                           std::string(RedeemTexts::kCashUserTitle));
}

}  // namespace

// adminEmail is checked on its own because the request goes to that field, while configured()
// looks only at mail.admin.
bool RedeemCash::MailReady() const {
    return mail.configured() && zs::IsValidMailAddress(adminEmail);
}

void RedeemCash::OnEnable() {
    if (!MailReady()) {
        // Said before the player types anything: no e-mail could go out.
        ShowError(RedeemTexts::kNotSetUp);
        return;
    }
    SetShown(world(), LoadingScreen, true);
    if (DatabaseManager* db = DatabaseManager::instance) db->GetUserTime(this);
}

// Lowers the overlay raised by OnEnable, then tests the balance before the age, so a reply is not
// even parsed when the balance is too low. Without a game manager the balance counts as 0 and
// takes that same path. Exactly 10 dollars passes.
void RedeemCash::SetUserTime(std::string _userTime) {
    SetShown(world(), LoadingScreen, false);
    GameManager* gm = GameManager::instance;
    float dollars = gm ? gm->currency2 : 0;
    if (dollars < kMinimumDollars) {
        SetShown(world(), StatusScreen, true);
        SetShown(world(), LessAmountObj, true);
        return;
    }
    int days = 0;
    // The whole reply must be a number: "45" passes, "45 days" stops at the space and fails the
    // end test, and an empty reply sets ec.
    auto [end, ec] = std::from_chars(_userTime.data(), _userTime.data() + _userTime.size(), days);
    if (ec != std::errc{} || end != _userTime.data() + _userTime.size()) {
        zs::Log::Error("get_user_login_time: not a number of days in reply \"" + _userTime + "\"");
        ShowError(RedeemTexts::kMailFailed);
        return;
    }
    // An age of 30 passes; an age of 12 shows "Remaining Days: 18".
    if (days < kMinimumDays) {
        SetShown(world(), StatusScreen, true);
        SetShown(world(), LessTimeObj, true);
        if (auto* l = RemainingDaysText.Get())
            l->text = "Remaining Days: " + std::to_string(kMinimumDays - days);
        return;
    }
    SetShown(world(), WithDrawScreen, true);
}

void RedeemCash::SendEmailToUser() {
    // Keeps a second press from starting another redemption of the same balance.
    if (IsSending()) return;
    if (userEmail.empty() || userConfirmEmail.empty()) return ShowError(RedeemTexts::kCashBlank);
    if (userEmail != userConfirmEmail) return ShowError(RedeemTexts::kEmailsDiffer);
    SendEmail();
}

// Can be called directly, so it repeats the mail check; the test for a running redemption and the
// address comparison are made only in SendEmailToUser.
void RedeemCash::SendEmail() {
    if (!MailReady()) return ShowError(RedeemTexts::kNotSetUp);
    SetShown(world(), LoadingScreen, true);
    GameManager* gm = GameManager::instance;
    std::string first = gm ? gm->firstName : "", last = gm ? gm->lastName : "";
    std::string amount = FloatText(gm ? gm->currency2 : 0);
    userEmailBody = PlayerEmailBody(first, last, "$" + amount, "your amount", mail);
    adminEmailBody = "A user with Email: \"" + userEmail +
                     "\" has requested a withdrawl redeem of amount $" + amount + ".";
    // Passing this converts it to a Ref, so the task keeps a handle instead of a pointer to the
    // screen.
    sending_ = RedeemOutbox::Of(world()).Run(
        CashRedemption(this, mail, adminEmail, userEmail, adminEmailBody, userEmailBody));
}

// The reply is judged by its text: "Error" anywhere in it, in that exact case, means failure. The
// entry is requested only after the player's e-mail has gone, which is why the message speaks of a
// processed payment.
void RedeemCash::UserIsAddedToWinners(std::string statusText) {
    if (statusText.find("Error") != std::string::npos) {
        SetShown(world(), WithDrawScreen, false);
        SetShown(world(), LoadingScreen, false);
        SetShown(world(), ErrorScreen, true);
        if (auto* l = ErrorStatusText.Get())
            l->text = std::string(RedeemTexts::kWinnersFailed) + statusText;
        return;
    }
    SetShown(world(), LoadingScreen, false);
    SetShown(world(), WithDrawScreen, false);
    SetShown(world(), SuccessScreen, true);
}

// Zero means nothing was started, as the world's task ids begin at 1. A finished id may stay in
// sending_, because the world then reports it as not running.
bool RedeemCash::IsSending() const {
    return sending_ && world().IsTaskRunning(sending_);
}

void RedeemCash::HidePanels() {
    for (zs::Handle h : {StatusScreen, WithDrawScreen, ErrorScreen, LoadingScreen, SuccessScreen,
                         LessAmountObj, LessTimeObj})
        SetShown(world(), h, false);
}

// Lowers the overlay but leaves the e-mail form as it is, so the typed addresses remain for
// another try.
void RedeemCash::ShowError(std::string_view text) {
    SetShown(world(), LoadingScreen, false);
    SetShown(world(), ErrorScreen, true);
    if (auto* l = ErrorStatusText.Get()) l->text = std::string(text);
}

}  // namespace zestory
