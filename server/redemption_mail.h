// The two e-mails of a redemption, as they are queued in the outbox: first the request to the
// administrators, then the confirmation to the player, with the game's own texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/settings.h"
#include "server/storage/storage.h"

namespace zestory::server {

namespace mail_text {
inline constexpr std::string_view kCashAdminSubject = "Withdraw Request: ";
inline constexpr std::string_view kCashPlayerSubject = "Withdraw Confirmation";
inline constexpr std::string_view kGiftAdminSubject = "Withdraw Gift Card Request: ";
inline constexpr std::string_view kGiftPlayerSubject = "Withdraw Gift Card Confirmation";
}  // namespace mail_text

// The player's e-mail: `prize` is "$" + the amount for cash, the card's name for a gift card;
// `send_what` "your amount" or "your Gift Card".
std::string player_mail_body(std::string_view first_name, std::string_view last_name,
                             std::string_view prize, std::string_view send_what,
                             const MailSettings& mail);

// The e-mails of a cash redemption of `amount` (the game's text of the dollars) asked for by
// `email`, and of a gift card `card` (its name without the currency suffix).
std::vector<OutboxMail> cash_redemption_mails(const MailSettings& mail, std::string_view first_name,
                                              std::string_view last_name, std::string_view amount,
                                              const std::string& email);
std::vector<OutboxMail> gift_redemption_mails(const MailSettings& mail, std::string_view first_name,
                                              std::string_view last_name, std::string_view card,
                                              const std::string& email);

}  // namespace zestory::server
