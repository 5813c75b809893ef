// Storage engines directly: what survives a reopen, schema versions, and the first-wins draw.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support.h"

namespace zestory::test {
namespace {

using server::Storage;

// Runs each test once per engine name. The url is fixed in SetUp, so open() can be called again
// within one test and reach the same database. A storage is a local of the test body and is closed
// before dir_ removes its files.
class StorageEngines : public ::testing::TestWithParam<std::string> {
  protected:
    // GTEST_SKIP leaves SetUp early and also keeps the test body from running, so url_ is never
    // needed while empty.
    void SetUp() override {
        if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
        url_ = fresh_database_url(GetParam(), dir_);
    }
    // ASSERT_ macros need a void function, so a failed open is recorded with its error text and
    // null goes back to the test.
    std::unique_ptr<Storage> open() {
        std::string error;
        auto s = server::open_storage(url_, error);
        EXPECT_TRUE(s) << error;
        return s;
    }
    TempDir dir_;
    std::string url_;
};

// The inner block ends the first storage's life, so what is checked after it comes from the
// database and not from memory. The times passed in (100 to 104, 150) are all different, so a
// mixed-up column would show.
TEST_P(StorageEngines, EverythingSurvivesAReopen) {
    {
        auto s = open();
        // login() tells whether the player was already there: false here, and time 100 becomes
        // created_at.
        EXPECT_FALSE(s->login({"u1", "e@x", "Ann", "Lee", "p"}, 100));
        // Replaces the e-mail, both names and the phone number. The photo from login has no field
        // here and must still be "p" after the reopen.
        EXPECT_TRUE(s->update_profile("u1", {"f@x", "Annie", "Li", "555"}));
        EXPECT_TRUE(s->set_tutorial_played("u1"));
        // Sets 10 coins, 2.5 dollars and 3 tickets. The next change passes no ticket count, which
        // means "leave it", so the stored count stays 3 while the balances become 20 and 0.25.
        EXPECT_TRUE(s->apply_wallet_change("u1", {"update_user_data_scratch", {10, 2.5}, 3}, 101));
        EXPECT_TRUE(s->apply_wallet_change("u1", {"update_currency", {20, 0.25}, {}}, 102));
        EXPECT_TRUE(s->increment_counter("u1", server::Counter::scratch));
        // The last argument is the most tickets the list may hold. Adding Ticket_6 twice is
        // answered as listed both times but takes one place, so Ticket_7 still fits as the second
        // and Ticket_8 finds the list full.
        EXPECT_EQ(s->add_special_ticket("u1", "Ticket_6", 2), server::SpecialTicketResult::listed);
        EXPECT_EQ(s->add_special_ticket("u1", "Ticket_6", 2), server::SpecialTicketResult::listed);
        EXPECT_EQ(s->add_special_ticket("u1", "Ticket_7", 2), server::SpecialTicketResult::listed);
        EXPECT_EQ(s->add_special_ticket("u1", "Ticket_8", 2),
                  server::SpecialTicketResult::list_full);
        EXPECT_EQ(s->add_special_ticket("nobody", "Ticket_8", 2),
                  server::SpecialTicketResult::unknown_player);
        EXPECT_TRUE(s->set_two_day_time("u1", "t"));
        EXPECT_TRUE(s->restart_tickets_period("u1", 150));
        EXPECT_TRUE(s->set_lines("u1", {{"1,2,3,4,5,6", "0,0,0,0,0,0", "0,0,0,0,0,0"}, 7}));
        std::string refusal;
        // The decision callback gets the stored wallet: the changed e-mail, the creation time and
        // the newest ledger entry, here the one from 102. An empty first field accepts and the
        // second holds the new balances, so 0.25 dollars become 0.
        auto keep = [](const server::WalletView& v) {
            EXPECT_EQ(v.email, "f@x");
            EXPECT_EQ(v.created_at, 100);
            EXPECT_TRUE(v.last && v.last->action == "update_currency");
            return server::RedeemDecision{"", {20, 0}};
        };
        // A text in the first field refuses. redeem() hands it back through its last argument, and
        // the balances beside it are not applied.
        auto refuse = [](const server::WalletView&) {
            return server::RedeemDecision{"Error! no", {}};
        };
        server::Winner w{"u1", "Ann", "Lee", "", "0", "10", "1@*@2", 0};
        server::Redemption r{0, "", 0, "cash", "", 0.25, "dollars", "", 0, {}};
        // Three outcomes with the same winner and redemption. Only the accepted one may leave a
        // winner entry and a ledger row, which the counts after the reopen check.
        EXPECT_EQ(s->redeem("u1", "add_user_to_winners", refuse, w, r, 103, 5, refusal),
                  server::RedeemResult::refused);
        EXPECT_EQ(refusal, "Error! no");
        EXPECT_EQ(s->redeem("nobody", "add_user_to_winners", keep, w, r, 103, 5, refusal),
                  server::RedeemResult::unknown_player);
        EXPECT_EQ(s->redeem("u1", "add_user_to_winners", keep, w, r, 103, 5, refusal),
                  server::RedeemResult::accepted);
        s->get_or_create_draw({7, {1, 2, 3, 4, 5, 6}, 104});
        // Writes for an unknown player report false instead of creating the player.
        EXPECT_FALSE(s->update_profile("nobody", {}));
        EXPECT_FALSE(s->apply_wallet_change("nobody", {"update_currency", {1, 1}, {}}, 1));
    }
    auto s = open();
    auto p = s->get_player("u1");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->email, "f@x");
    EXPECT_EQ(p->first_name, "Annie");
    EXPECT_EQ(p->phone_number, "555");
    EXPECT_EQ(p->photo_url, "p");
    EXPECT_EQ(p->created_at, 100);
    EXPECT_TRUE(p->tutorial_played);
    EXPECT_EQ(p->balances, (server::Balances{20, 0}));
    EXPECT_EQ(p->tickets, 3);  // a coins-and-dollars write keeps the ticket count
    EXPECT_EQ(p->scratch_count, 1);
    EXPECT_EQ(p->special_tickets, "Ticket_6;Ticket_7;");
    EXPECT_EQ(p->two_day_time, "t");
    EXPECT_EQ(p->tickets_period_start, 150);
    ASSERT_TRUE(p->lines);
    EXPECT_EQ(p->lines->draw_id, 7);
    ASSERT_EQ(s->list_winners(10).size(), 1u);
    // 103 is the time given to redeem().
    EXPECT_EQ(s->list_winners(10)[0].at, 103);
    ASSERT_TRUE(s->get_draw(7));
    EXPECT_EQ(s->get_draw(7)->numbers, (std::array<int, 6>{1, 2, 3, 4, 5, 6}));
    // The oldest row comes first. There are three: the two wallet changes and the accepted
    // redemption. The refused redemption, the calls for "nobody" and the counter and special
    // ticket writes add none.
    auto ledger = s->ledger("u1");
    ASSERT_EQ(ledger.size(), 3u);
    EXPECT_EQ(ledger[2].action, "add_user_to_winners");
    // Each row carries the wallet before and after, so the rows form a chain: 10 and 2.5, then 20
    // and 0.25, then 20 and 0. These fractions are exact in binary, so comparing with == holds.
    EXPECT_EQ(ledger[2].old_balances, (server::Balances{20, 0.25}));
    EXPECT_EQ(ledger[2].new_balances, (server::Balances{20, 0}));
    EXPECT_EQ(ledger[2].new_tickets, 3);
    EXPECT_EQ(ledger[1].old_balances, (server::Balances{10, 2.5}));
    EXPECT_EQ(ledger[1].old_tickets, 3);
    EXPECT_EQ(ledger[1].new_tickets, 3);
    EXPECT_EQ(ledger[1].at, 102);
    EXPECT_TRUE(s->delete_lines("u1"));
    EXPECT_FALSE(s->get_player("u1")->lines);
}

// Each accepted redemption trims the winners to the count passed before the refusal text, here 3.
// Seven entries N0 to N6 go in at times 10 to 16, so N6, N5 and N4 stay, listed newest first.
TEST_P(StorageEngines, WinnerEntriesArePrunedToTheNewestKept) {
    auto s = open();
    s->login({"u1", "e", "f", "l", "p"}, 1);
    // Gives the player stored balances first, because the callback below dereferences them.
    s->apply_wallet_change("u1", {"update_currency", {0, 10}, {}}, 1);
    // Returns the balances unchanged, so the wallet never runs out however often the loop redeems.
    auto accept = [](const server::WalletView& v) {
        return server::RedeemDecision{"", *v.balances};
    };
    std::string refusal;
    for (int i = 0; i < 7; ++i) {
        server::Winner w{"u1", "N" + std::to_string(i), "l", "", "0", "10", "", 0};
        ASSERT_EQ(s->redeem("u1", "add_user_to_winners", accept, w, {}, 10 + i, 3, refusal),
                  server::RedeemResult::accepted);
    }
    auto kept = s->list_winners(100);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].first_name, "N6");
    EXPECT_EQ(kept[2].first_name, "N4");
}

// The front refuses a NUL; below it, a text with one is still never cut short into another
// player's id (values go with their lengths).
TEST_P(StorageEngines, AnIdWithANulIsNeverAnotherPlayer) {
    auto s = open();
    ASSERT_FALSE(s->login({"nulvictim", "e", "f", "l", "p"}, 1));
    ASSERT_TRUE(s->apply_wallet_change("nulvictim", {"update_currency", {5, 1}, {}}, 1));
    // The length is given because a plain C string would end at the NUL: 9 characters, the NUL and
    // 8 more make 18.
    const std::string evil("nulvictim\0attacker", 18);
    bool existed = false;
    try {
        // If the id were cut at the NUL, login() would find "nulvictim" and return true. When the
        // engine throws instead, existed keeps its false and the checks below hold for both
        // engines.
        existed = s->login({evil, "e", "f", "l", "p"}, 2);
        s->apply_wallet_change(evil, {"update_currency", {999999, 999}, {}}, 2);
    } catch (const server::StorageError&) {
        // PostgreSQL text cannot hold a NUL: refused, which is fine.
    }
    EXPECT_FALSE(existed);
    EXPECT_EQ(s->get_player("nulvictim")->balances, (server::Balances{5, 1}));
    // One row, the change made under the player's own id; a second would mean that the other id's
    // write landed here.
    EXPECT_EQ(s->ledger("nulvictim").size(), 1u);
}

// Eight threads offer different numbers for draw 42, told apart by the first one (1 to 8). Which
// of them wins is left open; the test asks only that every caller gets the same stored numbers,
// also a later call with other ones.
TEST_P(StorageEngines, FirstStoredNumbersOfADrawWin) {
    auto s = open();
    // Sized before the threads start: each thread writes only its own element, so the vector needs
    // no lock.
    std::vector<server::Draw> got(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            got[i] = s->get_or_create_draw({42, {i + 1, 10, 11, 12, 13, 14}, 1000});
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& d : got) EXPECT_EQ(d.numbers, got[0].numbers);
    EXPECT_EQ(s->get_draw(42)->numbers, got[0].numbers);
    EXPECT_EQ(s->get_or_create_draw({42, {9, 8, 7, 6, 5, 4}, 2000}).numbers, got[0].numbers);
}

// The same race for seeds, where thread i offers 64 copies of the letter 'a' + i and the time 1000
// + i. Whole records are compared, so a seed from one thread stored with the time of another would
// fail.
TEST_P(StorageEngines, FirstFixedSeedOfADrawStaysAcrossAReopen) {
    server::DrawSeed first;
    {
        auto s = open();
        std::vector<server::DrawSeed> got(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                got[i] = s->get_or_create_seed({42, std::string(64, char('a' + i)), 1000 + i});
            });
        }
        for (auto& t : threads) t.join();
        for (const auto& d : got) EXPECT_EQ(d, got[0]);
        first = got[0];
        // Asking for a seed that was never fixed finds nothing and must not create one.
        EXPECT_FALSE(s->get_seed(43));
    }
    auto s = open();
    EXPECT_EQ(s->get_seed(42), first);
    // After the reopen a new offer of 64 nines still gets the first seed back.
    EXPECT_EQ(s->get_or_create_seed({42, std::string(64, '9'), 5}), first);
}

// The operators read a player's row and ledger beside a server that keeps writing: read as one
// snapshot, the newest ledger row is always the stored wallet, and an unknown player is none.
TEST_P(StorageEngines, ARowAndItsLedgerAreReadAsOneSnapshot) {
    auto s = open();
    ASSERT_FALSE(s->login({"u1", "e@x", "Ann", "Lee", ""}, 100));
    EXPECT_FALSE(s->player_with_ledger("nobody"));
    std::string error;
    // A second storage on the same database, opened with the access meant for use next to a
    // running server. The check that it opened comes before the writer starts, since an early
    // return would destroy a thread that is still joinable.
    auto beside = server::open_storage(url_, error, 0, server::StorageAccess::beside_server);
    ASSERT_TRUE(beside) << error;
    // A bounded number of writes, so that the ledger (read whole by every snapshot) stays small.
    constexpr std::int32_t kWrites = 1000;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (std::int32_t i = 0; i < kWrites; ++i) {
            // The coins differ in each write, so a wallet read between two writes can match only
            // its own ledger row.
            s->apply_wallet_change("u1", {"update_user_data_scratch", {i, 0.5}, i % 7}, 100 + i);
        }
        written = true;
    });
    int snapshots = 0;
    int disagreements = 0;
    // The second condition forces at least one snapshot even if the writer finishes before the
    // loop begins.
    while (!written || snapshots == 0) {
        auto snap = beside->player_with_ledger("u1");
        ++snapshots;
        if (!snap) {
            ++disagreements;
            continue;
        }
        // Before the first write the ledger is empty and the player must have no balances yet.
        // After that the last ledger row, the newest, must give both the balances and the tickets
        // of the player row.
        const bool agree = snap->ledger.empty()
                               ? !snap->player.balances
                               : snap->player.balances == snap->ledger.back().new_balances &&
                                     snap->player.tickets == snap->ledger.back().new_tickets;
        if (!agree) ++disagreements;
    }
    // Joined before the final read, so all 1000 writes are done and each must have its ledger row.
    writer.join();
    EXPECT_EQ(disagreements, 0) << "of " << snapshots << " snapshots";
    auto last = beside->player_with_ledger("u1");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->ledger.size(), static_cast<std::size_t>(kWrites));
}

// The engine name becomes the suffix of each test name, so a failure or skip shows which engine it
// was.
INSTANTIATE_TEST_SUITE_P(Engines, StorageEngines, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

TEST(SqliteStorage, RefusesASchemaNewerThanItKnows) {
    TempDir dir;
    std::string path = (dir.path() / "db").string();
    std::string error;
    // Creates the database with its current schema. The returned storage is a temporary, so it is
    // gone before the file is opened directly below.
    ASSERT_TRUE(server::open_sqlite_storage(path, error)) << error;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // user_version is the integer SQLite keeps in the file header for the application; the refusal
    // below shows that the storage reads it as its schema version.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(server::open_sqlite_storage(path, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// A submitted write waits for nothing: the caller goes on while the writer runs it, the writes
// queued meanwhile share the next commit, a failing one is rolled back alone and reported, and
// what a write reads inside its work includes its own changes.
TEST(SqliteStorage, SubmittedWritesAreAnsweredFromTheWriterOnceCommitted) {
    TempDir dir;
    std::string error;
    auto s = server::open_sqlite_storage((dir.path() / "db").string(), error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->takes_submitted_writes());

    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int answered = 0;
    std::vector<std::string> failures;
    // Called once for each submitted write, with null on success or the exception that ended it.
    // The lock covers the count and the list because the test thread waits on the same count.
    auto done = [&](std::exception_ptr e) {
        std::lock_guard lock(m);
        ++answered;
        if (e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                failures.push_back(x.what());
            }
        }
        cv.notify_all();
    };
    // The first write holds the writer until every submit below has returned: were a submit to
    // wait for its commit, this would never end.
    s->submit_write(
        [&] {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
        },
        done);
    constexpr int kWrites = 100;
    for (int i = 0; i < kWrites; ++i) {
        std::string id = "p" + std::to_string(i);
        // id and i are copied, since the work may run long after this loop step has ended. The
        // storage is captured by reference and outlives the writes because the test waits for
        // every answer.
        s->submit_write(
            [&s, id, i] {
                EXPECT_FALSE(s->login({id, "e", "f", "l", "u"}, 10));
                // Its own transaction's player, seen through the writer.
                ASSERT_TRUE(s->get_player(id));
                EXPECT_TRUE(s->apply_wallet_change(id, {"update_currency", {i, 0.5}, {}}, 11));
                // Thrown after the login and the wallet change, so there is something to roll
                // back.
                if (i == 7) throw server::StorageError("refused");
            },
            done);
    }
    {
        // The lock is taken to set release, and the wait gives it up again so that the first write
        // and the callbacks can take it. 101 answers are expected: the holding write and the 100
        // others, including the failed one.
        std::unique_lock lock(m);
        release = true;
        cv.notify_all();
        cv.wait(lock, [&] { return answered == kWrites + 1; });
    }
    EXPECT_EQ(failures, std::vector<std::string>{"refused"});
    EXPECT_FALSE(s->get_player("p7"));  // rolled back alone
    EXPECT_TRUE(s->ledger("p7").empty());
    // The first, the last and both neighbours of the failed write: its rollback must not take the
    // others of the same commit with it.
    for (int i : {0, 6, 8, kWrites - 1}) {
        auto p = s->get_player("p" + std::to_string(i));
        ASSERT_TRUE(p) << i;
        ASSERT_TRUE(p->balances);
        EXPECT_EQ(p->balances->coins, i);
        EXPECT_EQ(s->ledger("p" + std::to_string(i)).size(), 1u);
    }
}

// An empty text, a known scheme without a path and two unknown schemes must each give null and an
// error text, not a storage.
TEST(OpenStorage, RefusesUnknownUrls) {
    std::string error;
    for (const char* url : {"", "sqlite:", "mysql://x", "file:/tmp/x"}) {
        EXPECT_FALSE(server::open_storage(url, error)) << url;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace zestory::test
