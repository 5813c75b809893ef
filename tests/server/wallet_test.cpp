// The wallet kept by the server, against each storage engine: scratch tickets played on the
// server charge, draw and pay once per play key, and a client that tries to raise its own balance
// or replay a play changes nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "protocol/form.h"
#include "protocol/ticket_catalogue.h"
#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;
using Values = std::vector<std::pair<std::string, std::string>>;

// A play's reply, read back.
struct PlayReply {
    std::int64_t id = 0;
    int ticket = 0, row = 0;
    std::int32_t prize = 0;
    std::string currency;
    std::int32_t coins = 0;
    double dollars = 0;
    std::int32_t tickets = 0;
};

PlayReply parse_play(const std::string& body) {
    auto p = split(body, ";");
    EXPECT_EQ(p.size(), 8u) << body;
    if (p.size() != 8) return {};
    return {std::stoll(p[0]), std::stoi(p[1]), std::stoi(p[2]), std::stoi(p[3]), p[4],
            std::stoi(p[5]),  std::stod(p[6]), std::stoi(p[7])};
}

class Wallet : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
        auto s = test_settings();
        s.require_sessions = true;
        s.authoritative_wallet = authoritative_;
        url_ = fresh_database_url(GetParam(), dir_);
        server_ = std::make_unique<TestServer>(url_, s);
        players_ = std::make_unique<SignedInPlayers>(*server_);
    }

    // A signed-in player holding `coins`, `dollars` and `tickets` (given as an operator would:
    // straight into the storage, with its ledger row).
    std::string player(const std::string& id, std::int32_t coins, double dollars,
                       std::int32_t tickets) {
        players_->sign_in(id, 86400);
        const std::int64_t now = server_->clock().now();
        EXPECT_TRUE(server_->storage().apply_wallet_change(
            id, {"grant", server::Balances{coins, dollars}, tickets}, now));
        return id;
    }
    Response as(const std::string& id, Action action, const Values& own) {
        return players_->as(id, action, own);
    }
    // The same, which must be answered with 200.
    std::string ask(const std::string& id, Action action, const Values& own) {
        Response r = as(id, action, own);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    }
    Response play(const std::string& id, const std::string& ticket, const std::string& key) {
        return as(id, Action::play_scratch_ticket,
                  {{"user_id", id}, {"ticket", ticket}, {"play_key", key}});
    }
    // Everything a refused request must leave as it was.
    struct Snapshot {
        server::Player player;
        std::size_t ledger = 0, plays = 0;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot(const std::string& id) {
        auto p = server_->storage().get_player(id);
        EXPECT_TRUE(p);
        return {p ? *p : server::Player{}, server_->storage().ledger(id).size(),
                server_->storage().scratch_plays(id).size()};
    }

    bool authoritative_ = true;
    TempDir dir_;
    std::string url_;
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<SignedInPlayers> players_;
};

TEST_P(Wallet, APlayChargesATicketDrawsOnTheServerAndPaysItsRowOnce) {
    const std::string ann = player("ann", 1000, 2.5, 3);
    Response first = play(ann, "1", "play-1");
    ASSERT_EQ(first.status, 200) << first.body;
    PlayReply r = parse_play(first.body);
    const auto& table = protocol::payout_table(1);
    ASSERT_GE(r.row, -1);
    ASSERT_LT(r.row, static_cast<int>(table.size()));
    const std::int32_t prize = r.row < 0 ? 0 : table[static_cast<std::size_t>(r.row)].amount;
    EXPECT_EQ(r.ticket, 1);
    EXPECT_EQ(r.prize, prize);
    EXPECT_EQ(r.currency, "coins");  // the top row of ticket 1 is coins too
    EXPECT_EQ(r.coins, 1000 + prize);
    EXPECT_EQ(r.dollars, 2.5);
    EXPECT_EQ(r.tickets, 2);
    EXPECT_EQ(ask(ann, Action::get_user_data_scratch, {{"user_id", ann}}),
              std::to_string(1000 + prize) + ";2.5;2");

    // The ledger row names the play and its row, and starts from what the grant left.
    auto ledger = server_->storage().ledger(ann);
    ASSERT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger[1].action, "play_scratch_ticket");
    EXPECT_EQ(ledger[1].cause, "scratch play " + std::to_string(r.id) + ": ticket 1, row " +
                                   std::to_string(r.row) + ", " + std::to_string(prize) + " coins");
    EXPECT_EQ(ledger[1].old_balances, ledger[0].new_balances);
    EXPECT_EQ(ledger[1].new_tickets, 2);

    // A retry with the same key answers the first reply again and moves nothing.
    Snapshot before = snapshot(ann);
    Response again = play(ann, "1", "play-1");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(snapshot(ann), before);
    // A new key is a new play.
    EXPECT_EQ(parse_play(play(ann, "1", "play-2").body).tickets, 1);

    // The operators' rebuild finds every row explained by its cause, for this player and for all.
    player("bob", 5, 0, 1);
    ASSERT_EQ(play("bob", "2", "b").status, 200);
    auto [rc, out] = run_admin({"--database", url_, "rebuild", ann});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("match"), std::string::npos) << out;
    auto [all_rc, all] = run_admin({"--database", url_, "rebuild", "--all"});
    EXPECT_EQ(all_rc, 0) << all;
    EXPECT_NE(all.find("players: 2\nmismatched: 0\n"), std::string::npos) << all;
}

TEST_P(Wallet, APremiumTicketIsUnlockedForItsCoinsOnceThenPlaysForATicket) {
    const std::string ann = player("ann", 60000, 0, 2);
    PlayReply first = parse_play(play(ann, "6", "a").body);
    const auto& table = protocol::payout_table(6);
    auto prize_of = [&](const PlayReply& r) {
        return r.row < 0 ? 0 : table[static_cast<std::size_t>(r.row)].amount;
    };
    EXPECT_EQ(first.coins, 60000 - 50000 + prize_of(first));
    EXPECT_EQ(first.tickets, 1);
    EXPECT_EQ(ask(ann, Action::get_special_tickets, {{"user_id", ann}}), "Ticket_6;");
    EXPECT_NE(
        server_->storage().ledger(ann).back().cause.find(", unlocked Ticket_6 for 50000 coins"),
        std::string::npos);
    // Unlocked now: the next play takes a ticket only.
    PlayReply second = parse_play(play(ann, "6", "b").body);
    EXPECT_EQ(second.coins, first.coins + prize_of(second));
    EXPECT_EQ(second.tickets, 0);
    EXPECT_EQ(ask(ann, Action::get_special_tickets, {{"user_id", ann}}), "Ticket_6;");
}

// Requests of a hostile client holding a valid session: each is refused and changes nothing.
TEST_P(Wallet, RefusedRequestsChangeNothing) {
    const std::string ann = player("ann", 1000, 2.5, 3);
    const std::string bob = player("bob", 100000, 0, 0);
    ASSERT_EQ(play(ann, "1", "used").status, 200);
    struct Case {
        const char* what;
        std::string who;
        Action action;
        Values fields;
        int status;
    };
    const std::string long_key(protocol::kMaxPlayKey + 1, 'k');
    const Case cases[] = {
        {"a used key for another ticket",
         ann,
         Action::play_scratch_ticket,
         {{"user_id", ann}, {"ticket", "2"}, {"play_key", "used"}},
         200},
        {"a premium ticket without its coins",
         ann,
         Action::play_scratch_ticket,
         {{"user_id", ann}, {"ticket", "3"}, {"play_key", "p3"}},
         200},
        {"no ticket left",
         bob,
         Action::play_scratch_ticket,
         {{"user_id", bob}, {"ticket", "1"}, {"play_key", "b1"}},
         200},
        {"ticket 0",
         ann,
         Action::play_scratch_ticket,
         {{"user_id", ann}, {"ticket", "0"}, {"play_key", "t0"}},
         200},
        {"ticket 13",
         ann,
         Action::play_scratch_ticket,
         {{"user_id", ann}, {"ticket", "13"}, {"play_key", "t13"}},
         200},
        {"a ticket that is no number",
         ann,
         Action::play_scratch_ticket,
         {{"user_id", ann}, {"ticket", "1x"}, {"play_key", "t1x"}},
         200},
        {"an empty key",
         ann,
         Action::play_scratch_ticket,
         {{"user_id", ann}, {"ticket", "1"}, {"play_key", ""}},
         200},
        {"a key with a separator",
         ann,
         Action::play_scratch_ticket,
         {{"user_id", ann}, {"ticket", "1"}, {"play_key", "a;b"}},
         200},
        {"a key too long",
         ann,
         Action::play_scratch_ticket,
         {{"user_id", ann}, {"ticket", "1"}, {"play_key", long_key}},
         200},
        {"a play for another player",
         ann,
         Action::play_scratch_ticket,
         {{"user_id", bob}, {"ticket", "1"}, {"play_key", "x"}},
         protocol::kSignedOutStatus},
        {"coins raised by a push",
         ann,
         Action::update_currency,
         {{"user_id", ann}, {"currency1", "1000000"}, {"currency2", "2.5"}},
         200},
        {"dollars raised by a push",
         ann,
         Action::update_currency,
         {{"user_id", ann}, {"currency1", "0"}, {"currency2", "2.6"}},
         200},
        {"tickets raised by a push",
         ann,
         Action::update_user_data_scratch,
         {{"user_id", ann}, {"currency1", "0"}, {"currency2", "0"}, {"tickets", "3"}},
         200},
    };
    for (const Case& c : cases) {
        Snapshot a = snapshot(ann), b = snapshot(bob);
        Response r = as(c.who, c.action, c.fields);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        if (c.status == 200) {
            EXPECT_TRUE(r.body.starts_with("Error! ")) << c.what << ": " << r.body;
        }
        EXPECT_EQ(snapshot(ann), a) << c.what;
        EXPECT_EQ(snapshot(bob), b) << c.what;
    }
    // Spending is the game's to push: a lower balance is taken.
    std::string coins = std::to_string(server_->storage().get_player(ann)->balances->coins - 1);
    EXPECT_EQ(ask(ann, Action::update_currency,
                  {{"user_id", ann}, {"currency1", coins}, {"currency2", "2.5"}}),
              "Success");
}

// The reply is lost on its way back (the connection closes before it is read): the game's retry
// with the same key gets the first answer, and the play is paid once.
TEST_P(Wallet, ARetryAfterALostReplyPaysOnce) {
    const std::string ann = player("ann", 0, 0, 5);
    std::string b = action_body(Action::play_scratch_ticket,
                                {{"user_id", ann}, {"ticket", "4"}, {"play_key", "lost"}});
    b += "&" +
         protocol::encode_form({{std::string(protocol::kSessionField), players_->session(ann)}});
    std::string request =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(b.size()) + "\r\n\r\n" + b;
    int fd = connect_loopback(server_->port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    ::close(fd);
    // The server plays it all the same.
    for (int i = 0; i < 500 && server_->storage().scratch_plays(ann).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto plays = server_->storage().scratch_plays(ann);
    ASSERT_EQ(plays.size(), 1u);

    Response retry = play(ann, "4", "lost");
    ASSERT_EQ(retry.status, 200) << retry.body;
    PlayReply r = parse_play(retry.body);
    EXPECT_EQ(r.id, plays[0].id);
    EXPECT_EQ(r.row, plays[0].row);
    EXPECT_EQ(r.tickets, 4);
    EXPECT_EQ(server_->storage().scratch_plays(ann).size(), 1u);
    EXPECT_EQ(server_->storage().ledger(ann).size(), 2u);  // the grant and the one play
    EXPECT_EQ(server_->storage().get_player(ann)->tickets, 4);
}

// Retries that overlap the first request (the game gave up waiting while it was still running),
// beside plays of other keys and pushes: each key is played once, every answer to it is the same,
// and the ledger chain holds.
TEST_P(Wallet, OverlappingRetriesOfOneKeyPlayItOnce) {
    const std::string ann = player("ann", 100000, 0, 50);
    constexpr int kThreads = 6, kKeys = 8;
    std::vector<std::vector<std::string>> answers(kThreads);
    std::vector<std::thread> threads;
    const std::string body_tail =
        "&" +
        protocol::encode_form({{std::string(protocol::kSessionField), players_->session(ann)}});
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            HttpClient c(server_->port());
            for (int k = 0; k < kKeys; ++k) {
                Response r = c.post(action_body(Action::play_scratch_ticket,
                                                {{"user_id", ann},
                                                 {"ticket", "3"},
                                                 {"play_key", "k" + std::to_string(k)}}) +
                                    body_tail);
                answers[static_cast<std::size_t>(t)].push_back(r.body);
                // Beside them, a push that would raise the coins: refused each time.
                Response push = c.post(
                    action_body(Action::update_currency,
                                {{"user_id", ann}, {"currency1", "1000000"}, {"currency2", "0"}}) +
                    body_tail);
                EXPECT_TRUE(push.body.starts_with("Error! ")) << push.body;
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(answers[static_cast<std::size_t>(t)], answers[0]);
    auto plays = server_->storage().scratch_plays(ann);
    ASSERT_EQ(plays.size(), static_cast<std::size_t>(kKeys));
    auto ledger = server_->storage().ledger(ann);
    ASSERT_EQ(ledger.size(), 1u + kKeys);  // the grant and one row per key
    for (std::size_t i = 1; i < ledger.size(); ++i) {
        EXPECT_EQ(ledger[i].old_balances, ledger[i - 1].new_balances) << i;
        EXPECT_EQ(ledger[i].old_tickets, ledger[i - 1].new_tickets) << i;
    }
    // Ticket 3 was unlocked by one play only.
    EXPECT_EQ(server_->storage().get_player(ann)->special_tickets, "Ticket_3;");
    EXPECT_EQ(server_->storage().get_player(ann)->tickets, 50 - kKeys);
}

INSTANTIATE_TEST_SUITE_P(Engines, Wallet, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

// Without "authoritative_wallet" the bare protocol is served as before: a push stores what
// arrives, and plays are left to the game.
class GameKeptWallet : public Wallet {
  protected:
    void SetUp() override {
        authoritative_ = false;
        Wallet::SetUp();
    }
};

TEST_P(GameKeptWallet, PushesStoreWhatArrivesAndPlaysAreRefused) {
    const std::string ann = player("ann", 10, 0, 1);
    Response r = play(ann, "1", "k");
    EXPECT_TRUE(r.body.starts_with("Error! ")) << r.body;
    EXPECT_TRUE(server_->storage().scratch_plays(ann).empty());
    EXPECT_EQ(ask(ann, Action::update_user_data_scratch,
                  {{"user_id", ann}, {"currency1", "999"}, {"currency2", "5"}, {"tickets", "9"}}),
              "Success");
    EXPECT_EQ(ask(ann, Action::get_user_data_scratch, {{"user_id", ann}}), "999;5;9");
}

INSTANTIATE_TEST_SUITE_P(Engines, GameKeptWallet, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zestory::test
