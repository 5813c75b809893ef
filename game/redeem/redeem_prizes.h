#pragma once
// The gift-card screen: two rows of cards, one paid in coins and one in dollars.
// The player picks a card and types an e-mail address twice; the redemption is
// then one request to the server ("redeem_gift_card"), as on the cash screen:
// the server checks the card against the wallet it keeps, takes the cost, adds
// the prize-winners entry and sends the administrators' e-mail, then the
// player's, from its outbox. The busy overlay says "sending" until the server
// answers.
//
// As on the cash screen, the request survives the screen being closed.
#include <string>
#include <vector>

#include "backend/screens.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class RedeemPrizes : public zs::Component, public PrizeRedeemScreen {
    ZS_COMPONENT(RedeemPrizes)
  public:
    struct GiftCard {
        std::string name;      // in the e-mails and the prize-winners entry
        float cost = 0;        // in the row's currency
        float prizeValue = 0;  // the card's face value
    };

    // ---------------------------------------------------------------- scene data
    zs::Handle LessFundsScreen;
    zs::Handle WithDrawScreen;
    zs::Handle ErrorScreen;
    zs::Handle LoadingScreen;
    zs::Handle SuccessScreen;
    zs::Ref<zs::Label> ErrorStatusText;
    zs::Ref<zs::Label> LoadingStatusText;  // the busy overlay's text
    std::string userEmail, userConfirmEmail;
    bool isCoinsCardSelected = true;
    int32_t currentCardIndex = -1;
    std::vector<GiftCard> CoinCardsData;
    std::vector<GiftCard> DollarCardsData;
    GiftCard currentCardValuesObj;

    // ---------------------------------------------------------------- operations
    // Every card button: the card pressed (the selected object) is chosen.
    void OnClickAnyCard();
    // The same for a given card button (the scene's listeners pass their own object).
    void OnClickCard(zs::Object& cardButton);
    void OnClickEmailInputField(std::string email) { userEmail = std::move(email); }
    void OnClickConfirmEmailInputField(std::string email) { userConfirmEmail = std::move(email); }
    void SendEmailToUser();
    // The busy overlay ("sending") and the redemption request for the chosen card.
    void SendEmail();
    // The redemption was made: the success panel.
    void UserIsAddedToWinners() override;
    // Refused or unanswered: the error panel says which (nothing was taken); its button leads
    // back to the card list.
    void RedemptionFailed(std::string refusal) override;
    void OnClickBackButton();

    bool IsSending() const { return sending_; }
    void ShowError(std::string_view text);

  private:
    bool sending_ = false;
};

}  // namespace zestory
