// The daily reward calendar and its wheel kept by the server, against each storage engine: the
// day comes from the server's clock, the wheel's sector from its own random source, each claim is
// paid once with a ledger row naming it, and a client that replays or repeats a claim changes
// nothing.
#include "server/daily_rewards.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "protocol/form.h"
#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;
using server::CalendarState;
using Values = std::vector<std::pair<std::string, std::string>>;
constexpr std::int64_t kDay = server::kCalendarDaySeconds;

// Sets only the day and the time and leaves the other fields at their defaults, as the cases below
// vary nothing else.
server::DailyClaim claim_at(int day, std::int64_t at) {
    server::DailyClaim c;
    c.day = day;
    c.at = at;
    return c;
}

TEST(CalendarState, TheDayComesFromTheLastClaimAndTheClock) {
    constexpr std::int64_t t = 1'000'000;
    struct Case {
        std::optional<server::DailyClaim> last;
        std::int64_t now;
        // In order: the day that can be claimed now, or 0 for none; the day claimed last, or 0
        // when the row starts afresh; the seconds still to wait.
        CalendarState want;
    };
    // The next day can be claimed from kDay up to, but not including, 2 * kDay after the last
    // claim. The cases stand one second to each side of both limits, where a wrong comparison
    // would show.
    const Case cases[] = {
        {std::nullopt, t, {1, 0, 0}},  // never claimed
        {claim_at(3, t), t + 1, {0, 3, kDay - 1}},
        {claim_at(3, t), t + kDay - 1, {0, 3, 1}},
        {claim_at(3, t), t + kDay, {4, 3, 0}},  // the next day, at its first second
        {claim_at(3, t), t + 2 * kDay - 1, {4, 3, 0}},
        {claim_at(3, t), t + 2 * kDay, {1, 0, 0}},  // a day missed: the row starts again
        {claim_at(7, t), t + kDay, {1, 0, 0}},      // after the row's last day
        {claim_at(9, t), t + kDay, {1, 0, 0}},      // a row made shorter since
        // A claim the clock puts in the future (the clock was set back) waits a full day.
        {claim_at(2, t), t - 3600, {0, 2, kDay + 3600}},
    };
    for (const Case& c : cases) {
        // The 7 is the row's length: day 7 has no successor, and a stored day 9 lies beyond the
        // row, so both lead back to day 1. On failure the message gives the last day and the
        // seconds since t.
        EXPECT_EQ(server::calendar_state(c.last, c.now, 7), c.want)
            << (c.last ? c.last->day : 0) << " at " << c.now - t;
    }
}

TEST(WheelDraw, TheFirstSectorWhoseRunningWeightReachesTheDrawWins) {
    const std::vector<server::WheelSector> three = {{1, false, 1}, {2, false, 1}, {3, false, 1}};
    // Draws run over 1 .. total − 1: the last of three equal sectors never wins.
    EXPECT_EQ(server::choose_sector(three, 1), 0);
    // The running weights are 1, 2 and 3. A draw of 1 is reached by the first sector, and a draw
    // of 2 only by the second.
    EXPECT_EQ(server::choose_sector(three, 2), 1);
    const auto& game = server::default_wheel_sectors();
    // Draws 24 and 25 fall on either side of the first sector's end, so its weight is 24. Changing
    // the default table's weights means changing these numbers.
    EXPECT_EQ(server::choose_sector(game, 24), 0);
    EXPECT_EQ(server::choose_sector(game, 25), 1);
    EXPECT_EQ(server::choose_sector(game, 99), 7);
    // A running weight of 0 never reaches a draw of 1, so no sector is chosen and the answer is
    // -1.
    EXPECT_EQ(server::choose_sector({{1, false, 0}}, 1), -1);

    // lo starts above and hi below what can be drawn, so both end up holding drawn values. With
    // only 1 and 2 possible, 20000 draws practically always meet both.
    std::int64_t lo = 100, hi = 0;
    for (int i = 0; i < 20000; ++i) {
        std::int64_t x = server::wheel_draw(3);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 2);
}

TEST(CalendarSettings, TablesAreReadStrictly) {
    std::string error;
    auto s = server::parse_settings(R"({"calendar_days":[{"unit":"Coins","reward":5},
        {"unit":"Dollars","reward":50},{"unit":"Wheel"}],
        "wheel_sectors":[{"value":"250.7","weight":3},{"value":"0.5$","weight":1}]})",
                                    error);
    ASSERT_TRUE(s) << error;
    using K = server::CalendarDay::Kind;
    // A wheel day has no reward of its own and is stored with 0.
    EXPECT_EQ(s->calendar_days,
              (std::vector<server::CalendarDay>{{K::coins, 5}, {K::dollars, 50}, {K::wheel, 0}}));
    // A coin sector pays whole coins; "$" marks dollars.
    EXPECT_EQ(s->wheel_sectors,
              (std::vector<server::WheelSector>{{250, false, 3}, {0.5, true, 1}}));

    // Tables left out of the settings take their defaults: seven days, with the wheel at index 4.
    // The day-by-day test below relies on this when it treats day 5 as the wheel.
    auto d = server::parse_settings("{}", error);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->calendar_days.size(), 7u);
    EXPECT_EQ(d->calendar_days[4].kind, K::wheel);

    // Each text breaks one rule. 3000000000 exceeds the 2147483647 that a 32-bit coin balance can
    // hold. The weights -1 and 9 add up to a usable 8, so the negative weight is refused for
    // itself and not for the total. A sector's value must be a string, even when it is a plain
    // number.
    const char* bad[] = {
        R"({"calendar_days":[]})",
        R"({"calendar_days":{"unit":"Coins","reward":5}})",
        R"({"calendar_days":[{"unit":"Gems","reward":5}]})",
        R"({"calendar_days":[{"unit":"Coins","reward":-1}]})",
        R"({"calendar_days":[{"unit":"Coins","reward":1.5}]})",
        R"({"calendar_days":[{"unit":"Coins"}]})",
        R"({"calendar_days":[{"unit":"Wheel","reward":5}]})",
        R"({"calendar_days":[{"unit":"Coins","reward":3000000000}]})",
        R"({"wheel_sectors":[{"value":"100","weight":1}]})",  // no draw: total below 2
        R"({"wheel_sectors":[{"value":"ten","weight":5}]})",
        R"({"wheel_sectors":[{"value":"-5","weight":5}]})",
        R"({"wheel_sectors":[{"value":"$","weight":5}]})",
        R"({"wheel_sectors":[{"value":"5","weight":-1},{"value":"5","weight":9}]})",
        R"({"wheel_sectors":[{"value":5,"weight":5}]})",
    };
    for (const char* text : bad) {
        // Cleared each time, so that a message found afterwards was written for this text and not
        // left from the one before.
        error.clear();
        EXPECT_FALSE(server::parse_settings(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// A claim's reply, read back.
struct ClaimReply {
    // The members stand in the order of the reply's fields, which parse_claim() relies on when it
    // fills them by position.
    std::int64_t id = 0;
    // The sector is an index into the wheel's table, or -1 on a day without the wheel.
    int day = 0, sector = 0;
    double prize = 0;
    std::string currency;
    // The balances after the claim, not the amount paid; that is the prize, in the currency named.
    std::int32_t coins = 0;
    double dollars = 0;
};

// Reads "id;day;sector;prize;currency;coins;dollars". A refusal does not have seven fields, so it
// records a failure and returns zeros, which is day 0 and matches no real claim. Without that
// return, the indexing and number parsing below would go wrong on a refusal.
ClaimReply parse_claim(const std::string& body) {
    auto p = split(body, ";");
    EXPECT_EQ(p.size(), 7u) << body;
    if (p.size() != 7) return {};
    return {std::stoll(p[0]), std::stoi(p[1]), std::stoi(p[2]), std::stod(p[3]), p[4],
            std::stoi(p[5]),  std::stod(p[6])};
}

class Calendar : public ::testing::TestWithParam<std::string> {
  protected:
    // Reads authoritative_, days_ and sectors_, so a derived fixture must set them before calling
    // this. Empty tables leave those of test_settings() in place. The server is made before the
    // players, who sign in on it.
    void SetUp() override {
        if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
        auto s = test_settings();
        // With sessions required, a request without one is answered with 401, which the tests of
        // foreign claims depend on.
        s.require_sessions = true;
        s.authoritative_wallet = authoritative_;
        if (!days_.empty()) s.calendar_days = days_;
        if (!sectors_.empty()) s.wheel_sectors = sectors_;
        server_ = std::make_unique<TestServer>(fresh_database_url(GetParam(), dir_), s);
        players_ = std::make_unique<SignedInPlayers>(*server_);
    }

    // A signed-in player holding `coins` and `dollars`.
    std::string player(const std::string& id, std::int32_t coins, double dollars) {
        players_->sign_in(id, 90 * kDay);
        const std::int64_t now = server_->clock().now();
        // The balances are put straight into the storage, not earned through an action, so they
        // also work in the fixture where the game keeps the wallet. EXPECT is used because ASSERT
        // cannot stand in a function that returns a value.
        EXPECT_TRUE(server_->storage().apply_wallet_change(
            id, {"grant", server::Balances{coins, dollars}, std::nullopt}, now));
        return id;
    }
    Response as(const std::string& id, Action action, const Values& own) {
        return players_->as(id, action, own);
    }
    // The key is the client's name for one claim: sending it again asks for the same answer, while
    // a new key asks for a new claim.
    Response claim(const std::string& id, const std::string& key) {
        return as(id, Action::claim_daily_reward, {{"user_id", id}, {"claim_key", key}});
    }
    // The body holds the three values of CalendarState joined by ';'. For example "0;3;86400"
    // means nothing to claim, day 3 claimed last, and a full day to wait.
    std::string state(const std::string& id) {
        Response r = as(id, Action::get_daily_reward, {{"user_id", id}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    }
    // Everything a refused request must leave as it was.
    struct Snapshot {
        // The player is compared whole, while ledger rows and claims are only counted.
        server::Player player;
        std::size_t ledger = 0, claims = 0;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot(const std::string& id) {
        auto p = server_->storage().get_player(id);
        EXPECT_TRUE(p);
        // A missing player gives an empty one, so the later comparison fails instead of reading
        // through an empty optional.
        return {p ? *p : server::Player{}, server_->storage().ledger(id).size(),
                server_->storage().daily_claims(id).size()};
    }

    bool authoritative_ = true;
    std::vector<server::CalendarDay> days_;
    std::vector<server::WheelSector> sectors_;
    // Declared before the server, so the directory is removed only after the server using the
    // database has been destroyed.
    TempDir dir_;
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<SignedInPlayers> players_;
};

// A whole row of the game's calendar, day by day on the server's clock, and day 1 again after it.
TEST_P(Calendar, EachDayIsPaidOnceByTheServersClockAndTheRowStartsAgain) {
    const std::string ann = player("ann", 1000, 2.5);
    EXPECT_EQ(state(ann), "1;0;0");
    // The test keeps its own balances from the prizes in the replies and compares them with the
    // server's after each claim.
    std::int32_t coins = 1000;
    double dollars = 2.5;
    const auto& sectors = server::default_wheel_sectors();
    for (int day = 1; day <= 7; ++day) {
        Response r = claim(ann, "day-" + std::to_string(day));
        ASSERT_EQ(r.status, 200);
        ClaimReply c = parse_claim(r.body);
        ASSERT_EQ(c.day, day) << r.body;
        if (day == 5) {
            // The wheel day: the server's sector and what it pays.
            ASSERT_GE(c.sector, 0);
            ASSERT_LT(c.sector, static_cast<int>(sectors.size()));
            // The sector is the server's random choice, so the test cannot expect a certain one;
            // it checks that the prize and currency are those of the sector named.
            const server::WheelSector& s = sectors[static_cast<std::size_t>(c.sector)];
            EXPECT_EQ(c.prize, s.prize);
            EXPECT_EQ(c.currency, s.dollars ? "dollars" : "coins");
        } else {
            EXPECT_EQ(c.sector, -1);
        }
        if (c.currency == "dollars") {
            dollars += c.prize;
        } else {
            coins += static_cast<std::int32_t>(c.prize);
        }
        EXPECT_EQ(c.coins, coins) << r.body;
        EXPECT_DOUBLE_EQ(c.dollars, dollars) << r.body;
        if (day == 4) {
            // The claim's id comes from the storage, so it is cut off at the first ';'. Days 1 to
            // 3 added 600 coins to the 1000, and day 4 adds 0.5 to the 2.5 dollars.
            EXPECT_EQ(r.body.substr(r.body.find(';')), ";4;-1;0.5;dollars;1600;3");
        }

        auto ledger = server_->storage().ledger(ann);
        ASSERT_FALSE(ledger.empty());
        EXPECT_EQ(ledger.back().action, "claim_daily_reward");
        // Day 4 gives "calendar claim N: day 4, 0.5 dollars", and the wheel day names its sector
        // before the prize. The prize is copied from the reply as text, because formatting the
        // double again could write it differently.
        const std::string cause =
            "calendar claim " + std::to_string(c.id) + ": day " + std::to_string(day) + ", " +
            (day == 5 ? "wheel sector " + std::to_string(c.sector) + ", " : std::string()) +
            split(r.body, ";")[3] + " " + c.currency;
        EXPECT_EQ(ledger.back().cause, cause);

        // Nothing more until a whole day has passed.
        EXPECT_EQ(state(ann), std::to_string(0) + ";" + std::to_string(day) + ";86400");
        // A claim one second early is refused, and the next day opens with the second after it.
        // Each try has a key of its own, so it is a new claim and not a replay.
        server_->clock().advance(kDay - 1);
        EXPECT_TRUE(claim(ann, "early-" + std::to_string(day)).body.starts_with("Error! "));
        server_->clock().advance(1);
    }
    EXPECT_EQ(state(ann), "1;0;0");
    EXPECT_EQ(parse_claim(claim(ann, "again").body).prize, 100);
    // A day missed starts the row again too.
    server_->clock().advance(kDay);
    // Exactly one day after "again" the row goes on to day 2; two days after that claim a day has
    // been missed, and it starts over.
    EXPECT_EQ(parse_claim(claim(ann, "next").body).day, 2);
    server_->clock().advance(2 * kDay);
    EXPECT_EQ(state(ann), "1;0;0");
    // Seven days, "again" and "next" make 9: the seven early tries were not stored.
    EXPECT_EQ(server_->storage().daily_claims(ann).size(), 9u);
}

// Two accounts on one machine: each has its own calendar.
TEST_P(Calendar, EachPlayerHasTheirOwnCalendar) {
    const std::string ann = player("ann", 0, 0), bob = player("bob", 0, 0);
    ASSERT_EQ(parse_claim(claim(ann, "k").body).day, 1);
    EXPECT_EQ(state(bob), "1;0;0");
    // One key each: bob's "k" is his own claim, not ann's answer.
    ClaimReply b = parse_claim(claim(bob, "k").body);
    EXPECT_EQ(b.day, 1);
    // Bob began with nothing, so 100 is the reward of day 1, paid to his own wallet.
    EXPECT_EQ(b.coins, 100);
    EXPECT_EQ(server_->storage().daily_claims(ann).size(), 1u);
}

TEST_P(Calendar, RepeatedOrForeignClaimsChangeNothing) {
    const std::string ann = player("ann", 50, 1), bob = player("bob", 0, 0);
    Response first = claim(ann, "claim-1");
    ASSERT_EQ(first.status, 200) << first.body;
    const Snapshot before = snapshot(ann);

    // A replay answers the first reply again, even a day later.
    EXPECT_EQ(claim(ann, "claim-1").body, first.body);
    // Day 2 could be claimed by now, yet the old key still gets the old reply: a known key is
    // answered before the calendar is asked.
    server_->clock().advance(kDay);
    EXPECT_EQ(claim(ann, "claim-1").body, first.body);
    EXPECT_EQ(snapshot(ann), before);
    // Back to the day of the first claim, so that "claim-2" below is a second claim on one day and
    // not a valid claim of day 2.
    server_->clock().advance(-kDay);

    struct Case {
        const char* what;
        std::function<Response()> send;
        int status;
    };
    // Lives outside the table because the case's lambda holds it by reference and reads it only in
    // the loop.
    std::string long_key(65, 'k');
    const Case cases[] = {
        {"a second claim on the same day", [&] { return claim(ann, "claim-2"); }, 200},
        {"an empty key", [&] { return claim(ann, ""); }, 200},
        {"a key too long", [&] { return claim(ann, long_key); }, 200},
        {"a key with a separator", [&] { return claim(ann, "a;b"); }, 200},
        {"no session",
         [&] {
             // Posted without the helper, which would add ann's session.
             return server_->post(action_body(Action::claim_daily_reward,
                                              {{"user_id", ann}, {"claim_key", "claim-3"}}));
         },
         401},
        {"bob's session for ann",
         [&] {
             std::string b = action_body(Action::claim_daily_reward,
                                         {{"user_id", ann}, {"claim_key", "claim-4"}});
             // A valid session of another player is attached to a body that names ann: being
             // signed in is not enough, the session must be that of the user_id.
             protocol::Form s{{std::string(protocol::kSessionField), players_->session(bob)}};
             return server_->post(b + "&" + protocol::encode_form(s));
         },
         401},
    };
    for (const Case& c : cases) {
        Response r = c.send();
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        // A claim the calendar or the key check refuses still has status 200 and says so in its
        // body, while a session problem is a 401. That is why the body is checked only for 200.
        if (r.status == 200) {
            EXPECT_TRUE(r.body.starts_with("Error! ")) << c.what << ": " << r.body;
        }
        EXPECT_EQ(snapshot(ann), before) << c.what;
    }
    EXPECT_TRUE(
        claim(ann, "claim-2")
            .body.starts_with("Error! The player is trying to claim the same reward twice."));
    // The request sent with bob's session was not booked to his account either.
    EXPECT_TRUE(server_->storage().daily_claims(bob).empty());
    EXPECT_EQ(claim("nobody", "k").status, 401);
}

// Each claim's ledger row is what its cause names: the audit finds a row changed afterwards.
TEST_P(Calendar, EachLedgerRowIsExplainedByItsClaim) {
    const std::string ann = player("ann", 10, 1);
    ASSERT_EQ(claim(ann, "k").status, 200);
    // The ledger and the claims are read with the newest last, so back() gives the two records of
    // this claim.
    const server::LedgerEntry row = server_->storage().ledger(ann).back();
    const server::DailyClaim c = server_->storage().daily_claims(ann).back();
    EXPECT_EQ(server::claim_id_of(row.cause), c.id);
    // An empty text means that the row agrees with the claim; otherwise it tells what differs.
    EXPECT_EQ(server::unexplained_claim_move(row, c), "");
    struct Case {
        const char* what;
        std::function<void(server::LedgerEntry&, server::DailyClaim&)> change;
    };
    // Each case changes one value on one side. Ann's 10 coins and the 100 of day 1 make 110, so a
    // row saying 111 or a claim whose stored balance is 0 coins no longer fits. A claim moves no
    // tickets, so a ticket count in the row is a mismatch too.
    const Case cases[] = {
        {"coins raised", [](auto& e, auto&) { e.new_balances.coins += 1; }},
        {"paid in dollars", [](auto&, auto& d) { d.dollars = true; }},
        {"a larger prize", [](auto&, auto& d) { d.prize += 100; }},
        {"tickets moved", [](auto& e, auto&) { e.new_tickets = 5; }},
        {"another answer", [](auto&, auto& d) { d.balances.coins = 0; }},
    };
    for (const Case& k : cases) {
        // Fresh copies for each case, so that one change cannot hide or cause the result of the
        // next.
        server::LedgerEntry e = row;
        server::DailyClaim d = c;
        k.change(e, d);
        EXPECT_NE(server::unexplained_claim_move(e, d), "") << k.what;
    }
    // Only a cause that starts as a calendar claim and has a number as its id yields one; other
    // rows are not taken for claims.
    EXPECT_FALSE(server::claim_id_of("scratch play 3: ticket 1"));
    EXPECT_FALSE(server::claim_id_of("calendar claim x: day 1"));
}

// Many claims of one day at once, each with its own key: one is paid.
TEST_P(Calendar, ClaimsAtOnceArePaidOnce) {
    const std::string ann = player("ann", 0, 0);
    std::atomic<int> paid{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // i is copied because the loop goes on changing it. The rest is captured by reference,
        // which holds because the threads are joined before these locals end.
        threads.emplace_back([&, i] {
            // Each thread has its own connection, so the claims can reach the server at the same
            // time.
            HttpClient client(server_->port());
            std::string b =
                action_body(Action::claim_daily_reward,
                            {{"user_id", ann}, {"claim_key", "at-once-" + std::to_string(i)}});
            protocol::Form session{{std::string(protocol::kSessionField), players_->session(ann)}};
            Response r = client.post(b + "&" + protocol::encode_form(session));
            // The losers may also get status 200, so the body decides which claim was paid.
            if (r.status == 200 && !r.body.starts_with("Error!")) ++paid;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(paid.load(), 1);
    EXPECT_EQ(server_->storage().daily_claims(ann).size(), 1u);
    // One payment of day 1 makes 100 coins; eight would have made 800.
    EXPECT_EQ(server_->storage().get_player(ann)->balances->coins, 100);
}

INSTANTIATE_TEST_SUITE_P(Engines, Calendar, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

// A calendar whose first day is the wheel, whose only weighted sector pays half a dollar.
class WheelFirst : public Calendar {
  protected:
    void SetUp() override {
        // Set before the base SetUp, which hands both tables to the server. Draws run over 1 to 4:
        // the first sector's running weight of 0 reaches none of them and the second's 5 reaches
        // them all, so sector 1 is certain and the test can expect exact replies.
        days_ = {{server::CalendarDay::Kind::wheel, 0}, {server::CalendarDay::Kind::coins, 10}};
        sectors_ = {{700, false, 0}, {0.5, true, 5}};
        Calendar::SetUp();
    }
};

TEST_P(WheelFirst, TheWheelTurnsOncePerWheelDay) {
    const std::string ann = player("ann", 0, 1);
    Response spin = claim(ann, "spin");
    ASSERT_EQ(spin.status, 200);
    ClaimReply c = parse_claim(spin.body);
    EXPECT_EQ(c.sector, 1);
    // Day 1, sector 1, half a dollar: the coins stay at 0 and the 1 dollar becomes 1.5.
    EXPECT_EQ(spin.body.substr(spin.body.find(';')), ";1;1;0.5;dollars;0;1.5");
    EXPECT_EQ(server_->storage().ledger(ann).back().cause,
              "calendar claim " + std::to_string(c.id) + ": day 1, wheel sector 1, 0.5 dollars");
    const Snapshot before = snapshot(ann);
    // The same key returns the stored result without turning the wheel again, and a new key on the
    // same day is refused.
    EXPECT_EQ(claim(ann, "spin").body, spin.body);
    EXPECT_TRUE(claim(ann, "spin-again").body.starts_with("Error! "));
    EXPECT_EQ(snapshot(ann), before);
}

// Runs only the tests written for WheelFirst; those of Calendar belong to that suite and are not
// repeated with these tables.
INSTANTIATE_TEST_SUITE_P(Engines, WheelFirst, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

// Where the game keeps the wallet, the server keeps no calendar either.
class GameKeptCalendar : public Calendar {
  protected:
    void SetUp() override {
        // Must come before the base SetUp, which copies the flag into the server's settings.
        authoritative_ = false;
        Calendar::SetUp();
    }
};

TEST_P(GameKeptCalendar, ClaimsAreRefused) {
    // The player exists and is signed in, so the refusals below come from the setting and not from
    // an unknown account.
    const std::string ann = player("ann", 0, 0);
    EXPECT_TRUE(claim(ann, "k").body.starts_with("Error! ")) << claim(ann, "k").body;
    EXPECT_TRUE(as(ann, Action::get_daily_reward, {{"user_id", ann}}).body.starts_with("Error! "));
    EXPECT_TRUE(server_->storage().daily_claims(ann).empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, GameKeptCalendar, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zestory::test
