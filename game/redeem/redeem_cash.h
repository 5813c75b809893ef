#pragma once
// The cash redemption screen: a player with at least 10 dollars and an account
// at least 30 days old (the server counts the days) cashes out the whole dollar
// balance. The typed address goes to the server in one request ("redeem_cash"):
// the server checks the redemption against the wallet it keeps, takes the
// balance, adds the player to the winners list and sends the two e-mails, to
// the administrators and to the player, from its outbox. The busy overlay says
// "sending" until the server answers; then the success panel, or the error panel
// when the server refused or did not answer (nothing taken either way).
//
// The request belongs to the persistent backend client: closing the screen
// meanwhile does not stop it.
#include <string>

#include "backend/screens.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class RedeemCash : public zs::Component, public CashRedeemScreen {
    ZS_COMPONENT(RedeemCash)
  public:
    static constexpr float kMinimumDollars = 10.0f;
    static constexpr int kMinimumDays = 30;

    // ---------------------------------------------------------------- scene data
    zs::Handle StatusScreen;    // shown when the player does not qualify
    zs::Handle WithDrawScreen;  // the two e-mail fields and the send button
    zs::Handle ErrorScreen;
    zs::Handle LoadingScreen;  // busy overlay
    zs::Handle SuccessScreen;
    zs::Handle LessAmountObj;  // inside StatusScreen: the balance is too low
    zs::Handle LessTimeObj;    // inside StatusScreen: the account is too young
    zs::Ref<zs::Label> RemainingDaysText;
    zs::Ref<zs::Label> ErrorStatusText;
    zs::Ref<zs::Label> LoadingStatusText;  // the busy overlay's text
    std::string userEmail;
    std::string userConfirmEmail;

    // ---------------------------------------------------------------- operations
    // Each showing: the busy overlay and the account-age request.
    void OnEnable() override;
    // The "get_user_login_time" reply: the account's age in days.
    void SetUserTime(std::string _userTime) override;
    void OnClickEmailInputField(std::string email) { userEmail = std::move(email); }
    void OnClickConfirmEmailInputField(std::string email) { userConfirmEmail = std::move(email); }
    // The send button: checks the two addresses and starts SendEmail().
    void SendEmailToUser();
    // The busy overlay ("sending") and the redemption request.
    void SendEmail();
    // The redemption was made: the success panel.
    void UserIsAddedToWinners() override;
    // Refused or unanswered: the error panel says which (nothing was taken).
    void RedemptionFailed(std::string refusal) override;
    // The age request failed: the error panel in place of the busy overlay, whose
    // button closes the screen.
    void UserTimeFailed(std::string why) override;
    static constexpr std::string_view kAgeUnavailable =
        "Error! Your account could not be checked.\nPlease try again later.";

    // A redemption of this screen is waiting for the server (the send button does nothing).
    bool IsSending() const { return sending_; }
    // Hides every panel (the close button does this before hiding the screen).
    void HidePanels();
    void ShowError(std::string_view text);

  private:
    void ShowBusy(std::string_view text);
    bool sending_ = false;
};

}  // namespace zestory
