/*
 * Lets a player pick a gift card from a coin row or a dollar row and redeem it. A card press
 * records the row, the index and a copy of the card, then opens the form or the low-funds panel.
 * The form's address and the recorded card go to the backend in one request, whose answer comes
 * back through UserIsAddedToWinners or RedemptionFailed. While sending_ is set, card presses and
 * further sends are ignored.
 */
#include "redeem/redeem_prizes.h"

#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "platform/object/input.h"
#include "platform/object/log.h"
#include "protocol/mailbox.h"
#include "redeem/redeem_texts.h"
#include "text/number_text.h"

namespace zestory {
namespace {

void SetShown(zs::World& w, zs::Handle h, bool shown) {
    if (zs::Object* o = w.Get(h)) o->SetActive(shown);
}

// A handle that finds no object counts as not shown.
bool Shown(zs::World& w, zs::Handle h) {
    zs::Object* o = w.Get(h);
    return o && o->ActiveSelf();
}

}  // namespace

void RedeemPrizes::OnClickAnyCard() {
    if (zs::Object* pressed = GetWorld().Get(GetWorld().GetInput().SelectedObject()))
        OnClickCard(*pressed);
}

void RedeemPrizes::OnClickCard(zs::Object& cardButton) {
    if (IsSending()) return;
    zs::Object* row = cardButton.Parent();
    // The row's object name decides the currency: a name containing "Coin" means coins, and any
    // other name, or no parent, means dollars. Renaming a row in the scene can therefore change
    // what its cards are paid in.
    isCoinsCardSelected = row && row->Name().find("Coin") != std::string::npos;
    // The button's place among its siblings is the index into the card list, so the third child
    // takes cards[2]. Scene order and data order must match, and an extra child placed before the
    // buttons would shift them all.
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
    // A balance equal to the cost is enough: 500 coins open the form for a card costing 500. With
    // no game manager the balance is 0.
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
    if (!protocol::is_mailbox(userEmail)) return error(RedeemTexts::kNoMailbox);
    SendEmail();
}

void RedeemPrizes::SendEmail() {
    // The index is -1 until a card has been pressed, and then there is nothing to redeem.
    if (currentCardIndex < 0) return;
    DatabaseManager* db = DatabaseManager::instance;
    if (!db || !GameManager::instance) return ShowError(RedeemTexts::kFailed);
    if (auto* l = LoadingStatusText.Get()) l->text = std::string(RedeemTexts::kSending);
    SetShown(GetWorld(), LoadingScreen, true);
    // Set ahead of the request, so that an answer arriving within the call is not overwritten.
    sending_ = true;
    // The card's name with the currency paid in, and its face value as the game writes it.
    std::string prizeName =
        currentCardValuesObj.name + (isCoinsCardSelected ? " - Coins" : " - Dollars");
    db->RedeemGiftCard(this, prizeName, FloatText(currentCardValuesObj.prizeValue), userEmail);
}

void RedeemPrizes::UserIsAddedToWinners() {
    sending_ = false;
    SetShown(GetWorld(), LoadingScreen, false);
    SetShown(GetWorld(), WithDrawScreen, false);
    SetShown(GetWorld(), SuccessScreen, true);
}

void RedeemPrizes::RedemptionFailed(std::string refusal) {
    sending_ = false;
    // Unlike the cash screen, the form closes on a refusal, so another try starts from a card
    // press, which checks the balance again.
    SetShown(GetWorld(), WithDrawScreen, false);
    ShowError(RedeemTexts::RefusalText(refusal));
}

// Works in two stages: with any panel open, a press closes the panels and keeps the card list;
// with none open, it hides the whole screen.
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

void RedeemPrizes::ShowError(std::string_view text) {
    SetShown(GetWorld(), LoadingScreen, false);
    SetShown(GetWorld(), ErrorScreen, true);
    if (auto* l = ErrorStatusText.Get()) l->text = std::string(text);
}

}  // namespace zestory
