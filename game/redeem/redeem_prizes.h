#pragma once
// The gift-card screen: two rows of cards, one paid in coins and one in dollars.
// The player picks a card, types an e-mail address twice, and two e-mails go out
// as in the cash redemption; the player's only after the administrators' has
// gone. Once the administrators' has gone (the player's confirmation may still
// fail: the success panel then says so), the card's cost is taken from the
// balance, the player joins the prize-winners list and the balances are saved.
//
// As on the cash screen, the sending runs beside the frame loop on the
// persistent RedeemOutbox and survives the screen being closed.
#include <string>
#include <vector>

#include "backend/screens.h"
#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"
#include "redeem/redeem_mail.h"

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
    zs::Ref<zs::Label> SuccessStatusText;  // the success panel's text
    std::string successText;               // what it says when both e-mails went
    std::string adminEmail;
    std::string userEmail, userConfirmEmail;
    std::string userEmailBody, adminEmailBody;
    bool isCoinsCardSelected = true;
    int32_t currentCardIndex = -1;
    std::vector<GiftCard> CoinCardsData;
    std::vector<GiftCard> DollarCardsData;
    GiftCard currentCardValuesObj;
    RedeemMailSettings mail;  // the scene fills it from the settings

    // ---------------------------------------------------------------- operations
    // Each showing: with no mail set up, the notice that redemption is not available.
    void OnEnable() override;
    // Every card button: the card pressed (the selected object) is chosen.
    void OnClickAnyCard();
    // The same for a given card button (the scene's listeners pass their own object).
    void OnClickCard(zs::Object& cardButton);
    void OnClickEmailInputField(std::string email) { userEmail = std::move(email); }
    void OnClickConfirmEmailInputField(std::string email) { userConfirmEmail = std::move(email); }
    void SendEmailToUser();
    void SendEmail();
    // The prize-winners entry has been stored.
    void UserIsAddedToWinners() override;
    // The prize-winners entry failed after the e-mails went: the error panel says so
    // with the reason, and its button leads back to the card list.
    void WinnersEntryFailed(std::string refusal) override;
    static constexpr std::string_view kWinnersFailed =
        "Your gift card is processed but there was an error with adding you to winners list.\n";
    void OnClickBackButton();

    bool IsSending() const;
    void ShowError(std::string_view text);
    // The player's confirmation of the redemption on its way went out.
    bool confirmationSent = true;

  private:
    bool MailReady() const;
    zs::TaskId sending_ = 0;
};

}  // namespace zestory
