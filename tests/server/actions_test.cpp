// Every action over real HTTP, against each storage engine, as tables of steps: each step runs
// one action (after moving the clock) and checks the exact reply.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <thread>

#include "server/lottery.h"
#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;
using Values = std::vector<std::pair<std::string, std::string>>;

// run() compares a step's expected text with these markers before anything else. A step that
// equals one is checked by kind and not by exact text, so a marker must never be a reply the
// server could really send.
constexpr const char* kError = "<error>";      // any "Error! " reply
constexpr const char* kNumbers = "<numbers>";  // a draw: five distinct 1..54, lucky 1..54
constexpr const char* kRefused = "<400>";      // a 400 status: the game's transport failure

// Steps are written as brace lists in this field order. advance comes last with a default, so a
// step that does not move the clock leaves it out. The advances add up: a step runs at kT0 plus
// its own advance and those of the steps before it.
struct Step {
    Action action;
    Values values;
    std::string expect;
    std::int64_t advance = 0;  // seconds the clock moves before the step
};

// Gives the decimal seconds the server prints, so an expected reply can name a time as an offset
// from the test clock's start: t0(3600) is one hour after kT0.
std::string t0(std::int64_t plus = 0) {
    return std::to_string(kT0 + plus);
}

Values user(const std::string& id = "u1") {
    return {{"user_id", id}};
}
// Takes v by value, so the caller's list stays as it was, and appends more behind it. Nothing
// looks for a key that is in both lists, so a field should come from one of them only.
Values with(Values v, const Values& more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
}
Values login(const std::string& id = "u1") {
    return {{"user_id", id},
            {"email", "ann@example.org"},
            {"first_name", "Ann"},
            {"last_name", "Lee"},
            {"photo_url", "https://img.example.org/ann.jpg"}};
}

// Walks the commas and gives up at the first piece that is not one or two digits. An empty piece
// fails too, so "1,2,3,4,5,6," is refused: after its last comma, from equals the size and substr
// yields "".
bool is_draw(const std::string& reply) {
    std::vector<int> n;
    std::size_t from = 0;
    while (true) {
        std::size_t comma = reply.find(',', from);
        // With no comma left, the count passed is npos, which takes the rest of the text.
        std::string piece = reply.substr(from, comma == std::string::npos ? comma : comma - from);
        // The length and digit checks must come before std::stoi, which throws on text without a
        // number or on one too large for an int.
        if (piece.empty() || piece.size() > 2 ||
            piece.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        n.push_back(std::stoi(piece));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (n.size() != 6) return false;
    for (int v : n) {
        if (v < 1 || v > 54) return false;
    }
    // Only the first five go into the set, because the lucky number may repeat one of them:
    // "5,12,23,34,45,45" is a valid draw, "5,5,23,34,45,7" is not.
    return std::set<int>(n.begin(), n.begin() + 5).size() == 5;
}

// The parameter is the storage engine's name, and each test below runs once per engine. googletest
// builds a new fixture object for every run, so dir_ is not shared between tests.
class Actions : public ::testing::TestWithParam<std::string> {
  protected:
    // A skip raised in SetUp keeps the test body from running, so no test tries to open a database
    // on an engine that cannot be reached.
    void SetUp() override {
        if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
    }

    // Call it once per test: it asks for a fresh database, so a second call would not continue
    // with the first one's data. The returned server is a local of the test body and is therefore
    // gone before the fixture removes dir_.
    std::unique_ptr<TestServer> start(server::Settings s = test_settings()) {
        return std::make_unique<TestServer>(fresh_database_url(GetParam(), dir_), s);
    }

    // Steps run in order on one server, and each sees what the earlier ones stored. The checks are
    // EXPECTs, so a failed step does not stop the list; when several fail, look at the lowest
    // index first, as later ones may only follow from it.
    void run(TestServer& server, const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& st = steps[i];
            server.clock().advance(st.advance);
            // The index counts from 0 and includes steps a test appended in a loop; the action's
            // name helps to find the row in the table.
            std::string where = "step " + std::to_string(i) + " (" +
                                std::string(protocol::action_info(st.action).name) + ")";
            // Handled before the other kinds because it is the HTTP status that matters here, and
            // call() hands back just the reply text.
            if (st.expect == kRefused) {
                EXPECT_EQ(server.post(action_body(st.action, st.values)).status, 400) << where;
                continue;
            }
            std::string reply = server.call(st.action, st.values);
            if (st.expect == kError) {
                EXPECT_TRUE(reply.starts_with("Error! ")) << where << ": " << reply;
            } else if (st.expect == kNumbers) {
                EXPECT_TRUE(is_draw(reply)) << where << ": " << reply;
            } else {
                EXPECT_EQ(reply, st.expect) << where;
            }
        }
    }

    TempDir dir_;
};

TEST_P(Actions, AccountAndProfile) {
    auto s = test_settings();
    s.game_version = "1.2.3";
    auto server = start(s);
    // Two times that are equal at first: when the account was made and when it last signed in.
    // After the sign-in an hour later the first stays t0() and the second becomes t0(3600).
    const std::string created = t0() + ";" + t0() + ";";
    const std::string period = t0(-86400);  // a new player's first free batch is due at once
    // Days are counted whole and from the account's creation, not from the last sign-in. The clock
    // stands at 3600 when 30 * 86400 - 3600 - 1 is added, which makes one second less than 30 days
    // since kT0: "29". One more second gives "30", although the second sign-in is an hour less
    // old.
    run(*server,
        {
            {Action::get_all_user_data, user(), "Error! unknown player"},
            {Action::get_user_login_time, user(), "Error! unknown player"},
            {Action::set_login_data, login(), "New User Login Success"},
            {Action::get_all_user_data, user(),
             "ann@example.org;Ann;Lee;;" + created + "0;NULL;NULL;NULL;0;0;" + period + ";NULL;0"},
            {Action::edit_profile_data,
             with(user(), {{"email", "a@x.org"},
                           {"first_name", "Annie"},
                           {"last_name", "Li"},
                           {"phone_number", "+1 555 0100"}}),
             "Success"},
            // A later sign-in keeps the edited profile: the sign-in service knows only the old one.
            {Action::set_login_data, login(), "Existing User Login Success", 3600},
            {Action::update_tutorial_trigger, user(), "Success"},
            {Action::get_all_user_data, user(),
             "a@x.org;Annie;Li;+1 555 0100;" + t0() + ";" + t0(3600) + ";0;NULL;NULL;NULL;0;0;" +
                 period + ";NULL;1"},
            {Action::get_user_login_time, user(), "0"},
            {Action::get_user_login_time, user(), "29", 30 * 86400 - 3600 - 1},
            {Action::get_user_login_time, user(), "30", 1},
            {Action::get_game_version, {}, "1.2.3"},
            {Action::get_all_user_data, user(),
             "a@x.org;Annie;Li;+1 555 0100;" + t0() + ";" + t0(3600) + ";30;NULL;NULL;NULL;0;0;" +
                 period + ";NULL;1"},
            {Action::edit_profile_data, with(user("nobody"), {{"email", "e"}}),
             "Error! unknown player"},
            {Action::update_tutorial_trigger, user("nobody"), "Error! unknown player"},
            {Action::get_currency, user(""), "Error! invalid user id"},
            {Action::get_currency, user(std::string(129, 'u')), "Error! invalid user id"},
            {Action::set_login_data, login(std::string(129, 'u')), "Error! invalid user id"},
        });
}

TEST_P(Actions, WalletAndScratch) {
    auto server = start();
    // Amounts are passed as text and not as numbers, so the tables can send forms such as "1E+07",
    // "" or "0x10" exactly as written.
    auto wallet = [](const char* c1, const char* c2) {
        return with(user(), {{"currency1", c1}, {"currency2", c2}});
    };
    auto scratch = [](const char* c1, const char* c2, const char* t) {
        return with(user(), {{"currency1", c1}, {"currency2", c2}, {"tickets", t}});
    };
    // The list is not const because the refused values are appended below. It shows that a new
    // wallet reads "NULL" and not zero, that scratch data needs tickets as well as balances, and
    // that update_currency leaves the tickets alone: 1500;12.5;7 becomes 1400;0;7. Dollars are
    // printed in plain form, so "1E+07" reads back as 10000000. Ticket_3 is set twice and listed
    // once.
    std::vector<Step> steps = {
        {Action::update_currency, wallet("1", "1"), "Error! unknown player"},
        {Action::set_login_data, login(), "New User Login Success"},
        {Action::get_currency, user(), "NULL"},
        {Action::get_user_data_scratch, user(), "Error! no scratch data stored"},
        {Action::update_currency, wallet("100", "2.5"), "Success"},
        {Action::get_currency, user(), "100,2.5"},
        {Action::get_user_data_scratch, user(), "Error! no scratch data stored"},
        {Action::update_user_data_scratch, scratch("1500", "12.5", "7"), "Success"},
        {Action::get_user_data_scratch, user(), "1500;12.5;7"},
        {Action::update_currency, wallet("1400", "0"), "Success"},
        {Action::get_user_data_scratch, user(), "1400;0;7"},
        {Action::update_currency, wallet("0", "1E+07"), "Success"},
        {Action::get_currency, user(), "0,10000000"},
        {Action::update_currency, wallet("2147483647", "0.1"), "Success"},
        {Action::get_currency, user(), "2147483647,0.1"},
        {Action::update_scratch_count, user(), "Success"},
        {Action::update_scratch_count, user(), "Success"},
        {Action::update_lottery_count, user(), "Success"},
        {Action::set_special_tickets,
         {{"special_ticket", "Ticket_3"}, {"user_id", "u1"}},
         "Success"},
        {Action::set_special_tickets,
         {{"special_ticket", "Ticket_FB"}, {"user_id", "u1"}},
         "Success"},
        {Action::set_special_tickets,
         {{"special_ticket", "Ticket_3"}, {"user_id", "u1"}},
         "Success"},
        {Action::set_special_tickets, {{"special_ticket", "Tick;et"}, {"user_id", "u1"}}, kError},
        {Action::set_special_tickets, {{"special_ticket", ""}, {"user_id", "u1"}}, kError},
        {Action::get_special_tickets, user(), "Ticket_3;Ticket_FB;"},
        {Action::get_two_day_tciket_time, user(), ""},
        {Action::set_two_day_tciket_time,
         with(user(), {{"two_day_time_value", "12/23/2026 10:15:30 AM"}}), "Success"},
        {Action::get_two_day_tciket_time, user(), "12/23/2026 10:15:30 AM"},
        {Action::set_two_day_tciket_time,
         with(user(), {{"two_day_time_value", std::string(200, '1')}}), kError},
        {Action::get_special_tickets, user("nobody"), "Error! unknown player"},
    };
    // Wallet values the server refuses; each leaves the wallet as it was.
    const char* bad_coins[] = {"", "abc", "-1", "2147483648", "1.5", " 1", "+1", "0x10"};
    // Each bad value travels with a good one for the other field, so the error can only come from
    // the value under test.
    const char* bad_dollars[] = {"", "nan", "inf", "-inf", "1e10", "-0.5", "12,5", "1.5.5", "+1"};
    // "99999999999" is all digits but does not fit a 32-bit int, so it tests the range and not the
    // syntax.
    const char* bad_tickets[] = {"", "-1", "1.5", "x", "99999999999"};
    for (const char* c : bad_coins)
        steps.push_back({Action::update_currency, wallet(c, "1"), kError});
    for (const char* d : bad_dollars)
        steps.push_back({Action::update_currency, wallet("1", d), kError});
    // Both balances are valid here and differ from the stored ones. If the wallet were written
    // before the tickets were checked, the read after the loop would show 1;1.
    for (const char* t : bad_tickets) {
        steps.push_back({Action::update_user_data_scratch, scratch("1", "1", t), kError});
    }
    // Still the last accepted values, 2147483647 and 0.1, with the 7 tickets from the one scratch
    // write: none of the refused steps changed a part of them.
    steps.push_back({Action::get_user_data_scratch, user(), "2147483647;0.1;7"});
    // The "2;1" behind the tickets are the two scratch counts and the one lottery count made
    // above.
    steps.push_back({Action::get_all_user_data, user(),
                     "ann@example.org;Ann;Lee;;" + t0() + ";" + t0() + ";0;2147483647;0.1;7;2;1;" +
                         t0(-86400) + ";NULL;0"});
    run(*server, steps);

    // One ledger row per accepted wallet write, chained old -> new.
    auto ledger = server->storage().ledger("u1");
    // The five accepted writes are 100/2.5, 1500/12.5/7, 1400/0, 0/1E+07 and 2147483647/0.1. The
    // first step, for an unknown player, leaves no row, nor do the refused values. It is an ASSERT
    // because the lines below index the rows.
    ASSERT_EQ(ledger.size(), 5u);
    EXPECT_EQ(ledger[0].action, "update_currency");
    // No earlier balances is recorded as an empty value, not as zeros, matching the "NULL" that
    // the player read before the first write.
    EXPECT_FALSE(ledger[0].old_balances);
    EXPECT_EQ(ledger[1].action, "update_user_data_scratch");
    EXPECT_EQ(ledger[1].new_tickets, 7);
    // The balances existed before this write but the tickets did not, so the two old values are
    // empty independently of each other.
    EXPECT_FALSE(ledger[1].old_tickets);
    // Starts at 1 because row 0 has no predecessor. A write that changed the wallet without a
    // ledger row would break the chain here.
    for (std::size_t i = 1; i < ledger.size(); ++i) {
        EXPECT_EQ(ledger[i].old_balances, ledger[i - 1].new_balances) << i;
        EXPECT_GT(ledger[i].id, ledger[i - 1].id);
    }
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's argument at the comma inside Balances{...}.
    EXPECT_EQ(ledger.back().new_balances, (server::Balances{2147483647, 0.1}));
}

// With no offset, draws fall on whole minutes. From kT0 the next one is at +60 and can be
// collected from +60 up to, but not including, +90. The tests below count their clock steps
// against these numbers, so a change to the interval or window shifts their expected replies.
server::Settings minute_draws() {
    auto s = test_settings();
    s.draw_interval_seconds = 60;
    s.draw_offset_seconds = 0;
    s.collection_window_seconds = 30;
    s.jackpot = 2500000.5;
    return s;
}

TEST_P(Actions, LotteryCycle) {
    auto server = start(minute_draws());
    // Six zeros stand for a line that is not played. The server accepts such a line and gives it
    // back unchanged.
    const std::string zeros = "0,0,0,0,0,0";
    auto lines = [](const std::string& a, const std::string& b, const std::string& c) {
        return with(user(), {{"numbers1", a}, {"numbers2", b}, {"numbers3", c}});
    };
    // Clock for this table: lines are stored at +20 (40 seconds left), +59 leaves one second, +60
    // is the draw, +89 is the last second to collect and +90 gives "Lottery Expired". Expired
    // lines stay readable until they are deleted; after that the countdown goes to the draw at
    // +120, hence 0:0:30. A stored "05" comes back as "5", and a lucky number equal to one of the
    // five is accepted.
    std::vector<Step> steps = {
        {Action::set_user_numbers, lines("5,12,23,34,45,7", zeros, zeros), "Error! unknown player"},
        {Action::set_login_data, login(), "New User Login Success"},
        {Action::get_user_numbers, user(), "NULL"},
        {Action::get_count_down, user(), "0:1:0"},  // no lines: the next draw
        {Action::draw_lottery, user(), kError},     // nothing to draw for
        {Action::set_user_numbers, lines("5,12,23,34,45,7", zeros, zeros), "Success", 20},
        {Action::get_user_numbers, user(), "5,12,23,34,45,7;" + zeros + ";" + zeros},
        {Action::get_count_down, user(), "0:0:40"},
        {Action::draw_lottery, user(), kError},  // before the draw time
        {Action::get_count_down, user(), "0:0:1", 39},
        {Action::get_count_down, user(), "0:0:0", 1},  // drawn, can be collected
        {Action::draw_lottery, user(), kNumbers},
        {Action::get_count_down, user(), "0:0:0", 29},
        {Action::get_count_down, user(), "Lottery Expired", 1},
        {Action::draw_lottery, user(), kError},  // collection window closed
        {Action::get_user_numbers, user(), "5,12,23,34,45,7;" + zeros + ";" + zeros},
        {Action::delete_user_numbers, user(), "Success"},
        {Action::get_user_numbers, user(), "NULL"},
        {Action::get_count_down, user(), "0:0:30"},
        {Action::delete_user_numbers, user(), "Success"},  // nothing stored: still fine
        {Action::set_user_numbers, lines("05,12,23,34,45,45", "1,2,3,4,5,6", zeros), "Success"},
        {Action::get_user_numbers, user(), "5,12,23,34,45,45;1,2,3,4,5,6;" + zeros},
        {Action::get_jackpot_value, {}, "2500000.5"},
        {Action::update_lottery_count, user(), "Success"},
        {Action::delete_user_numbers, user("nobody"), "Error! unknown player"},
        {Action::get_count_down, user("nobody"), "Error! unknown player"},
    };
    // Lines the server refuses; the stored lines stay as they were.
    const char* bad_lines[] = {
        "1,2,3,4,5",    "1,2,3,4,5,6,7", "1,1,2,3,4,5",
        "0,2,3,4,5,6",  "1,2,3,4,5,0",   "55,1,2,3,4,5",
        "1,2,3,4,5,55", "a,2,3,4,5,6",   "",
        "1,2,3,4,5,6,", " 1,2,3,4,5,6",  "1,2,3,4,-5,6",
        "1;2;3;4;5;6",  "0,0,0,0,0,7",
    };
    // The bad line sits in the second slot between two valid ones, so checking the first line
    // alone would not be enough. These answer with status 400 and not with an "Error! " text.
    // "0,0,0,0,0,7" is among them: zeros are accepted only when all six are zero.
    for (const char* l : bad_lines) {
        steps.push_back({Action::set_user_numbers, lines(zeros, l, zeros), kRefused});
    }
    steps.push_back({Action::get_user_numbers, user(), "5,12,23,34,45,45;1,2,3,4,5,6;" + zeros});
    run(*server, steps);
}

TEST_P(Actions, OneDrawGivesEveryPlayerTheSameNumbers) {
    auto server = start(minute_draws());
    const std::string line = "1,2,3,4,5,6";
    const std::string zeros = "0,0,0,0,0,0";
    // The ids must stay "a", "b" and "c", because the threads below build them as 'a' + i.
    for (const char* id : {"a", "b", "c"}) {
        server->call(Action::set_login_data, login(id));
        server->call(
            Action::set_user_numbers,
            with(user(id), {{"numbers1", line}, {"numbers2", zeros}, {"numbers3", zeros}}));
    }
    // Lands exactly on the draw time. No request has asked for this draw yet, so the threads
    // compete to be the first.
    server->clock().advance(60);
    // Asked at the same moment by several players: one draw, stored once.
    std::vector<std::string> replies(3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        // i is captured by value because the loop changes it while threads run. Each thread has
        // its own client and writes its own element of replies, which is sized beforehand, so no
        // lock is needed.
        threads.emplace_back([&, i] {
            HttpClient c(server->port());
            replies[i] =
                c.post(action_body(Action::draw_lottery, user(std::string(1, 'a' + i)))).body;
        });
    }
    // The replies may be read only after the join; before it the threads may still be writing
    // them.
    for (auto& t : threads) t.join();
    EXPECT_TRUE(is_draw(replies[0])) << replies[0];
    EXPECT_EQ(replies[1], replies[0]);
    EXPECT_EQ(replies[2], replies[0]);
    EXPECT_EQ(server->call(Action::draw_lottery, user("a")), replies[0]);
    // A draw's number is its time divided by the interval, so the draw at kT0 + 60 is number kT0 /
    // 60 + 1.
    auto draw = server->storage().get_draw(kT0 / 60 + 1);
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->drawn_at, kT0 + 60);

    // While the draw can be collected, storing lines again keeps them with it (the game opens
    // its countdown anyway and goes on to this draw).
    const Values again =
        with(user("b"), {{"numbers1", "7,8,9,10,11,12"}, {"numbers2", zeros}, {"numbers3", zeros}});
    server->clock().advance(1);
    // At +61 the window is open and b's line belongs to the draw just made. The new store gets an
    // error reply, the old line stays, and b still collects the same numbers as the others.
    EXPECT_TRUE(server->call(Action::set_user_numbers, again).starts_with("Error! "));
    EXPECT_EQ(server->call(Action::get_user_numbers, user("b")), line + ";" + zeros + ";" + zeros);
    EXPECT_EQ(server->call(Action::get_count_down, user("b")), "0:0:0");
    EXPECT_EQ(server->call(Action::draw_lottery, user("b")), replies[0]);

    // Once collected and deleted, new lines belong to the next draw, with numbers of its own.
    server->call(Action::delete_user_numbers, user("b"));
    EXPECT_EQ(server->call(Action::set_user_numbers, again), "Success");
    // The clock is at +61 and the next draw at +120, so 59 seconds remain.
    EXPECT_EQ(server->call(Action::get_count_down, user("b")), "0:0:59");
    EXPECT_TRUE(server->call(Action::draw_lottery, user("b")).starts_with("Error! "));
    // The early request just above must not have created the next draw: its numbers may not exist
    // before its time.
    EXPECT_FALSE(server->storage().get_draw(kT0 / 60 + 2));
    // After the window a stored line no longer holds a new store back.
    server->clock().advance(30);
    // Now at +91, one second past the window's end at +90. Player c never deleted the first line,
    // yet the store succeeds, so a player who did not collect is not locked out.
    EXPECT_EQ(server->call(
                  Action::set_user_numbers,
                  with(user("c"), {{"numbers1", line}, {"numbers2", zeros}, {"numbers3", zeros}})),
              "Success");
}

// A draw's seed is fixed when the draw opens and outlives a restart of the server; its hash is
// published before the draw, the seed after it, and the numbers every player got follow from it.
TEST_P(Actions, DrawsCarryTheirProof) {
    const std::string url = fresh_database_url(GetParam(), dir_);
    const std::int64_t draw = kT0 / 60 + 1;
    const std::string zeros = "0,0,0,0,0,0";
    std::string commitment;
    {
        TestServer server(url, minute_draws());
        const std::string open = server.call(Action::get_draw_commitment, {});
        auto c = split(open, ";");
        ASSERT_EQ(c.size(), 4u) << open;
        EXPECT_EQ(c[0], std::to_string(draw));
        EXPECT_EQ(c[1], t0(60));
        EXPECT_EQ(c[2].size(), 64u);
        EXPECT_EQ(c[3], t0());
        commitment = c[2];
        server.clock().advance(10);
        server.call(Action::set_login_data, login());
        server.call(
            Action::set_user_numbers,
            with(user(), {{"numbers1", "1,2,3,4,5,6"}, {"numbers2", zeros}, {"numbers3", zeros}}));
        // The player's countdown draw, the draw asked by number and the open draw: one seed.
        const std::string prefix = action_body(Action::get_draw_commitment, {});
        EXPECT_EQ(server.post(prefix + "&user_id=u1").body, open);
        EXPECT_EQ(server.post(prefix + "&draw_id=" + std::to_string(draw)).body, open);
        // Nothing of the seed before the draw; no draw that has not opened.
        EXPECT_EQ(server.call(Action::get_draw_proof, {{"draw_id", std::to_string(draw)}}),
                  "Error! the draw has not taken place yet");
        EXPECT_TRUE(server.post(prefix + "&draw_id=" + std::to_string(draw + 1))
                        .body.starts_with("Error! "));
    }
    // A restart between the commitment and the draw keeps the seed.
    TestServer server(url, minute_draws());
    server.clock().advance(60);
    const std::string numbers = server.call(Action::draw_lottery, user());
    ASSERT_TRUE(is_draw(numbers)) << numbers;
    const std::string proof =
        server.call(Action::get_draw_proof, {{"draw_id", std::to_string(draw)}});
    auto p = split(proof, ";");
    ASSERT_EQ(p.size(), 6u) << proof;
    EXPECT_EQ(p[0], std::to_string(draw));
    EXPECT_EQ(p[2], commitment);
    EXPECT_EQ(server::commitment_of(p[4]), commitment);
    EXPECT_EQ(p[5], numbers);
    auto derived = server::numbers_from_seed(p[4]);
    std::string derived_text;
    for (int n : derived) derived_text += (derived_text.empty() ? "" : ",") + std::to_string(n);
    EXPECT_EQ(derived_text, numbers);
    // The commitment of a past draw is still given; a draw nobody saw open has no seed.
    const std::string prefix = action_body(Action::get_draw_commitment, {});
    EXPECT_EQ(server.post(prefix + "&draw_id=" + std::to_string(draw)).body,
              proof.substr(0, proof.find(';' + p[4])));
    for (const char* bad : {"x", "-1", "", "1e3"}) {
        EXPECT_TRUE(server.call(Action::get_draw_proof, {{"draw_id", bad}}).starts_with("Error! "))
            << bad;
    }
    EXPECT_EQ(server.call(Action::get_draw_proof, {{"draw_id", std::to_string(draw - 5)}}),
              "Error! no seed was fixed for this draw");

    // The verifier script, as someone outside runs it, against this server.
    if (GetParam() == "sqlite") {
        const std::string base = "ZESTORY_API_KEY=" + std::string(kApiKey) + " python3 " +
                                 ZESTORY_SOURCE_DIR "/scripts/verify-draw http://127.0.0.1:" +
                                 std::to_string(server.port()) + "/ " + std::to_string(draw) +
                                 " --file " + (dir_.path() / "none").string() + " >/dev/null";
        EXPECT_EQ(std::system((base + " --commitment " + commitment).c_str()), 0);
        std::string other(64, '0');
        EXPECT_NE(std::system((base + " --commitment " + other).c_str()), 0);
        // With no chain and nothing recorded before the draw, nothing is proven.
        int status = std::system(base.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    }
}

server::Settings redemption_settings() {
    auto s = test_settings();
    s.winners_limit = 2;
    s.winners_cache_ms = 60000;  // additions still show at once
    s.gift_cards["Amazon"] = {true, 500.9, 25};
    s.gift_cards["Visa"] = {false, 10, 10};
    return s;
}

// The defaults match the name used at sign-in. The amount is text and has to agree with the stored
// dollars for the entry to be accepted.
Values cash(const std::string& amount, const std::string& first = "Ann",
            const std::string& last = "Lee", const std::string& img = "255@*@0@*@17") {
    return with(user(), {{"first_name", first},
                         {"last_name", last},
                         {"profile_url", img},
                         {"cash_amount", amount}});
}
// The name carries the currency, as in "Amazon - Coins". Card, currency and value must all match a
// listed card: "Amazon - Dollars", or a value of 30, is answered with "no such gift card".
Values prize(const std::string& name, const std::string& value, const std::string& last = "Lee") {
    return with(user(), {{"first_name", "Ann"},
                         {"last_name", last},
                         {"profile_url", ""},
                         {"prize_name", name},
                         {"prize_value", value}});
}
Values wallet(const std::string& coins, const std::string& dollars) {
    return with(user(), {{"currency1", coins}, {"currency2", dollars}});
}

// A winners entry is real: the stored balance pays for it, the account is old enough, and it
// empties (or lowers) the stored balance in the same transaction as its ledger row.
TEST_P(Actions, WinnersAreBackedByTheStoredWallet) {
    auto server = start(redemption_settings());
    const std::string photo = "255@*@0@*@17";
    // The account age at which this test's redemptions start to succeed. At kMonth - 1 seconds the
    // entry is still too young; one second later the reply is about the amount, so the age check
    // has passed.
    constexpr std::int64_t kMonth = 30 * 86400;
    // A balance pays once. 12.5 is redeemed, the wallet reads 0,0, and the same entry then fails.
    // A balance replaced by a lower one can still pay shortly afterwards (20, then 0), but also
    // just once, and 601 seconds later it no longer can (30). With 600 coins already lowered to
    // 100 by the game, the card is charged to the 600, so the wallet stays at 100 and is not
    // reduced again.
    run(*server,
        {
            {Action::get_all_winners, {}, ""},
            {Action::add_user_to_winners, cash("12.5"), "Error! unknown player"},
            {Action::set_login_data, login(), "New User Login Success"},
            {Action::add_user_to_winners, cash("12.5"),
             "Error! the account is too young to redeem"},
            {Action::update_currency, wallet("0", "12.5"), "Success"},
            {Action::add_user_to_winners, cash("12.5"), "Error! the account is too young to redeem",
             kMonth - 1},
            {Action::add_user_to_winners, cash("1000000000"),
             "Error! the amount is not the stored balance", 1},
            {Action::add_user_to_winners, cash("12.5"), "Success"},
            {Action::get_currency, user(), "0,0"},
            // The same entry again (twenty posts used to fill the board): nothing pays for it.
            {Action::add_user_to_winners, cash("12.5"),
             "Error! the amount is not the stored balance"},
            {Action::get_all_winners, {}, "Ann;Lee;;0;12.5;" + photo},
            // The game's zeroing may arrive first: the balance it replaced still counts.
            {Action::update_currency, wallet("0", "20"), "Success"},
            {Action::update_currency, wallet("0", "0"), "Success"},
            {Action::add_user_to_winners, cash("20", "Bo", ""), "Success"},
            {Action::add_user_to_winners, cash("20", "Bo", ""),
             "Error! the amount is not the stored balance"},
            // ... but not long after.
            {Action::update_currency, wallet("0", "30"), "Success"},
            {Action::update_currency, wallet("0", "0"), "Success"},
            {Action::add_user_to_winners, cash("30"), "Error! the amount is not the stored balance",
             601},
            {Action::update_currency, wallet("0", "9.5"), "Success"},
            {Action::add_user_to_winners, cash("9.5"), "Error! the amount is below the minimum"},
            // Gift cards: the listed card's cost in its currency (coins taken whole).
            {Action::update_currency, wallet("600", "0"), "Success"},
            {Action::add_user_to_prize_winners, prize("Amazon - Coins", "25"), "Success"},
            {Action::get_currency, user(), "100,0"},
            {Action::add_user_to_prize_winners, prize("Amazon - Coins", "25"),
             "Error! the stored balance does not cover the card"},
            {Action::update_currency, wallet("600", "0"), "Success"},
            {Action::update_currency, wallet("100", "0"), "Success"},
            {Action::add_user_to_prize_winners, prize("Amazon - Coins", "25"), "Success"},
            {Action::get_currency, user(), "100,0"},
            {Action::add_user_to_prize_winners, prize("Nope - Coins", "25"),
             "Error! no such gift card"},
            {Action::add_user_to_prize_winners, prize("Amazon - Dollars", "25"),
             "Error! no such gift card"},
            {Action::add_user_to_prize_winners, prize("Amazon - Coins", "30"),
             "Error! no such gift card"},
            {Action::add_user_to_prize_winners, prize("Amazon", "25"), kError},
            {Action::update_currency, wallet("100", "10"), "Success"},
            // An empty last name is accepted, as at sign-in.
            {Action::add_user_to_prize_winners, prize("Visa - Dollars", "10", ""), "Success"},
            {Action::get_currency, user(), "100,0"},
            // Newest first, at most winners_limit records.
            {Action::get_all_winners,
             {},
             "Ann;;Visa - Dollars;10;0;@#$%^Ann;Lee;Amazon - Coins;25;0;"},
        });
    auto ledger = server->storage().ledger("u1");
    int redemptions = 0;
    // The chain must also hold across redemptions, including those where the wallet had been
    // lowered beforehand.
    for (std::size_t i = 1; i < ledger.size(); ++i) {
        EXPECT_EQ(ledger[i].old_balances, ledger[i - 1].new_balances) << i;
        // The prefix covers both add_user_to_winners and add_user_to_prize_winners.
        if (ledger[i].action.starts_with("add_user_to")) ++redemptions;
    }
    // Two cash entries (12.5 and 20), two Amazon cards and one Visa card. The refused attempts
    // leave no row of this kind.
    EXPECT_EQ(redemptions, 5);
    // Five entries were made, but with winners_limit at 2 storage keeps four, so the oldest is
    // dropped there while its ledger row remains.
    EXPECT_EQ(server->storage().list_winners(100).size(), 4u);  // twice the board is kept
}

// The game sends a gift card's entry and its lowered balance in the same frame, so either may
// arrive first: one redemption takes the card's cost once whatever the order, also where the
// lowered balance would cover the card again. A second redemption takes it again.
TEST_P(Actions, AGiftCardCostIsTakenOnceWhicheverRequestArrivesFirst) {
    struct Case {
        const char* name;
        std::string card;  // the prize name sent
        std::string value;
        std::array<Values, 3> balances;  // before, after one card, after two (the game's saves)
        std::array<std::string, 3> stored;
    };
    const Case cases[] = {
        {"coins",
         "Amazon - Coins",
         "25",  // 500.9 coins, 500 taken
         {wallet("2000", "3"), wallet("1500", "3"), wallet("1000", "3")},
         {"2000,3", "1500,3", "1000,3"}},
        {"dollars",
         "Visa - Dollars",
         "10",  // 10 dollars
         {wallet("7", "25.5"), wallet("7", "15.5"), wallet("7", "5.5")},
         {"7,25.5", "7,15.5", "7,5.5"}},
    };
    for (const Case& c : cases) {
        for (bool entry_first : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (entry_first ? ", entry first" : ", save first"));
            TempDir dir;
            auto server = std::make_unique<TestServer>(fresh_database_url(GetParam(), dir),
                                                       redemption_settings());
            std::vector<Step> steps = {
                {Action::set_login_data, login(), "New User Login Success"},
                {Action::update_currency, c.balances[0], "Success"},
            };
            for (std::size_t n = 1; n <= 2; ++n) {
                Step entry{Action::add_user_to_prize_winners, prize(c.card, c.value), "Success", 5};
                Step save{Action::update_currency, c.balances[n], "Success"};
                steps.push_back(entry_first ? entry : save);
                steps.push_back(entry_first ? save : entry);
                steps.push_back({Action::get_currency, user(), c.stored[n]});
            }
            run(*server, steps);
            server::Storage& st = server->storage();
            ASSERT_EQ(st.redemptions(false).size(), 2u);
            // The operators' metrics count them by state.
            ASSERT_TRUE(st.mark_redemption_paid(st.redemptions(false)[0].id, kT0));
            EXPECT_EQ(st.redemption_states(), (std::vector<std::pair<std::string, std::int64_t>>{
                                                  {"open", 1}, {"paid", 1}}));
        }
    }
}

// A wallet write that lowered the balance by something other than the card's cost (a ticket
// bought just before) is not the card's own lowering: the entry takes the cost.
TEST_P(Actions, AnOtherLoweringJustBeforeAGiftCardDoesNotPayForIt) {
    auto server = start(redemption_settings());
    run(*server, {
                     {Action::set_login_data, login(), "New User Login Success"},
                     {Action::update_currency, wallet("2000", "30"), "Success"},
                     {Action::update_currency, wallet("1900", "29"), "Success"},
                     {Action::add_user_to_prize_winners, prize("Amazon - Coins", "25"), "Success"},
                     {Action::get_currency, user(), "1400,29"},
                     {Action::update_currency, wallet("1400", "25"), "Success"},
                     {Action::add_user_to_prize_winners, prize("Visa - Dollars", "10"), "Success"},
                     {Action::get_currency, user(), "1400,15"},
                 });
}

// A cash claim is the stored balance as the game writes it (seven significant digits), with no
// tolerance beyond that rounding however large the balance; the record keeps the stored balance.
TEST_P(Actions, ACashClaimIsTheStoredBalanceToTheGamesSevenDigits) {
    auto server = start(redemption_settings());
    constexpr std::int64_t kMonth = 30 * 86400;
    const std::string refused = "Error! the amount is not the stored balance";
    struct Case {
        std::string stored;
        std::string claim;
        bool accepted;
        double recorded;  // the redemption's amount when accepted
    };
    const Case cases[] = {
        {"999000000", "999000999", false, 0},  // 999 dollars more than stored
        {"999000000", "999000100", false, 0},  // one unit of the seventh digit more
        {"999000000", "999000001", false, 0},
        {"999000000", "999000000", true, 999000000},
        {"999000000", "9.99e+08", true, 999000000},  // the game's text of it
        {"1234.5678", "1234.568", true, 1234.5678},  // stored with more digits than the game's
        {"1234.5678", "1234.5678", true, 1234.5678},
        {"1234.5678", "1234.567", false, 0},
        {"12.5", "12.5", true, 12.5},
        {"12.5", "12.500001", false, 0},
    };
    run(*server, {{Action::set_login_data, login(), "New User Login Success"},
                  {Action::get_currency, user(), "NULL", kMonth}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + " stored, " + c.claim + " claimed");
        run(*server,
            {{Action::update_currency, wallet("0", c.stored), "Success"},
             {Action::add_user_to_winners, cash(c.claim), c.accepted ? "Success" : refused}});
        auto records = server->storage().redemptions(false);
        if (c.accepted) {
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records.back().amount, c.recorded);
            EXPECT_EQ(server->call(Action::get_currency, user()), "0,0");
        }
    }
    // The game's zeroing first: the balance it replaced is the one recorded.
    run(*server, {{Action::update_currency, wallet("0", "1234.5678"), "Success"},
                  {Action::update_currency, wallet("0", "0"), "Success"},
                  {Action::add_user_to_winners, cash("1234.569"), refused},
                  {Action::add_user_to_winners, cash("1234.568"), "Success"}});
    EXPECT_EQ(server->storage().redemptions(false).back().amount, 1234.5678);
}

// Texts that come back in replies can never read as a separator or a marker there.
TEST_P(Actions, StoredTextsCannotBreakAReply) {
    auto s = redemption_settings();
    s.cash_redeem_min_account_days = 0;
    auto server = start(s);
    std::string e_acute;
    for (int i = 0; i < 200; ++i) e_acute += "\xc3\xa9";  // 400 bytes of "é"
    const std::string cut = e_acute.substr(0, 256);
    // Sign-in values that the player did not type are stored in their safe form.
    run(*server,
        {
            {Action::set_login_data,
             {{"user_id", "u1"},
              {"email", "NULL;me@x.org"},
              {"first_name", "Error!"},
              {"last_name", e_acute},
              {"photo_url", std::string(3000, 'p')}},
             "New User Login Success"},
            {Action::get_all_user_data, user(),
             "Null,me@x.org;error!;" + cut + ";;" + t0() + ";" + t0() + ";0;NULL;NULL;NULL;0;0;" +
                 t0(-86400) + ";NULL;0"},
            {Action::set_login_data,
             {{"user_id", "u2"},
              {"first_name", "Lottery\nExpired"},
              {"last_name", "a@#$%^@#$%^^b"}},
             "New User Login Success"},
            {Action::get_all_user_data, user("u2"),
             ";Lottery expired;a@#$% @#$% ^b;;" + t0() + ";" + t0() + ";0;NULL;NULL;NULL;0;0;" +
                 t0(-86400) + ";NULL;0"},
            // What the player typed is refused instead.
            {Action::edit_profile_data, with(user(), {{"first_name", "An;n"}}), kError},
            {Action::edit_profile_data, with(user(), {{"first_name", "Error"}}), kError},
            {Action::edit_profile_data, with(user(), {{"phone_number", "NULL"}}), kError},
            {Action::edit_profile_data, with(user(), {{"last_name", "Lottery Expired"}}), kError},
            {Action::edit_profile_data, with(user(), {{"email", "x@#$%^y"}}), kError},
            {Action::edit_profile_data, with(user(), {{"first_name", std::string(300, 'a')}}),
             kError},
            {Action::set_special_tickets,
             {{"special_ticket", "Error_1"}, {"user_id", "u1"}},
             kError},
            {Action::set_two_day_tciket_time, with(user(), {{"two_day_time_value", "NULL"}}),
             kError},
            {Action::get_two_day_tciket_time, user(), ""},
            {Action::get_special_tickets, user(), ""},
            // A winner's names come from the player state (possibly the sign-in's): safe form.
            {Action::update_currency, wallet("0", "10"), "Success"},
            {Action::add_user_to_winners, cash("10", "Error!", "NU;LL", "111"), "Success"},
            {Action::get_all_winners, {}, "error!;NU,LL;;0;10;111"},
        });
    std::string big = "1";
    while (big.size() <= s.max_winner_image_bytes) big += "@*@1";
    run(*server, {
                     {Action::update_currency, wallet("0", "10"), "Success"},
                     // An image string past the bound is not kept; the entry is, and the
                     // reply says so (the game reads it as a success all the same).
                     {Action::add_user_to_winners, cash("10", "Bo", "Li", big),
                      "Success (the photo was not kept: over " +
                          std::to_string(s.max_winner_image_bytes) + " bytes)"},
                     {Action::get_all_winners, {}, "Bo;Li;;0;10;@#$%^error!;NU,LL;;0;10;111"},
                 });
}

// The largest photo the game makes (8000 JPEG bytes, each "255@*@"), or one of `bytes` values.
std::string photo_of(std::size_t bytes = 8000) {
    std::string photo = "255";
    for (std::size_t i = 1; i < bytes; ++i) photo += "@*@255";
    return photo;
}

// The winners board's bytes are bounded: a photo the game can make is kept and one past the
// bound is not, and the reply holds the newest whole records that fit its bound.
TEST_P(Actions, TheWinnersBoardIsBounded) {
    auto s = test_settings();  // the default bounds
    s.cash_redeem_min_account_days = 0;
    auto server = start(s);
    server->call(Action::set_login_data, login());
    auto add = [&](const std::string& first, const std::string& photo) {
        server->call(Action::update_currency, wallet("0", "10"));
        return server->call(Action::add_user_to_winners, cash("10", first, "Lee", photo));
    };
    const std::string largest = photo_of();
    ASSERT_EQ(largest.size(), 47997u);
    EXPECT_EQ(add("Kept", largest), "Success");
    EXPECT_EQ(server->call(Action::get_all_winners, {}), "Kept;Lee;;0;10;" + largest);
    EXPECT_EQ(add("Bare", largest + "@*@1"), "Success (the photo was not kept: over 48000 bytes)");
    // A full board of the largest photos: the newest six, whole, within the reply's bound.
    for (int i = 0; i < s.winners_limit; ++i) add("W" + std::to_string(i), largest);
    std::string board = server->call(Action::get_all_winners, {});
    EXPECT_LE(board.size(), s.max_winners_reply_bytes);
    std::vector<std::string> records;
    for (std::size_t from = 0;;) {
        std::size_t at = board.find("@#$%^", from);
        records.push_back(board.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos) break;
        from = at + 5;
    }
    ASSERT_EQ(records.size(), 6u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string name = "W" + std::to_string(s.winners_limit - 1 - i);
        EXPECT_EQ(records[i], name + ";Lee;;0;10;" + largest) << i;
    }
    // With smaller photos (2000 bytes of JPEG) every record fits.
    const std::string usual = photo_of(2000);
    for (int i = 0; i < s.winners_limit; ++i) add("U" + std::to_string(i), usual);
    board = server->call(Action::get_all_winners, {});
    EXPECT_LE(board.size(), s.max_winners_reply_bytes);
    EXPECT_EQ(std::count(board.begin(), board.end(), '^'), s.winners_limit - 1);
}

TEST_P(Actions, SpecialTicketListIsBounded) {
    auto s = test_settings();
    s.max_special_tickets = 3;
    auto server = start(s);
    server->call(Action::set_login_data, login());
    // The second Ticket_3 arrives when the list already holds its three names. It still succeeds
    // because it adds nothing; the limit applies to new names only.
    for (const char* name : {"Ticket_3", "Ticket_6", "Ticket_9", "Ticket_3"}) {
        EXPECT_EQ(server->call(Action::set_special_tickets,
                               {{"special_ticket", name}, {"user_id", "u1"}}),
                  "Success");
    }
    EXPECT_EQ(server->call(Action::set_special_tickets,
                           {{"special_ticket", "Ticket_12"}, {"user_id", "u1"}}),
              "Error! the list of special tickets is full");
    EXPECT_EQ(server->call(Action::get_special_tickets, user()), "Ticket_3;Ticket_6;Ticket_9;");
}

TEST_P(Actions, FreeTicketTimer) {
    auto s = test_settings();
    s.free_tickets_period_seconds = 3600;
    auto server = start(s);
    // The remaining time never goes below zero: 5000 seconds past the end it still reads 0:0:0.
    // Signing in again does not restart the period; only update_tickets_time_stamp does. 61
    // seconds into a period of 3600 leave 3539, which is 58 minutes and 59 seconds.
    run(*server, {
                     {Action::get_tickets_time, user(), "Error! unknown player"},
                     {Action::update_tickets_time_stamp, user(), "Error! unknown player"},
                     {Action::set_login_data, login(), "New User Login Success"},
                     // A new player's first batch is due at once; the game grants it and
                     // restarts the period.
                     {Action::get_tickets_time, user(), "0:0:0"},
                     {Action::set_login_data, login(), "Existing User Login Success", 10},
                     {Action::get_tickets_time, user(), "0:0:0"},
                     {Action::update_tickets_time_stamp, user(), "Success"},
                     {Action::get_tickets_time, user(), "1:0:0"},
                     {Action::get_tickets_time, user(), "0:0:1", 3599},
                     {Action::get_tickets_time, user(), "0:0:0", 1},
                     {Action::get_tickets_time, user(), "0:0:0", 5000},
                     {Action::update_tickets_time_stamp, user(), "Success"},
                     {Action::get_tickets_time, user(), "1:0:0"},
                     {Action::get_tickets_time, user(), "0:58:59", 61},
                     // Restarting early starts a full period again.
                     {Action::update_tickets_time_stamp, user(), "Success"},
                     {Action::get_tickets_time, user(), "1:0:0"},
                 });
}

TEST_P(Actions, ParallelWalletWritesOfOnePlayerStayConsistent) {
    auto server = start();
    server->call(Action::set_login_data, login());
    constexpr int kThreads = 8;
    constexpr int kWrites = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            HttpClient c(server->port());
            for (int i = 0; i < kWrites; ++i) {
                // Unique for every write as long as kWrites stays at or below 1000: thread 2 sends
                // 2000 to 2039. The count of distinct coins below relies on this.
                int coins = t * 1000 + i;
                auto r = c.post(action_body(Action::update_user_data_scratch,
                                            with(user(), {{"currency1", std::to_string(coins)},
                                                          {"currency2", "1.5"},
                                                          {"tickets", std::to_string(i)}})));
                EXPECT_EQ(r.body, "Success");
            }
        });
    }
    for (auto& t : threads) t.join();
    auto ledger = server->storage().ledger("u1");
    // 8 threads with 40 writes each make 320 rows, one for every "Success".
    ASSERT_EQ(ledger.size(), static_cast<std::size_t>(kThreads * kWrites));
    std::set<int> seen;
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        seen.insert(ledger[i].new_balances.coins);
        if (i > 0) {
            // Two writes that both read the same old wallet would give two rows with equal old
            // balances, and one of them would not match the row before it. That is how a lost
            // update shows up here.
            EXPECT_EQ(ledger[i].old_balances, ledger[i - 1].new_balances) << i;
            EXPECT_EQ(ledger[i].old_tickets, ledger[i - 1].new_tickets) << i;
        }
    }
    // As many different coin values as rows means that no write was recorded twice in place of
    // another.
    EXPECT_EQ(seen.size(), ledger.size());
    auto player = server->storage().get_player("u1");
    // Checks the player and then the balances before both are dereferenced below.
    ASSERT_TRUE(player && player->balances);
    // Which thread wrote last is not fixed, so the final wallet is compared with the last ledger
    // row and not with a constant.
    EXPECT_EQ(*player->balances, ledger.back().new_balances);
    EXPECT_EQ(player->tickets, ledger.back().new_tickets);
}

// The engine's name becomes the suffix of each test's name. googletest requires such names to be
// unique and made of letters, digits and underscores, which a new entry in engines() has to
// respect.
INSTANTIATE_TEST_SUITE_P(Engines, Actions, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zestory::test
