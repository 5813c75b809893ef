#pragma once
// What both redemption screens share: their mail settings, the texts of the
// e-mails, and the outbox that carries a redemption to its end.
//
// Settings (deployment values; passwords are secret and never logged):
//   "supportMailbox", "communityMailbox"   named in the player's e-mail; the
//                                         support mailbox also sends the cash e-mails
//   "cashMailHost", "cashMailPort" [587], "cashMailUser", "cashMailPassword",
//   "cashMailCaFile", "cashMailAdmin"     the cash redemption's account and the
//                                         administrators' mailbox
//   "giftMailHost", ..., "giftMailAdmin", "giftMailSender"
//                                         the gift-card redemption's own account
//   "mailTimeout" [60]                    seconds for one e-mail
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net/mail.h"
#include "platform/object/task.h"
#include "platform/object/world.h"

namespace zestory {

struct RedeemMailSettings {
    zs::MailServer server;
    std::string sender;     // From: of both e-mails
    std::string admin;      // the administrators' mailbox (`adminEmail`)
    std::string support;    // named in the player's e-mail
    std::string community;  // named in the player's e-mail

    // Every address present and plausible and a mail server named.
    bool configured() const;
    static RedeemMailSettings Cash();  // from zs::Settings::Global()
    static RedeemMailSettings Gift();
};

namespace RedeemTexts {
inline constexpr std::string_view kNotSetUp =
    "Redemption is not set up yet.\nPlease try again later.";
inline constexpr std::string_view kMailFailed =
    "An error occured. Please try again after a few moments.";
inline constexpr std::string_view kEmailsDiffer = "Error! Your emails does not match.\nTry again!";
// A typed address that is no mailbox (checked before anything is sent).
inline constexpr std::string_view kNoMailbox = "Error! Your email is not valid.\nTry again!";
inline constexpr std::string_view kCashBlank =
    "Error! One or more Email field(s) blank.\nTry again!";
inline constexpr std::string_view kGiftBlank =
    "Error! One or more Email field(s) are blank.\nTry again!";
inline constexpr std::string_view kWinnersFailed =
    "Your payment is processed but there was an error with adding you to winners list.\n";
// The start of the success panel's text when the player's confirmation did not go
// (the support mailbox follows).
inline constexpr std::string_view kConfirmationNotSent =
    "Your request has been sent, but we could not send the confirmation e-mail to you.\n"
    "Questions? Write to ";
// After the winners-list text when the list's request got no answer at all.
inline constexpr std::string_view kNoAnswer = "The server did not answer.";
inline constexpr std::string_view kCashAdminTitle = "Withdraw Request: ";
inline constexpr std::string_view kCashUserTitle = "Withdraw Confirmation";
inline constexpr std::string_view kGiftAdminTitle = "Withdraw Gift Card Request: ";
inline constexpr std::string_view kGiftUserTitle = "Withdraw Gift Card Confirmation";
}  // namespace RedeemTexts

// The player's e-mail: `prize` is "$" + the amount for cash, the card's name
// for a gift card; `sendWhat` "your amount" or "your Gift Card".
std::string PlayerEmailBody(std::string_view firstName, std::string_view lastName,
                            std::string_view prize, std::string_view sendWhat,
                            const RedeemMailSettings& mail);

// The success panel's text for a redemption whose confirmation to the player failed.
std::string ConfirmationNotSentText(const RedeemMailSettings& mail);

// Owns the tasks of redemptions in flight, on a persistent object, so that closing
// the screen or loading another scene never cuts a send short: the e-mails, the
// winners entry and the balance save always run to their end. The window's owner
// waits for Busy() to fall to 0 before the process ends.
class RedeemOutbox : public zs::Component {
    ZS_COMPONENT(RedeemOutbox)
  public:
    // The outbox of `world`, made (persistent) on first use.
    static RedeemOutbox& Of(zs::World& world);
    zs::TaskId Run(zs::Task task);
    // Redemptions whose tasks still run.
    size_t Busy() const;

  private:
    std::vector<zs::TaskId> tasks_;
};

// Steps `world` (without drawing) until no redemption and no request is in
// flight, or `maxSeconds` pass; for the window's close. Returns whether all ended.
bool FinishRedemptions(zs::World& world, double maxSeconds);

}  // namespace zestory
