#include "redeem/redeem_prizes.h"

#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "platform/object/input.h"
#include "platform/object/log.h"
#include "text/number_text.h"

namespace zestory {
namespace {

void SetShown(zs::World& w, zs::Handle h, bool shown) {
    if (zs::Object* o = w.Get(h)) o->SetActive(shown);
}

bool Shown(zs::World& w, zs::Handle h) {
    zs::Object* o = w.Get(h);
    return o && o->ActiveSelf();
}

struct GiftOrder {
    RedeemMailSettings mail;
    std::string admin, userEmail, adminBody, userBody;
    RedeemPrizes::GiftCard card;
    bool coins = true;
};

// The administrators' e-mail, then (only when it went) the player's, then the
// cost, the prize-winners entry and the balance save. A failed administrators'
// e-mail stops here with nothing taken; once it has gone the redemption is made
// even when the player's confirmation fails (the request is with the
// administrators: keeping the cost would let the same card be asked for twice).
zs::Task GiftRedemption(zs::Ref<RedeemPrizes> screen, GiftOrder order) {
    co_await zs::Wait::Seconds{0.1};
    auto fail = [&](const char* whose, const zs::MailSend& send) {
        zs::Log::Error(std::string("Redemption e-mail to the ") + whose +
                       " not sent: " + send.Error());
        if (RedeemPrizes* s = screen.Get()) s->ShowError(RedeemTexts::kMailFailed);
    };
    const RedeemMailSettings& mail = order.mail;
    auto admin =
        zs::Mail::Send(mail.server, {mail.sender, order.admin,
                                     std::string(RedeemTexts::kGiftAdminTitle) + order.userEmail,
                                     order.adminBody});
    co_await admin->Done();
    if (!admin->Ok()) co_return fail("administrators", *admin);
    zs::Log::Info("Admin Email Sent.");
    auto user = zs::Mail::Send(
        mail.server,
        {mail.sender, order.userEmail, std::string(RedeemTexts::kGiftUserTitle), order.userBody});
    co_await user->Done();
    if (user->Ok())
        zs::Log::Info("User Email Sent.");
    else
        zs::Log::Error("Redemption e-mail to the player not sent: " + user->Error());
    if (RedeemPrizes* s = screen.Get()) s->confirmationSent = user->Ok();
    GameManager* gm = GameManager::instance;
    DatabaseManager* db = DatabaseManager::instance;
    if (!gm) co_return;
    std::string prizeName;
    if (order.coins) {
        gm->currency1 -= int32_t(order.card.cost);
        prizeName = order.card.name + " - Coins";
    } else {
        gm->currency2 -= order.card.cost;
        prizeName = order.card.name + " - Dollars";
    }
    if (db) {
        db->AddToPrizeWinners(screen.Get(), prizeName, FloatText(order.card.prizeValue));
        db->UpdateUserCurrencies();
    }
}

}  // namespace

bool RedeemPrizes::MailReady() const {
    return mail.configured() && zs::IsValidMailAddress(adminEmail);
}

void RedeemPrizes::OnEnable() {
    if (!MailReady()) ShowError(RedeemTexts::kNotSetUp);
}

void RedeemPrizes::OnClickAnyCard() {
    if (zs::Object* pressed = GetWorld().Get(GetWorld().GetInput().SelectedObject()))
        OnClickCard(*pressed);
}

void RedeemPrizes::OnClickCard(zs::Object& cardButton) {
    if (IsSending()) return;
    zs::Object* row = cardButton.Parent();
    isCoinsCardSelected = row && row->Name().find("Coin") != std::string::npos;
    currentCardIndex = int32_t(cardButton.SiblingIndex());
    const std::vector<GiftCard>& cards = isCoinsCardSelected ? CoinCardsData : DollarCardsData;
    if (currentCardIndex < 0 || size_t(currentCardIndex) >= cards.size()) {
        zs::Log::Error("Gift card button " + std::to_string(currentCardIndex) +
                       " has no card in its row");
        return;
    }
    currentCardValuesObj = cards[size_t(currentCardIndex)];
    GameManager* gm = GameManager::instance;
    float balance = !gm ? 0 : isCoinsCardSelected ? float(gm->currency1) : gm->currency2;
    if (!MailReady()) return ShowError(RedeemTexts::kNotSetUp);
    SetShown(GetWorld(), balance < currentCardValuesObj.cost ? LessFundsScreen : WithDrawScreen,
             true);
}

void RedeemPrizes::SendEmailToUser() {
    if (IsSending()) return;
    auto error = [&](std::string_view text) {
        // Only the error panel: the busy overlay is left as it is.
        SetShown(GetWorld(), ErrorScreen, true);
        if (auto* l = ErrorStatusText.Get()) l->text = std::string(text);
    };
    if (userEmail.empty() || userConfirmEmail.empty()) return error(RedeemTexts::kGiftBlank);
    if (userEmail != userConfirmEmail) return error(RedeemTexts::kEmailsDiffer);
    if (!zs::IsValidMailAddress(userEmail)) return error(RedeemTexts::kNoMailbox);
    SendEmail();
}

void RedeemPrizes::SendEmail() {
    if (!MailReady()) return ShowError(RedeemTexts::kNotSetUp);
    if (currentCardIndex < 0) return;
    SetShown(GetWorld(), LoadingScreen, true);
    GameManager* gm = GameManager::instance;
    std::string first = gm ? gm->firstName : "", last = gm ? gm->lastName : "";
    userEmailBody = PlayerEmailBody(first, last, currentCardValuesObj.name, "your Gift Card", mail);
    adminEmailBody = "A user with Email: \"" + userEmail + "\" has requested a redeem for " +
                     currentCardValuesObj.name + ".";
    confirmationSent = true;
    GiftOrder order{mail,          adminEmail,           userEmail,          adminEmailBody,
                    userEmailBody, currentCardValuesObj, isCoinsCardSelected};
    sending_ = RedeemOutbox::Of(GetWorld()).Run(GiftRedemption(this, std::move(order)));
}

void RedeemPrizes::UserIsAddedToWinners() {
    SetShown(GetWorld(), LoadingScreen, false);
    SetShown(GetWorld(), WithDrawScreen, false);
    if (auto* l = SuccessStatusText.Get())
        l->text = confirmationSent ? successText : ConfirmationNotSentText(mail);
    SetShown(GetWorld(), SuccessScreen, true);
}

void RedeemPrizes::WinnersEntryFailed(std::string refusal) {
    SetShown(GetWorld(), WithDrawScreen, false);
    ShowError(std::string(kWinnersFailed) +
              (refusal.empty() ? std::string(RedeemTexts::kNoAnswer) : refusal));
}

void RedeemPrizes::OnClickBackButton() {
    zs::Handle panels[] = {LessFundsScreen, WithDrawScreen, ErrorScreen, LoadingScreen,
                           SuccessScreen};
    bool any = false;
    for (zs::Handle h : panels) any = any || Shown(GetWorld(), h);
    // A redemption on its way keeps its busy overlay: the result comes back to it.
    if (any && IsSending()) return;
    if (any) {
        for (zs::Handle h : panels) SetShown(GetWorld(), h, false);
        return;
    }
    GetObject().Hide();
}

bool RedeemPrizes::IsSending() const {
    return sending_ && GetWorld().IsTaskRunning(sending_);
}

void RedeemPrizes::ShowError(std::string_view text) {
    SetShown(GetWorld(), LoadingScreen, false);
    SetShown(GetWorld(), ErrorScreen, true);
    if (auto* l = ErrorStatusText.Get()) l->text = std::string(text);
}

}  // namespace zestory
