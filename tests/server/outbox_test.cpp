// The redemption e-mails, from the server's outbox to a real mail server (smtp_server.py,
// STARTTLS with a throwaway authority): the one redemption request on both engines, both
// e-mails with their texts and in their order, a mail server that is down for a while and
// comes back, a permanent refusal and the operators' resend, two senders on one database,
// and what the SMTP client refuses. The restart after a crash is in process_test.cpp.
#include "server/outbox.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "server/redemption_mail.h"
#include "server/values.h"
#include "smtp_fixture.h"
#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;
using server::MailState;

// The addresses differ by role, so a check of a sender or a recipient cannot pass with the wrong
// one. The cash account sends from the support mailbox, the gift account from its own.
constexpr const char* kSupport = "support@zestory.test";
constexpr const char* kCommunity = "community@zestory.test";
constexpr const char* kCashAdmin = "payouts@zestory.test";
constexpr const char* kGiftAdmin = "giftcards@zestory.test";
constexpr const char* kGiftSender = "prizes@zestory.test";
constexpr const char* kPlayer = "zoe@example.test";

// Both accounts on the mail server at `port` (which may be down).
server::Settings mail_settings(int port) {
    server::Settings s = test_settings();
    // With no minimum age, an account made a moment ago by the test can redeem.
    s.cash_redeem_min_account_days = 0;
    // The cost has a fraction, so that the gift card test can tell the comparison (500.9) from
    // what is taken (500).
    s.gift_cards["Test Card"] = {true, 500.9, 5};
    s.gift_cards["Shop"] = {false, 10, 10};
    server::MailSettings& m = s.mail;
    m.support_mailbox = kSupport;
    m.community_mailbox = kCommunity;
    // Both accounts use the same server and login; they differ in sender and administrator, set
    // below the loop.
    for (server::MailAccount* a : {&m.cash, &m.gift}) {
        a->smtp.host = "localhost";
        a->smtp.port = port;
        a->smtp.user = SmtpServer::kUser;
        a->smtp.password = SmtpServer::kPassword;
        // The test server's certificate comes from a throwaway authority, so the client must be
        // told to trust that one.
        a->smtp.ca_file = SmtpCertDir() + "/ca.pem";
        a->smtp.timeout_seconds = 5;
        a->smtp.connect_timeout_seconds = 2;
    }
    m.cash.sender = kSupport;
    m.cash.admin = kCashAdmin;
    m.gift.sender = kGiftSender;
    m.gift.admin = kGiftAdmin;
    m.timeout_seconds = 5;
    // These give waits of 10, 20, 40 and again 40 seconds, and the fifth failed attempt is the
    // last. The tests below count on these numbers.
    m.retry_first_seconds = 10;
    m.retry_max_seconds = 40;
    m.max_attempts = 5;
    return s;
}

// A redemption server (in this process, its own clock) with an outbox whose clock the test
// moves: send_due() is one pass of the sender, at the test's time.
class Outbox : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // A skip in SetUp() also keeps the test's body from running, so no test sees an empty
        // `url_`.
        if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
        url_ = fresh_database_url(GetParam(), dir_);
    }
    void start(int mail_port) {
        // The outbox is built on the server's storage and settings, so the server must come first.
        // To start again in one test, reset `outbox_` before `server_`, as the refusal test does.
        server_ = std::make_unique<TestServer>(url_, mail_settings(mail_port));
        outbox_ = std::make_unique<server::MailOutbox>(server_->storage(), server_->settings().mail,
                                                       [this] { return now_ms_.load(); });
    }
    // A player with `dollars` and `coins` stored.
    void player(double dollars, int coins = 0) {
        // The stored address differs from `kPlayer`, the one typed in a redemption, so a mail to
        // the wrong one of the two shows up.
        server_->call(Action::set_login_data, {{"user_id", "u1"},
                                               {"email", "stored@example.test"},
                                               {"first_name", "Zoë"},
                                               {"last_name", "Lee"},
                                               {"photo_url", ""}});
        // The first currency holds the coins and the second the dollars; replies give them in the
        // same order.
        server_->call(Action::update_currency, {{"user_id", "u1"},
                                                {"currency1", std::to_string(coins)},
                                                {"currency2", server::format_decimal(dollars)}});
    }
    // The amount is text and must match the stored dollar balance: a player with 12.5 who asks for
    // 13 is refused. The reply is "Success;coins;dollars" with what is left, or "Error! " and a
    // reason.
    std::string redeem_cash(const std::string& amount, const std::string& email = kPlayer) {
        return server_->call(Action::redeem_cash, {{"user_id", "u1"},
                                                   {"first_name", "Zoë"},
                                                   {"last_name", "Lee"},
                                                   {"profile_url", "1@*@2"},
                                                   {"cash_amount", amount},
                                                   {"email", email}});
    }
    std::string redeem_gift(const std::string& prize, const std::string& value) {
        // The prize name is the card's name with the currency after it, as in "Test Card - Coins",
        // while the e-mails name the card alone.
        return server_->call(Action::redeem_gift_card, {{"user_id", "u1"},
                                                        {"first_name", "Zoë"},
                                                        {"last_name", "Lee"},
                                                        {"profile_url", ""},
                                                        {"prize_name", prize},
                                                        {"prize_value", value},
                                                        {"email", kPlayer}});
    }
    // In a fresh database the first redemption has number 1. Index 0 is the administrators' e-mail
    // and index 1 the player's; the tests rely on that order.
    std::vector<server::OutboxMail> mails(std::int64_t redemption = 1) {
        return server_->storage().outbox_of(redemption);
    }
    // Sender passes at the test's time until one attempts nothing.
    int drain() {
        // One pass may not be enough, since the player's e-mail waits until the administrators'
        // has been sent. Failed attempts count too, and the loop still ends: after a failure the
        // next attempt lies in the future, and the test's clock stands still meanwhile.
        int n = 0;
        for (int k; (k = outbox_->send_due()) > 0;) n += k;
        return n;
    }
    // Whole milliseconds are added: advance(9) moves the clock by 9000.
    void advance(double seconds) { now_ms_ += static_cast<std::int64_t>(seconds * 1000); }

    TempDir dir_;
    std::string url_;
    // Members are destroyed in reverse order, so `outbox_` goes before the server whose storage it
    // uses. Keep it declared after `server_`.
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<server::MailOutbox> outbox_;
    // The redemption's mail is due from the server's clock (kT0); the outbox starts there.
    std::atomic<std::int64_t> now_ms_{kT0 * 1000};
};

std::string cash_player_body(const std::string& amount) {
    // The line ends are CRLF because the body is compared as it was transferred, and composing a
    // message turns its line ends into CRLF.
    return "Hello Zoë Lee,\r\nCongratulations on redeeming $" + amount +
           "! Our Support Team will contact you within the next 10 business days to send your "
           "amount to you.\r\nAfter you have received your prize, please send us a photo of "
           "yourself with a prize amount and \"zestory\" text to community@zestory.test, so that "
           "we can celebrate together and add you to the winner's list. Once we receive your "
           "photo we will credit your account with 100.000 coins and 25 tickets!\r\nPlease "
           "contact our support team at support@zestory.test for any clarification you "
           "need.\r\nCongrats again!";
}

// One request makes the whole redemption: answered with the balances it left, before any
// e-mail goes; then the administrators' e-mail and the player's, in that order, with the
// game's texts, from the account's sender, over STARTTLS with AUTH.
TEST_P(Outbox, ACashRedemptionIsOneRequestThenBothEmailsInOrder) {
    // The mail server starts first because its port goes into the redemption server's settings.
    SmtpServer smtp;
    ASSERT_TRUE(smtp.running());
    start(smtp.port());
    player(12.5, 40);
    // The amount is the whole dollar balance, so 12.5 dollars become 0 and the 40 coins stay.
    EXPECT_EQ(redeem_cash("12.5"), "Success;40;0");
    EXPECT_TRUE(smtp.Received().empty());  // nothing sent inside the request
    // Read before the sender's first pass, so that the Message-ID stored at queuing can be
    // compared with the one that arrives.
    auto queued = mails();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].recipient, kCashAdmin);
    EXPECT_EQ(queued[1].recipient, kPlayer);
    EXPECT_NE(queued[0].message_id, queued[1].message_id);
    // The redemption keeps the typed address, not the stored one.
    auto open = server_->storage().redemptions(true);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].email, kPlayer);
    // The money is gone from the balance although no e-mail has left yet: the redemption does not
    // depend on the sending.
    EXPECT_EQ(server_->call(Action::get_currency, {{"user_id", "u1"}}), "40,0");

    EXPECT_EQ(drain(), 2);
    auto got = smtp.Received();
    ASSERT_EQ(got.size(), 2u);
    // Neither message may travel without encryption or login, and both carry the account's sender
    // in the envelope.
    for (const auto& m : got) {
        EXPECT_TRUE(m.tls);
        EXPECT_TRUE(m.authenticated);
        EXPECT_EQ(m.mailFrom, kSupport);
    }
    // The envelope is compared as a whole list, so an extra recipient would fail the check as
    // well.
    EXPECT_EQ(got[0].rcptTos, std::vector<std::string>{kCashAdmin});
    ParsedMail admin = ParseMail(got[0].data);
    EXPECT_EQ(admin.Header("subject"), "Withdraw Request: zoe@example.test");
    EXPECT_EQ(admin.Header("from"), "<support@zestory.test>");
    // A stable Message-ID lets a repeated delivery be recognised as the same message, so it has to
    // be the stored one and not one made for the attempt.
    EXPECT_EQ(admin.Header("message-id"), queued[0].message_id);
    EXPECT_EQ(admin.body,
              "A user with Email: \"zoe@example.test\" has requested a withdrawl redeem of "
              "amount $12.5.");
    EXPECT_EQ(got[1].rcptTos, std::vector<std::string>{kPlayer});
    ParsedMail confirmation = ParseMail(got[1].data);
    EXPECT_EQ(confirmation.Header("subject"), "Withdraw Confirmation");
    EXPECT_EQ(confirmation.body, cash_player_body("12.5"));
    // One attempt for each e-mail: the second was not tried while the first was still waiting.
    for (const auto& m : mails()) {
        EXPECT_EQ(m.state, MailState::sent);
        EXPECT_EQ(m.attempts, 1);
    }
    // Sent is sent: later passes send nothing again.
    advance(3600);
    EXPECT_EQ(drain(), 0);
    EXPECT_EQ(smtp.Received().size(), 2u);
}

TEST_P(Outbox, AGiftCardRedemptionTakesItsCostAndSendsFromTheGiftAccount) {
    SmtpServer smtp;
    ASSERT_TRUE(smtp.running());
    start(smtp.port());
    // 600 coins cover the cost of 500.9; 500 are taken and 100 remain. The 3 dollars are
    // untouched.
    player(3, 600);
    // Compared with the whole cost, taken in whole coins.
    EXPECT_EQ(redeem_gift("Test Card - Coins", "5"), "Success;100;3");
    EXPECT_EQ(drain(), 2);
    auto got = smtp.Received();
    ASSERT_EQ(got.size(), 2u);
    // The sender and the administrator belong to the gift account, although both accounts log in
    // to the same server.
    EXPECT_EQ(got[0].mailFrom, kGiftSender);
    EXPECT_EQ(got[0].rcptTos, std::vector<std::string>{kGiftAdmin});
    ParsedMail admin = ParseMail(got[0].data);
    EXPECT_EQ(admin.Header("subject"), "Withdraw Gift Card Request: zoe@example.test");
    EXPECT_EQ(admin.body,
              "A user with Email: \"zoe@example.test\" has requested a redeem for Test Card.");
    ParsedMail player_mail = ParseMail(got[1].data);
    EXPECT_EQ(player_mail.Header("subject"), "Withdraw Gift Card Confirmation");
    EXPECT_EQ(player_mail.body,
              "Hello Zoë Lee,\r\nCongratulations on redeeming Test Card! Our Support Team will "
              "contact you within the next 10 business days to send your Gift Card to you.\r\n"
              "After you have received your prize, please send us a photo of yourself with a "
              "prize amount and \"zestory\" text to community@zestory.test, so that we can "
              "celebrate together and add you to the winner's list. Once we receive your photo "
              "we will credit your account with 100.000 coins and 25 tickets!\r\nPlease contact "
              "our support team at support@zestory.test for any clarification you need.\r\n"
              "Congrats again!");
}

// A refused redemption changes nothing: no balance taken, no winner, no e-mail queued.
TEST_P(Outbox, ARefusedRedemptionQueuesNothing) {
    // Nothing listens on this port. The test needs no mail server, as there must be nothing to
    // attempt.
    start(FreeLoopbackPort());
    // 100 coins are below the card's cost of 500.9, which gives the "not covered" case, and 12.5
    // dollars make 13 the wrong amount.
    player(12.5, 100);
    // `ask` is a function, so that a request is made in the loop below, after the player exists,
    // and not while the table is built.
    struct Case {
        const char* what;
        std::function<std::string()> ask;
        std::string reply;
    } cases[] = {
        {"not the stored balance", [&] { return redeem_cash("13"); },
         "Error! the amount is not the stored balance"},
        {"no mailbox", [&] { return redeem_cash("12.5", "zoe at example.test"); },
         "Error! email is not a mailbox"},
        {"two mailboxes", [&] { return redeem_cash("12.5", "a@b.test, c@d.test"); },
         "Error! email is not a mailbox"},
        {"card not covered", [&] { return redeem_gift("Test Card - Coins", "5"); },
         "Error! the stored balance does not cover the card"},
        {"no such card", [&] { return redeem_gift("Other - Dollars", "5"); },
         "Error! no such gift card"},
    };
    // The cases run one after another on the same player. A refusal that took something would
    // change the balance checked below.
    for (const Case& c : cases) EXPECT_EQ(c.ask(), c.reply) << c.what;
    EXPECT_EQ(server_->call(Action::get_currency, {{"user_id", "u1"}}), "100,12.5");
    // The storage and the winners' list are both checked, as a redemption could leave a trace in
    // either.
    EXPECT_TRUE(server_->storage().redemptions(false).empty());
    EXPECT_EQ(server_->call(Action::get_all_winners, {}), "");
    EXPECT_EQ(drain(), 0);
}

// The mail server is down: each attempt is recorded with its error and the next one waits
// longer (10 s, then 20 s); once it is back, both e-mails arrive, once each.
TEST_P(Outbox, AMailServerDownForAWhileGetsEachEmailOnceWhenBack) {
    // The number is kept, because the mail server that comes back later must listen on the same
    // port the settings already name.
    const int port = FreeLoopbackPort();
    start(port);
    player(20);
    // The player is answered with success although the mail server is down; delivery is the
    // outbox's concern.
    EXPECT_EQ(redeem_cash("20"), "Success;0;0");
    EXPECT_EQ(drain(), 1);  // the administrators' e-mail: the player's waits for it
    advance(9);
    EXPECT_EQ(drain(), 0);  // not due yet
    // 9 + 1 seconds make exactly the first wait of 10, so an e-mail is due at its time and not
    // just after it.
    advance(1);
    EXPECT_EQ(drain(), 1);
    auto m = mails();
    EXPECT_EQ(m[0].state, MailState::queued);
    EXPECT_EQ(m[0].attempts, 2);
    // The second failure doubles the wait: 20 seconds, in the milliseconds of the test's clock.
    EXPECT_EQ(m[0].next_attempt_at, now_ms_ + 20'000);
    EXPECT_FALSE(m[0].last_error.empty());
    // The player's e-mail has not used up any of its attempts while waiting for the other one.
    EXPECT_EQ(m[1].attempts, 0);
    // The attempts come back oldest first, so the second of them matches the error kept on the
    // e-mail itself.
    auto tries = server_->storage().mail_attempts(m[0].id);
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_FALSE(tries[0].sent);
    EXPECT_EQ(tries[1].error, m[0].last_error);
    // The error is shown to operators, so the account's password must not appear in it.
    EXPECT_EQ(m[0].last_error.find(SmtpServer::kPassword), std::string::npos);

    SmtpBehaviour back;
    back.port = port;
    SmtpServer smtp(back);
    ASSERT_TRUE(smtp.running());
    // This ends the 20-second wait. The third attempt delivers the administrators' e-mail, which
    // frees the player's to go in the same drain().
    advance(20);
    EXPECT_EQ(drain(), 2);
    auto got = smtp.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rcptTos, std::vector<std::string>{kCashAdmin});
    EXPECT_EQ(got[1].rcptTos, std::vector<std::string>{kPlayer});
    m = mails();
    EXPECT_EQ(m[0].state, MailState::sent);
    EXPECT_EQ(m[0].attempts, 3);
    EXPECT_EQ(m[1].state, MailState::sent);
    EXPECT_EQ(m[1].attempts, 1);
    advance(3600);
    EXPECT_EQ(drain(), 0);
    EXPECT_EQ(smtp.Received().size(), 2u);
}

// The backoff doubles up to its bound; a mail server that never comes back fails the e-mail
// after max_attempts.
TEST_P(Outbox, RetriesBackOffToTheirBoundThenStop) {
    start(FreeLoopbackPort());
    // The argument is the number of failed attempts so far: 10, then 20, then 40. The ninth would
    // give 2560 by doubling alone and is held at 40.
    EXPECT_EQ(outbox_->retry_delay_seconds(1), 10);
    EXPECT_EQ(outbox_->retry_delay_seconds(2), 20);
    EXPECT_EQ(outbox_->retry_delay_seconds(3), 40);
    EXPECT_EQ(outbox_->retry_delay_seconds(9), 40);
    player(20);
    redeem_cash("20");
    // 40 seconds is the longest wait, so after advance(40) the e-mail is due again whatever its
    // last delay was. Each round therefore makes one attempt, and the fifth uses up the limit.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(drain(), 1) << i;
        advance(40);
    }
    EXPECT_EQ(drain(), 0);
    auto m = mails();
    // A failed e-mail is no longer picked up by the sender, which is why the drain() above finds
    // nothing even though the clock has moved on.
    EXPECT_EQ(m[0].state, MailState::failed);
    EXPECT_EQ(m[0].attempts, 5);
    EXPECT_NE(m[0].last_error.find("gave up after 5 attempts"), std::string::npos);
    EXPECT_EQ(m[1].state, MailState::queued);  // held behind it
    // Giving up on the e-mail does not close the redemption: the operators still find it in the
    // list.
    EXPECT_EQ(server_->storage().redemptions(true).size(), 1u);
}

// A refusal for good (5xx) is recorded at once and never retried on its own; the redemption
// stays open for the operators, whose resend queues it again (a sent e-mail stays sent). An
// administrators' e-mail refused holds the player's back.
TEST_P(Outbox, APermanentRefusalIsKeptForTheOperators) {
    // Both rounds build their own database, mail server and redemption server, so nothing of the
    // first refusal is left in the second.
    for (bool admin_refused : {false, true}) {
        SCOPED_TRACE(admin_refused ? "administrators refused" : "player refused");
        TempDir dir;
        url_ = fresh_database_url(GetParam(), dir);
        // The conditional picks which field is assigned: `refuseData` gets the administrators'
        // address and leads to a 554, `refuse` gets the player's and leads to a 550.
        SmtpBehaviour b;
        (admin_refused ? b.refuseData : b.refuse) = admin_refused ? kCashAdmin : kPlayer;
        SmtpServer smtp(b);
        ASSERT_TRUE(smtp.running());
        start(smtp.port());
        player(20);
        redeem_cash("20");
        // With the administrators' e-mail refused there is one attempt, as the player's is held;
        // otherwise the first is sent and the second refused, which makes two.
        EXPECT_EQ(drain(), admin_refused ? 1 : 2);
        auto m = mails();
        // This refers to an element of `m`, so it must not be used once `m` is assigned again
        // below; the later checks index anew.
        const server::OutboxMail& refused = m[admin_refused ? 0 : 1];
        EXPECT_EQ(refused.state, MailState::failed);
        EXPECT_EQ(refused.attempts, 1);
        EXPECT_NE(refused.last_error.find(admin_refused ? "554" : "550"), std::string::npos)
            << refused.last_error;
        EXPECT_EQ(m[1].attempts, admin_refused ? 0 : 1);
        EXPECT_EQ(smtp.Received().size(), admin_refused ? 0u : 1u);
        advance(3600);
        // An hour is far beyond the longest wait of 40 seconds, so a retry would have happened by
        // now.
        EXPECT_EQ(drain(), 0);
        EXPECT_EQ(server_->storage().redemptions(true).size(), 1u);

        // Sent ones are not queued again; the refused one is, and is refused again.
        EXPECT_EQ(server_->storage().resend_mail(1, now_ms_), 1);
        // The result is the number of e-mails queued again. The second call finds the refused one
        // already waiting, hence 0.
        EXPECT_EQ(server_->storage().resend_mail(1, now_ms_), 0);
        EXPECT_EQ(drain(), 1);
        m = mails();
        // The resend keeps the count of earlier attempts: the new refusal makes it 2.
        EXPECT_EQ(m[admin_refused ? 0 : 1].attempts, 2);
        EXPECT_EQ(smtp.Received().size(), admin_refused ? 0u : 1u);
        // Put down here by hand, outbox first, because the mail server and the directory of this
        // round end with the loop's body while the two members would live on.
        outbox_.reset();
        server_.reset();
    }
}

// Two senders on one database (two server instances) take each e-mail once: the claim moves
// its next attempt, so the other finds it gone.
TEST_P(Outbox, TwoSendersSendEachEmailOnce) {
    SmtpServer smtp;
    ASSERT_TRUE(smtp.running());
    start(smtp.port());
    // The second sender works on the same storage and reads the same clock, so both see the same
    // e-mails as due at the same moment.
    server::MailOutbox other(server_->storage(), server_->settings().mail,
                             [this] { return now_ms_.load(); });
    // Four players with one redemption each make eight e-mails.
    for (int i = 0; i < 4; ++i) {
        std::string id = "p" + std::to_string(i);
        server_->call(Action::set_login_data, {{"user_id", id},
                                               {"email", ""},
                                               {"first_name", "A"},
                                               {"last_name", "B"},
                                               {"photo_url", ""}});
        server_->call(Action::update_currency,
                      {{"user_id", id}, {"currency1", "0"}, {"currency2", "15"}});
        server_->call(Action::redeem_cash, {{"user_id", id},
                                            {"first_name", "A"},
                                            {"last_name", "B"},
                                            {"profile_url", ""},
                                            {"cash_amount", "15"},
                                            {"email", id + "@example.test"}});
    }
    // Both threads add to the count, hence the atomic.
    std::atomic<int> attempted{0};
    auto run = [&](server::MailOutbox& box) {
        for (int k; (k = box.send_due()) > 0;) attempted += k;
    };
    // A thread stops when it finds nothing due, which can happen while the other is still sending
    // an administrators' e-mail that holds a player's back. The further rounds pick up what was
    // left that way.
    for (int round = 0; round < 3; ++round) {
        std::thread a([&] { run(*outbox_); });
        std::thread b([&] { run(other); });
        a.join();
        b.join();
    }
    // Attempts and arrivals are both compared with 8: an e-mail claimed twice would raise the
    // first number even if one of the two attempts failed.
    EXPECT_EQ(attempted.load(), 8);
    EXPECT_EQ(smtp.Received().size(), 8u);
}

// The sender thread: woken by a redemption, it sends without a pass being asked for, and a
// mail server that never answers holds only the sender (stop() cuts the attempt short).
TEST_P(Outbox, TheSenderThreadSendsOnItsOwnAndStopsPromptly) {
    SmtpServer smtp;
    ASSERT_TRUE(smtp.running());
    start(smtp.port());
    player(20);
    // The server's clock stands at kT0; the sender's runs on from there.
    auto from_t0 = [start = std::chrono::steady_clock::now()] {
        return kT0 * 1000 + std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
    };
    // The fixture's own outbox has a clock that moves by advance() alone, so the thread gets one
    // with a running clock.
    outbox_ =
        std::make_unique<server::MailOutbox>(server_->storage(), server_->settings().mail, from_t0);
    outbox_->start();
    redeem_cash("20");
    // Woken after the redemption has been answered, so that the pass finds the e-mails already
    // stored.
    outbox_->wake();
    EXPECT_TRUE(WaitForMail(smtp, 2));
    // The first sender has to be stopped before the next redemption, or it could take the e-mails
    // meant for the stuck one.
    outbox_->stop();

    // This server accepts the connection but stalls on the message, so the sender is caught in the
    // middle of an attempt.
    SmtpServer silent(SmtpBehaviour{.stallData = true});
    ASSERT_TRUE(silent.running());
    server::Settings s = mail_settings(silent.port());
    // Far longer than the 5 seconds allowed to stop() below: a quick return then proves that the
    // attempt was cut short and did not run into its timeout.
    s.mail.cash.smtp.timeout_seconds = 60;
    server::MailOutbox stuck(server_->storage(), s.mail, from_t0);
    // The first redemption took the whole balance, so the player needs new dollars for a second
    // one.
    server_->call(Action::update_currency,
                  {{"user_id", "u1"}, {"currency1", "0"}, {"currency2", "30"}});
    redeem_cash("30");
    stuck.start();
    stuck.wake();
    // The request path does not wait on it: the server answers while the message hangs.
    for (int i = 0; i < 1000 && silent.Connections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One open connection means the attempt is under way; without this check stop() could be
    // measured on an idle thread.
    ASSERT_EQ(silent.Connections(), 1);
    EXPECT_EQ(server_->call(Action::get_currency, {{"user_id", "u1"}}), "0,0");
    auto before = std::chrono::steady_clock::now();
    stuck.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // The second redemption in this database, so not the helper's default of 1.
    auto m = mails(2);
    EXPECT_EQ(m[0].state, MailState::queued);
    EXPECT_EQ(m[0].attempts, 1);  // recorded as failed, to be tried again
}

// The fixture's tests run once for each engine, with the engine's name at the end of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Engines, Outbox, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

// --------------------------------------------------------------- the real binary

class OutboxProcess : public ::testing::TestWithParam<std::string> {};

// The server answers a redemption and is killed before its outbox could send anything (the
// mail server is down then); after the restart, with the mail server back, both e-mails go,
// once each, and the operators' command shows them sent. The mail account's password comes
// from the environment and is in no output.
TEST_P(OutboxProcess, ACrashBetweenTheAnswerAndTheSendIsSentAfterTheRestart) {
    if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
    TempDir dir;
    const std::string db = fresh_database_url(GetParam(), dir);
    // Nothing listens here during the first half, so no e-mail can get out before the kill.
    const int mail_port = FreeLoopbackPort();
    const std::string settings = (dir.path() / "settings.json").string();
    // The file names the mail account but leaves out the password, which comes in through the
    // environment. The short retry and poll times keep the wait after the restart small. The
    // temporary stream is closed at the end of the statement, so the file is complete when the
    // server reads it.
    std::ofstream(settings) << std::string(R"({"api_key": ")") + kApiKey + R"(",
        "access_log": false, "cash_redeem_min_account_days": 0,
        "mail_support_mailbox": "support@zestory.test",
        "mail_community_mailbox": "community@zestory.test",
        "mail_cash_host": "localhost", "mail_cash_port": )" +
                                   std::to_string(mail_port) + R"(,
        "mail_cash_user": ")" + SmtpServer::kUser +
                                   R"(",
        "mail_cash_ca_file": ")" + SmtpCertDir() +
                                   R"(/ca.pem",
        "mail_cash_admin": "payouts@zestory.test",
        "mail_timeout_seconds": 3, "mail_retry_first_seconds": 0.5, "mail_poll_seconds": 0.2})";
    const std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--database",
                                           db,         "--settings",  settings};
    // Handed to both runs, as the restarted server has to log in again.
    const std::vector<std::string> env = {std::string("ZESTORY_MAIL_CASH_PASSWORD=") +
                                          SmtpServer::kPassword};
    {
        // The server is asked for port 0, so `p.port()` gives the one it got; a 0 here means it
        // did not come up, and its stderr says why.
        ServerProcess p(args, env);
        ASSERT_NE(p.port(), 0) << p.stderr_text();
        HttpClient c(p.port());
        auto call = [&](Action a, const std::vector<std::pair<std::string, std::string>>& v) {
            return c.post(action_body(a, v)).body;
        };
        call(Action::set_login_data, {{"user_id", "u1"},
                                      {"email", ""},
                                      {"first_name", "Zoë"},
                                      {"last_name", "Lee"},
                                      {"photo_url", ""}});
        call(Action::update_currency, {{"user_id", "u1"}, {"currency1", "0"}, {"currency2", "20"}});
        // The answer is the promise under test: once the player has read "Success", the e-mails
        // must survive the crash.
        EXPECT_EQ(call(Action::redeem_cash, {{"user_id", "u1"},
                                             {"first_name", "Zoë"},
                                             {"last_name", "Lee"},
                                             {"profile_url", ""},
                                             {"cash_amount", "20"},
                                             {"email", kPlayer}}),
                  "Success;0;0");
        // SIGKILL cannot be caught, so the server has no chance to write anything on its way out.
        // What the second run sends was stored before the answer. The expected status is 128 + 9 =
        // 137.
        EXPECT_EQ(p.stop(SIGKILL), 128 + SIGKILL);
        EXPECT_EQ(p.stderr_text().find(SmtpServer::kPassword), std::string::npos);
    }
    SmtpBehaviour up;
    // The settings file is unchanged, so the mail server has to appear on the port named there.
    up.port = mail_port;
    SmtpServer smtp(up);
    ASSERT_TRUE(smtp.running());
    {
        // The same arguments and environment as before: the database is the sole link between the
        // two runs.
        ServerProcess p(args, env);
        ASSERT_NE(p.port(), 0) << p.stderr_text();
        ASSERT_TRUE(WaitForMail(smtp, 2, 30)) << p.stderr_text();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a few more polls
        // In contrast to the kill, SIGTERM must lead to an orderly end with status 0.
        EXPECT_EQ(p.stop(SIGTERM), 0);
        EXPECT_EQ(p.stderr_text().find(SmtpServer::kPassword), std::string::npos);
    }
    auto got = smtp.Received();
    // Counted after the extra polls, so a repeated sending would show as a third message.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rcptTos, std::vector<std::string>{kCashAdmin});
    EXPECT_EQ(got[1].rcptTos, std::vector<std::string>{kPlayer});
    EXPECT_TRUE(got[0].authenticated);

    // The quotes keep the shell from interpreting characters of the database's address, and stderr
    // is joined in so that an error of the command appears in the failure's text.
    std::string cmd =
        std::string(ZESTORY_SERVER_BIN) + " admin --database '" + db + "' redemptions 2>&1";
    // If popen() fails, `f` is null: nothing is read or closed, `out` stays empty and the searches
    // below fail.
    FILE* f = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (f && std::fgets(buf, sizeof buf, f)) out += buf;
    if (f) pclose(f);
    // The redemption is still open although both e-mails are sent. Sending tells people about it;
    // it does not settle it.
    EXPECT_NE(out.find("email=zoe@example.test open"), std::string::npos) << out;
    EXPECT_NE(out.find("mail 1 to the administrators <payouts@zestory.test> \"Withdraw Request: "
                       "zoe@example.test\": sent at="),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("mail 2 to the player <zoe@example.test> \"Withdraw Confirmation\": sent"),
              std::string::npos)
        << out;
}

INSTANTIATE_TEST_SUITE_P(Engines, OutboxProcess, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

// ------------------------------------------------------------------ the SMTP client

server::MailMessage message() {
    // A valid message for the client's tests; its body has a bare LF, which composing must turn
    // into CRLF.
    return {kSupport, kPlayer, "Withdraw Request: zoe@example.test",
            "Hello Ann Lee,\nCongratulations on redeeming $12.5!"};
}

TEST(SmtpMessage, ComposesCrlfHeadersAndAQuotedPrintableBody) {
    server::MailMessage m = message();
    m.subject = "Gewinn für Zoë — 🎉";
    // The body gathers the hard cases: non-ASCII text, a bare LF and a CRLF, a line with just a
    // dot, one starting with "From ", an equals sign, a space at a line's end, and 200 characters
    // without a break.
    m.body = "Zoë wins €5\n.\nFrom here on\r\ncost = 3 \n" + std::string(200, 'x');
    // Date and Message-ID are passed in, so the composed text does not depend on the time of the
    // run.
    std::string text = m.compose("Thu, 24 Dec 2026 03:00:00 +0000", "<id@zestory.test>");
    // The two checks together rule out both halves of a broken line end, a LF without its CR and a
    // CR without its LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
        if (text[i] == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << i;
        }
    }
    std::size_t start = 0;
    // 78 characters, not counting the CRLF, is the line length recommended for mail, so the 200
    // characters must be folded.
    for (std::size_t nl; (nl = text.find("\r\n", start)) != std::string::npos; start = nl + 2)
        EXPECT_LE(nl - start, 78u) << text.substr(start, nl - start);
    // Read as unsigned, since a plain char may be negative above 127 and would then pass the
    // check.
    for (unsigned char c : text) EXPECT_LT(c, 128);
    // In SMTP a line with a single dot ends the message, so such a line of the body has to be
    // encoded.
    EXPECT_EQ(text.find("\r\n.\r\n"), std::string::npos);
    // Some mail software alters a line that begins with "From ", so that beginning must not stand
    // in the text as it is.
    EXPECT_EQ(text.find("\r\nFrom "), std::string::npos);
    ParsedMail p = ParseMail(text);
    EXPECT_EQ(p.Header("from"), "<support@zestory.test>");
    EXPECT_EQ(p.Header("to"), "<zoe@example.test>");
    EXPECT_EQ(p.Header("message-id"), "<id@zestory.test>");
    EXPECT_EQ(p.Header("content-transfer-encoding"), "quoted-printable");
    // rfind() at position 0 asks whether the subject starts with the mark of a UTF-8 text in
    // base64.
    EXPECT_EQ(p.Header("subject").rfind("=?UTF-8?B?", 0), 0u);
    // Decoding gives the body back with uniform line ends: the LF became CRLF, the CRLF was not
    // doubled, the space before the line end survived and the folded line is whole again.
    EXPECT_EQ(p.body, "Zoë wins €5\r\n.\r\nFrom here on\r\ncost = 3 \r\n" + std::string(200, 'x'));
    // A plain ASCII subject stays readable and is not encoded.
    EXPECT_EQ(server::encode_subject("Withdraw Confirmation"), "Withdraw Confirmation");
}

TEST(SmtpMessage, RefusesWhatCouldAddHeadersOrRecipients) {
    // A line break in a subject or an address could begin a new header or SMTP command, and a
    // comma could add a recipient. The case with a NUL gives its length, as the string would
    // otherwise end before it.
    struct Case {
        const char* what;
        std::string from, to, subject;
    } cases[] = {
        {"LF in subject", kSupport, kPlayer, "Withdraw Request: a\nBcc: x@evil.test"},
        {"CR in subject", kSupport, kPlayer, "Withdraw Request: a\rBcc: x@evil.test"},
        {"NUL in subject", kSupport, kPlayer, std::string("a\0b", 3)},
        {"CRLF in recipient", kSupport, "p@e.test\r\nRCPT TO:<x@evil.test>", "s"},
        {"two recipients", kSupport, "p@e.test, x@evil.test", "s"},
        {"brackets", kSupport, "p@e.test>", "s"},
        {"no at sign", kSupport, "player", "s"},
        {"bad sender", "s@z.test\n", kPlayer, "s"},
        {"non-ASCII", kSupport, "zoë@e.test", "s"},
    };
    std::atomic<bool> stop{false};
    // No mail server is started for this test: the message has to be refused for what it holds.
    server::SmtpAccount account;
    account.host = "localhost";
    for (const auto& c : cases) {
        server::MailMessage m{c.from, c.to, c.subject, "body"};
        EXPECT_FALSE(m.problem().empty()) << c.what;
        server::SmtpOutcome out = server::send_mail(account, m, "", stop);
        EXPECT_FALSE(out.sent) << c.what;
        // A failure to reach a server is temporary, as the outbox's retries show, so a permanent
        // outcome means the message itself was refused. Trying it again could not help.
        EXPECT_TRUE(out.permanent) << c.what;
    }
    // The counterpart: an ordinary message has no problem, so the cases above are not refused by a
    // check that refuses everything.
    EXPECT_TRUE(message().problem().empty());
}

TEST(SmtpClient, RefusesEveryServerItCannotTrustAndNeverSaysThePassword) {
    // `permanent` decides what the outbox does next. A missing STARTTLS or a wrong certificate may
    // be put right at the server, so these are tried again; a refused login is not.
    struct Case {
        const char* what;
        bool plain;
        std::string ca_file, password;
        bool permanent;
    } cases[] = {
        {"no STARTTLS offered", true, "ca.pem", SmtpServer::kPassword, false},
        {"certificate from another authority", false, "other-ca.pem", SmtpServer::kPassword, false},
        {"wrong password", false, "ca.pem", "not-the-password", true},
    };
    std::atomic<bool> stop{false};
    for (const auto& c : cases) {
        SmtpServer smtp(c.plain);
        ASSERT_TRUE(smtp.running()) << c.what;
        server::SmtpAccount account = smtp.Account(c.password);
        // This replaces the authority from Account(), so that the second case trusts one that did
        // not sign the server's certificate.
        account.ca_file = SmtpCertDir() + "/" + c.ca_file;
        server::SmtpOutcome out = server::send_mail(account, message(), "", stop);
        EXPECT_FALSE(out.sent) << c.what;
        EXPECT_EQ(out.permanent, c.permanent) << c.what << ": " << out.error;
        EXPECT_FALSE(out.error.empty()) << c.what;
        // The password searched for is the one used in the case, including the wrong one. It must
        // not be empty, or find() would match at once.
        EXPECT_EQ(out.error.find(c.password), std::string::npos) << c.what;
        // Nothing was delivered, not even to the server without encryption.
        EXPECT_TRUE(smtp.Received().empty()) << c.what;
    }
}

// The message's outcome is known once its final "." is answered: a server that then never
// answers QUIT does not turn a sent message into a failed one (which would send it twice).
TEST(SmtpClient, ASilentQuitAfterTheMessageStillCountsAsSent) {
    // The server takes the message and then leaves QUIT without an answer.
    SmtpServer smtp(SmtpBehaviour{.stallQuit = true});
    ASSERT_TRUE(smtp.running());
    std::atomic<bool> stop{false};
    server::SmtpOutcome out = server::send_mail(smtp.Account(), message(), "", stop);
    EXPECT_TRUE(out.sent) << out.error;
    // The message did arrive, so reporting a failure here would make the outbox send it again.
    EXPECT_EQ(smtp.Received().size(), 1u);
}

// ----------------------------------------------------------------------- settings

TEST(MailSettings, AnAccountWithAHostNeedsItsMailboxesAndThePasswordMayComeFromOutside) {
    // `error` is a part of the expected message, so a case also proves which setting was blamed.
    // An empty object is accepted, as mail is optional; the misspelt key at the end must be
    // reported and not ignored.
    struct Case {
        const char* json;
        const char* error;  // empty: accepted
    } cases[] = {
        {R"({})", ""},
        {R"({"mail_cash_host": "mail.test", "mail_support_mailbox": "s@z.test",
             "mail_community_mailbox": "c@z.test", "mail_cash_admin": "a@z.test"})",
         ""},
        {R"({"mail_cash_host": "mail.test", "mail_support_mailbox": "s@z.test",
             "mail_community_mailbox": "c@z.test"})",
         "mail_cash_admin"},
        {R"({"mail_gift_host": "mail.test", "mail_support_mailbox": "s@z.test",
             "mail_community_mailbox": "c@z.test", "mail_gift_admin": "a@z.test"})",
         "mail_gift_sender"},
        {R"({"mail_cash_host": "mail.test", "mail_cash_port": 70000})", "mail_cash_port"},
        {R"({"mail_retry_first_seconds": 0})", "retry"},
        {R"({"mail_cash_pasword": "x"})", "unknown setting"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto s = server::parse_settings(c.json, error);
        // Acceptance and the expected error are tied together: a value is returned exactly where
        // the case names no error.
        EXPECT_EQ(s.has_value(), std::string(c.error).empty()) << c.json << ": " << error;
        if (!s) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    std::string error;
    // The smallest accepted cash account, used to look at what is filled in for the settings left
    // out.
    auto s = server::parse_settings(
        R"({"mail_cash_host": "mail.test", "mail_support_mailbox": "s@z.test",
            "mail_community_mailbox": "c@z.test", "mail_cash_admin": "a@z.test"})",
        error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->mail.cash.sender, "s@z.test");  // the support mailbox sends the cash e-mails
    // The text sets no port; 587 is the usual one for submitting mail with STARTTLS.
    EXPECT_EQ(s->mail.cash.smtp.port, 587);
    // The gift account has no host, so it stays unusable although the cash account is complete.
    EXPECT_FALSE(s->mail.gift.ready());

    TempDir dir;
    auto path = (dir.path() / "s.json").string();
    // The file holds a password too, so the test shows which of the two wins.
    std::ofstream(path) << R"({"api_key": "k", "mail_cash_password": "in-the-file"})";
    setenv("ZESTORY_MAIL_CASH_PASSWORD", "from-outside", 1);
    auto loaded = server::load_settings(path, error);
    // The variable belongs to the whole process. It is removed before the assertion, so that a
    // failure here does not leave it set for later tests.
    unsetenv("ZESTORY_MAIL_CASH_PASSWORD");
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->mail.cash.smtp.password, "from-outside");
}

}  // namespace
}  // namespace zestory::test
