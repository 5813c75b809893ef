/*
 * Builds the pair of outbox entries for a redemption, without touching the database or the
 * network. The cash and gift functions differ in the mail account, subjects and wording, and both
 * pass their texts through mail(), which fills the entry and gives it a Message-ID. The player's
 * text comes from one shared body builder. The caller has to queue the returned entries, and their
 * `seq` carries the sending order.
 */
#include "server/redemption_mail.h"

#include <openssl/rand.h>

namespace zestory::server {
namespace {

// A Message-ID of 128 random bits at the sender's domain, fixed when the e-mail is queued.
std::string message_id(const std::string& from) {
    unsigned char bytes[16] = {};
    RAND_bytes(bytes, sizeof bytes);
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        // The high half of the byte goes first, so 0x3f becomes "3f" and the 16 bytes give 32
        // digits.
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    // A sender without '@' gets "localhost", so the id has a right-hand part in either case.
    std::size_t at = from.find('@');
    return "<" + id + "@" + (at == std::string::npos ? "localhost" : from.substr(at + 1)) + ">";
}

// The Message-ID is made here, once per entry, and its domain is taken from the same account that
// sends the message. `account` is the short name stored with the entry, next to the sender it
// belongs to.
OutboxMail mail(int seq, const char* account, const MailAccount& a, std::string to,
                std::string subject, std::string body) {
    OutboxMail m;
    m.seq = seq;
    m.account = account;
    m.sender = a.sender;
    m.recipient = std::move(to);
    m.subject = std::move(subject);
    m.body = std::move(body);
    m.message_id = message_id(a.sender);
    return m;
}

}  // namespace

// Joins the pieces exactly as given, with no escaping or trimming, so the arguments must already
// read well inside the sentence. With prize "$50" and send_what "your amount" it says "redeeming
// $50! ... to send your amount to you". The two mailboxes come from the settings, while the
// promised coins and tickets are fixed text here.
std::string player_mail_body(std::string_view first_name, std::string_view last_name,
                             std::string_view prize, std::string_view send_what,
                             const MailSettings& mail) {
    std::string b;
    b += "Hello ";
    b += first_name;
    b += " ";
    b += last_name;
    b += ",\nCongratulations on redeeming ";
    b += prize;
    b += "! Our Support Team will contact you within the next 10 business days to send ";
    b += send_what;
    b += " to you.\nAfter you have received your prize, please send us a photo of yourself with "
         "a prize amount and ";
    b += "\"zestory\"";
    b += " text to ";
    b += mail.community_mailbox;
    b += ", so that we can celebrate together and add you to the winner's list. Once we receive "
         "your photo we will credit your account with 100.000 coins and 25 tickets!\nPlease "
         "contact our support team at ";
    b += mail.support_mailbox;
    b += " for any clarification you need.\nCongrats again!";
    return b;
}

std::vector<OutboxMail> cash_redemption_mails(const MailSettings& m, std::string_view first_name,
                                              std::string_view last_name, std::string_view amount,
                                              const std::string& email) {
    // The "$" is part of this sentence, so `amount` must come without one: "50" reads as "$50"
    // here and in `prize` below.
    std::string admin_body = "A user with Email: \"" + email +
                             "\" has requested a withdrawl redeem of amount $" +
                             std::string(amount) + ".";
    std::string prize = "$" + std::string(amount);
    // Both entries use the cash account; only the recipient changes, from its administrator to the
    // player. The player's address also ends the administrator's subject, which tells the requests
    // apart in a mailbox.
    return {mail(1, "cash", m.cash, m.cash.admin, std::string(mail_text::kCashAdminSubject) + email,
                 std::move(admin_body)),
            mail(2, "cash", m.cash, email, std::string(mail_text::kCashPlayerSubject),
                 player_mail_body(first_name, last_name, prize, "your amount", m))};
}

// Works as the cash version does, with the gift account for both entries. The card's name goes
// into both bodies unchanged, without a "$".
std::vector<OutboxMail> gift_redemption_mails(const MailSettings& m, std::string_view first_name,
                                              std::string_view last_name, std::string_view card,
                                              const std::string& email) {
    std::string admin_body = "A user with Email: \"" + email + "\" has requested a redeem for " +
                             std::string(card) + ".";
    return {mail(1, "gift", m.gift, m.gift.admin, std::string(mail_text::kGiftAdminSubject) + email,
                 std::move(admin_body)),
            mail(2, "gift", m.gift, email, std::string(mail_text::kGiftPlayerSubject),
                 player_mail_body(first_name, last_name, card, "your Gift Card", m))};
}

}  // namespace zestory::server
