#include "redeem/redeem_cash.h"

#include <charconv>

#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "platform/object/log.h"
#include "text/number_text.h"

namespace zestory {
namespace {

void SetShown(zs::World& w, zs::Handle h, bool shown) {
    if (zs::Object* o = w.Get(h)) o->SetActive(shown);
}

struct CashOrder {
    RedeemMailSettings mail;
    std::string admin, userEmail, adminBody, userBody;
};

// The administrators' e-mail is what gets a redemption paid, so it goes first and
// nothing changes until their mail server has taken it: a refused or unanswered
// request leaves the balance and the winners list as they were, with one error on
// screen. Once it has gone the redemption is made whatever becomes of the player's
// confirmation (keeping the balance then would let the same dollars be asked for
// twice): the confirmation, then the winners entry with the balance as it is, then
// the balance zeroed and saved.
zs::Task CashRedemption(zs::Ref<RedeemCash> screen, CashOrder order) {
    co_await zs::Wait::Seconds{0.1};
    const RedeemMailSettings& mail = order.mail;
    auto admin =
        zs::Mail::Send(mail.server, {mail.sender, order.admin,
                                     std::string(RedeemTexts::kCashAdminTitle) + order.userEmail,
                                     order.adminBody});
    co_await admin->Done();
    if (!admin->Ok()) {
        zs::Log::Error("Redemption e-mail to the administrators not sent: " + admin->Error());
        if (RedeemCash* s = screen.Get()) s->ShowError(RedeemTexts::kMailFailed);
        co_return;
    }
    zs::Log::Info("Admin Email Sent.");
    auto user = zs::Mail::Send(
        mail.server,
        {mail.sender, order.userEmail, std::string(RedeemTexts::kCashUserTitle), order.userBody});
    co_await user->Done();
    if (user->Ok())
        zs::Log::Info("User Email Sent.");
    else
        zs::Log::Error("Redemption e-mail to the player not sent: " + user->Error());
    if (RedeemCash* s = screen.Get()) s->confirmationSent = user->Ok();
    GameManager* gm = GameManager::instance;
    if (!gm) co_return;
    if (DatabaseManager* db = DatabaseManager::instance) db->AddToWinners(screen.Get());
    gm->currency2 = 0;
    if (DatabaseManager* db = DatabaseManager::instance) db->UpdateUserCurrencies();
}

}  // namespace

bool RedeemCash::MailReady() const {
    return mail.configured() && zs::IsValidMailAddress(adminEmail);
}

void RedeemCash::OnEnable() {
    if (!MailReady()) {
        // Said before the player types anything: no e-mail could go out.
        ShowError(RedeemTexts::kNotSetUp);
        return;
    }
    SetShown(GetWorld(), LoadingScreen, true);
    if (DatabaseManager* db = DatabaseManager::instance) db->GetUserTime(this);
}

void RedeemCash::SetUserTime(std::string _userTime) {
    SetShown(GetWorld(), LoadingScreen, false);
    GameManager* gm = GameManager::instance;
    float dollars = gm ? gm->currency2 : 0;
    if (dollars < kMinimumDollars) {
        SetShown(GetWorld(), StatusScreen, true);
        SetShown(GetWorld(), LessAmountObj, true);
        return;
    }
    int days = 0;
    auto [end, ec] = std::from_chars(_userTime.data(), _userTime.data() + _userTime.size(), days);
    if (ec != std::errc{} || end != _userTime.data() + _userTime.size()) {
        zs::Log::Error("get_user_login_time: not a number of days in reply \"" + _userTime + "\"");
        ShowError(RedeemTexts::kMailFailed);
        return;
    }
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
    // Said before anything goes: the administrators' request would name an address
    // nobody can write to, and the redemption would be made without a confirmation.
    if (!zs::IsValidMailAddress(userEmail)) return ShowError(RedeemTexts::kNoMailbox);
    SendEmail();
}

void RedeemCash::SendEmail() {
    if (!MailReady()) return ShowError(RedeemTexts::kNotSetUp);
    SetShown(GetWorld(), LoadingScreen, true);
    GameManager* gm = GameManager::instance;
    std::string first = gm ? gm->firstName : "", last = gm ? gm->lastName : "";
    std::string amount = FloatText(gm ? gm->currency2 : 0);
    userEmailBody = PlayerEmailBody(first, last, "$" + amount, "your amount", mail);
    adminEmailBody = "A user with Email: \"" + userEmail +
                     "\" has requested a withdrawl redeem of amount $" + amount + ".";
    confirmationSent = true;
    sending_ = RedeemOutbox::Of(GetWorld())
                   .Run(CashRedemption(
                       this, {mail, adminEmail, userEmail, adminEmailBody, userEmailBody}));
}

void RedeemCash::UserIsAddedToWinners(std::string statusText) {
    if (statusText.find("Error") != std::string::npos) {
        SetShown(GetWorld(), WithDrawScreen, false);
        SetShown(GetWorld(), LoadingScreen, false);
        SetShown(GetWorld(), ErrorScreen, true);
        if (auto* l = ErrorStatusText.Get())
            l->text = std::string(RedeemTexts::kWinnersFailed) + statusText;
        return;
    }
    SetShown(GetWorld(), LoadingScreen, false);
    SetShown(GetWorld(), WithDrawScreen, false);
    if (auto* l = SuccessStatusText.Get())
        l->text = confirmationSent ? successText : ConfirmationNotSentText(mail);
    SetShown(GetWorld(), SuccessScreen, true);
}

void RedeemCash::UserTimeFailed(std::string why) {
    (void)why;  // logged with the request
    ShowError(kAgeUnavailable);
}

void RedeemCash::WinnersEntryFailed(std::string refusal) {
    SetShown(GetWorld(), WithDrawScreen, false);
    ShowError(std::string(RedeemTexts::kWinnersFailed) +
              (refusal.empty() ? std::string(RedeemTexts::kNoAnswer) : refusal));
}

bool RedeemCash::IsSending() const {
    return sending_ && GetWorld().IsTaskRunning(sending_);
}

void RedeemCash::HidePanels() {
    for (zs::Handle h : {StatusScreen, WithDrawScreen, ErrorScreen, LoadingScreen, SuccessScreen,
                         LessAmountObj, LessTimeObj})
        SetShown(GetWorld(), h, false);
}

void RedeemCash::ShowError(std::string_view text) {
    SetShown(GetWorld(), LoadingScreen, false);
    SetShown(GetWorld(), ErrorScreen, true);
    if (auto* l = ErrorStatusText.Get()) l->text = std::string(text);
}

}  // namespace zestory
