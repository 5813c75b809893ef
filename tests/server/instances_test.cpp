// Two real zestory-server processes on one PostgreSQL database: what one of them writes, the other
// answers at once, whatever it kept in memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;
using Values = std::vector<std::pair<std::string, std::string>>;

struct TwoServers {
    TempDir dir;
    std::string db;
    std::string settings;
    std::unique_ptr<ServerProcess> a, b;

    // `extra`: more settings, JSON members each followed by a comma.
    explicit TwoServers(const std::string& extra = "") {
        db = fresh_database_url("postgres", dir);
        settings = (dir.path() / "settings.json").string();
        std::ofstream(settings) << "{" << extra << R"("api_key":")" << kApiKey
                                << R"(","access_log":false,"cash_redeem_min_account_days":0,)"
                                << R"("draw_key_file":")" << (dir.path() / "draw.key").string()
                                << "\"}";
        a = start();
        b = start();
    }
    std::unique_ptr<ServerProcess> start() {
        auto p = std::make_unique<ServerProcess>(std::vector<std::string>{
            "--listen", "127.0.0.1:0", "--database", db, "--settings", settings});
        EXPECT_NE(p->port(), 0) << p->stderr_text();
        return p;
    }
};

std::string call(HttpClient& c, Action action, const Values& values) {
    Response r = c.post(action_body(action, values));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
}

const Values kAnn = {{"user_id", "ann"}};
Values with(Values v, const Values& more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

// A winner added or hidden anywhere is on the board of every server at its next request, even
// where each keeps the board's reply far longer than the test runs.
TEST(TwoInstances, TheWinnersBoardIsTheDatabasesOnEveryServer) {
    if (!engine_available("postgres")) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
    TwoServers s(R"("winners_cache_ms":600000,)");
    ASSERT_NE(s.a->port(), 0);
    ASSERT_NE(s.b->port(), 0);
    HttpClient a(s.a->port()), b(s.b->port());
    EXPECT_EQ(call(b, Action::get_all_winners, {}), "");  // b keeps the empty board

    call(a, Action::set_login_data, kAnn);
    call(a, Action::update_currency, with(kAnn, {{"currency1", "5"}, {"currency2", "12.5"}}));
    EXPECT_EQ(call(a, Action::add_user_to_winners,
                   with(kAnn, {{"first_name", "Ann"},
                               {"last_name", "Lee"},
                               {"profile_url", ""},
                               {"cash_amount", "12.5"}})),
              "Success");
    const std::string board = "Ann;Lee;;0;12.5;";
    EXPECT_EQ(call(b, Action::get_all_winners, {}), board);
    EXPECT_EQ(call(a, Action::get_all_winners, {}), board);

    // An operator hides the entry from outside both servers (the console of a third one).
    std::string error;
    auto storage = server::open_storage(s.db, error);
    ASSERT_TRUE(storage) << error;
    auto entries = storage->all_winners(10);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(storage->set_winner_hidden(entries[0].id, true));
    EXPECT_EQ(call(a, Action::get_all_winners, {}), "");
    EXPECT_EQ(call(b, Action::get_all_winners, {}), "");
    ASSERT_TRUE(storage->set_winner_hidden(entries[0].id, false));
    EXPECT_EQ(call(b, Action::get_all_winners, {}), board);
}

// A player's row written through one server is what the other reads and checks next: wallets,
// the redemption that empties one, and the grace that the game's own lowering gets when it went
// to the other server first.
TEST(TwoInstances, PlayerRowsWrittenOnOneServerAreReadOnTheOther) {
    if (!engine_available("postgres")) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
    TwoServers s(R"("gift_cards":{"Book":{"currency":"coins","cost":100,"prize_value":5}},)");
    ASSERT_NE(s.a->port(), 0);
    ASSERT_NE(s.b->port(), 0);
    HttpClient a(s.a->port()), b(s.b->port());
    call(a, Action::set_login_data, kAnn);
    struct Step {
        HttpClient* on;
        Action action;
        Values values;
        std::string reply;
    };
    const Values entry = with(kAnn, {{"first_name", "Ann"},
                                     {"last_name", "Lee"},
                                     {"profile_url", ""},
                                     {"prize_name", "Book - Coins"},
                                     {"prize_value", "5"}});
    const Step steps[] = {
        {&b, Action::get_currency, kAnn, "NULL"},  // read (and kept, where rows are kept) on b
        {&a, Action::update_currency, with(kAnn, {{"currency1", "150"}, {"currency2", "1"}}),
         "Success"},
        {&b, Action::get_currency, kAnn, "150,1"},
        // The game lowers its balance on b, then its entry reaches a: paid already, taken once.
        {&b, Action::update_currency, with(kAnn, {{"currency1", "50"}, {"currency2", "1"}}),
         "Success"},
        {&a, Action::add_user_to_prize_winners, entry, "Success"},
        {&a, Action::get_currency, kAnn, "50,1"},
        {&b, Action::get_currency, kAnn, "50,1"},
        // Nothing pays for the same entry again, on either server.
        {&b, Action::add_user_to_prize_winners, entry,
         "Error! the stored balance does not cover the card"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(call(*step.on, step.action, step.values), step.reply)
            << protocol::action_info(step.action).name;
    }
}

}  // namespace
}  // namespace zestory::test
