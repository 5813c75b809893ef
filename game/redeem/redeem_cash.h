#pragma once
// The cash redemption screen: a player with at least 10 dollars and an account
// at least 30 days old (the server counts the days) cashes out the whole dollar
// balance. Two e-mails go out, to the administrators and to the player; once the
// player's has gone, the player joins the winners list with the amount and the
// dollar balance becomes 0 and is saved.
//
// The e-mails are sent beside the frame loop (the window never freezes) by a
// task of the persistent RedeemOutbox: the busy overlay, 0.1 seconds, the
// administrators' e-mail; only once that has gone, the player's, then the winners
// entry and the balance. A failed administrators' e-mail changes nothing; a failed
// confirmation to the player still completes the redemption (the request is with
// the administrators) and the success panel says the confirmation did not go.
// Closing the screen meanwhile does not stop it.
#include <string>

#include "backend/screens.h"
#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"
#include "redeem/redeem_mail.h"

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
    zs::Ref<zs::Label> SuccessStatusText;  // the success panel's text
    std::string successText;               // what it says when both e-mails went
    std::string adminEmail;                // the administrators' mailbox (from the settings)
    std::string userEmail;
    std::string userConfirmEmail;
    std::string userEmailBody;
    std::string adminEmailBody;
    // The mail account and mailboxes (the scene fills them from the settings).
    RedeemMailSettings mail;

    // ---------------------------------------------------------------- operations
    // Each showing: the busy overlay and the account-age request (or, with no
    // mail set up, the notice that redemption is not available).
    void OnEnable() override;
    // The "get_user_login_time" reply: the account's age in days.
    void SetUserTime(std::string _userTime) override;
    void OnClickEmailInputField(std::string email) { userEmail = std::move(email); }
    void OnClickConfirmEmailInputField(std::string email) { userConfirmEmail = std::move(email); }
    // The send button: checks the two addresses and starts SendEmail().
    void SendEmailToUser();
    // Builds both bodies and sends both e-mails (a task of the outbox).
    void SendEmail();
    // The "add_user_to_winners" reply.
    void UserIsAddedToWinners(std::string statusText) override;
    // The age request failed: the error panel in place of the busy overlay, whose
    // button closes the screen.
    void UserTimeFailed(std::string why) override;
    // The winners request got no answer: said as a refused entry is.
    void WinnersEntryFailed(std::string refusal) override;
    static constexpr std::string_view kAgeUnavailable =
        "Error! Your account could not be checked.\nPlease try again later.";

    // A redemption of this screen is on its way (the send button does nothing).
    bool IsSending() const;
    // Hides every panel (the close button does this before hiding the screen).
    void HidePanels();

    // For the outbox task.
    void ShowError(std::string_view text);
    // The player's confirmation of the redemption on its way went out.
    bool confirmationSent = true;

  private:
    bool MailReady() const;
    zs::TaskId sending_ = 0;
};

}  // namespace zestory
