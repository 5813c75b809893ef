// The player rows the SQLite engine keeps in memory: bounded, never older than an answered
// write, dropped by every write, and owned by one process per database file.
#include "server/storage/player_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "support.h"

namespace zestory::test {
namespace {

using server::PlayerCache;
using server::Storage;

std::shared_ptr<const server::Player> player(const std::string& id) {
    server::Player p;
    p.user_id = id;
    p.email = id + "@example.org, long enough to live on the heap";
    return std::make_shared<const server::Player>(std::move(p));
}

TEST(PlayerCache, StaysWithinItsBudgetDroppingTheOldestRows) {
    const std::size_t one = PlayerCache::entry_bytes("player-0000", *player("player-0000"));
    const std::size_t budget = PlayerCache::kShards * 3 * one;  // about three rows a shard
    PlayerCache cache(budget);
    auto id = [](int i) { return "player-" + std::to_string(1000 + i); };
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t generation = 0;
        EXPECT_FALSE(cache.find(id(i), generation));
        cache.store(id(i), player(id(i)), generation);
        ASSERT_LE(cache.bytes(), budget) << i;
    }
    EXPECT_LT(cache.size(), 64u * 4);
    EXPECT_GT(cache.size(), 64u);
    std::uint64_t generation = 0;
    EXPECT_TRUE(cache.find(id(1999), generation));  // the newest stays
    EXPECT_FALSE(cache.find(id(0), generation));    // the oldest went long ago
    // A row larger than a shard's share is never kept.
    server::Player big;
    big.user_id = "big";
    big.photo_url.assign(budget, 'x');
    cache.find("big", generation);
    cache.store("big", std::make_shared<const server::Player>(big), generation);
    EXPECT_FALSE(cache.find("big", generation));
}

TEST(PlayerCache, ARowReadBeforeAForgetIsNotStoredAfterIt) {
    PlayerCache cache;
    std::uint64_t generation = 0;
    ASSERT_FALSE(cache.find("u", generation));
    // ... the reader reads the old row; meanwhile a commit changes it and drops it:
    cache.forget("u");
    cache.store("u", player("u"), generation);
    EXPECT_FALSE(cache.find("u", generation));
    // A read that starts after the forget is kept; clear() drops it like a forget.
    cache.store("u", player("u"), generation);
    EXPECT_TRUE(cache.find("u", generation));
    std::uint64_t before_clear = generation;
    cache.clear();
    EXPECT_FALSE(cache.find("u", generation));
    cache.store("u", player("u"), before_clear);
    EXPECT_FALSE(cache.find("u", generation));
}

// The rows as they are in the file, read by a connection of its own.
class RawDb {
  public:
    explicit RawDb(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "");
        sqlite3_free(err);
    }

  private:
    sqlite3* db_ = nullptr;
};

std::unique_ptr<Storage> open_sqlite(const std::string& path, server::StorageAccess access) {
    std::string error;
    auto s = server::open_sqlite_storage(path, error, access);
    EXPECT_TRUE(s) << error;
    return s;
}

// Every write the storage offers, on a player whose row is in memory, leaves in memory exactly
// the row in the file. The row is first changed behind the storage's back, so that a read still
// answered from memory is told apart from one that went back to the file.
TEST(SqliteStorage, EveryWriteDropsThePlayerRowKeptInMemory) {
    TempDir dir;
    const std::string path = (dir.path() / "db").string();
    auto s = open_sqlite(path, server::StorageAccess::owner);
    auto file = open_sqlite(path, server::StorageAccess::beside_server);  // reads, never keeps
    RawDb raw(path);
    auto pay = [](const server::WalletView& v) {
        return server::RedeemDecision{"", {v.balances->coins, 0}};
    };
    auto submit_and_wait = [&](std::function<void()> work) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        s->submit_write(std::move(work), [&](std::exception_ptr) {
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    };
    struct Case {
        const char* what;
        std::function<void(Storage&, const std::string&)> write;
    };
    const Case cases[] = {
        {"login",
         [](Storage& st, const std::string& id) {
             st.login({id, "", "", "", "q"}, 9);
         }},
        {"update_profile",
         [](Storage& st, const std::string& id) {
             st.update_profile(id, {"n@x", "N", "M", "1"});
         }},
        {"set_tutorial_played",
         [](Storage& st, const std::string& id) { st.set_tutorial_played(id); }},
        {"apply_wallet_change",
         [](Storage& st, const std::string& id) {
             st.apply_wallet_change(id, {"update_currency", {77, 1.25}, {}}, 9);
         }},
        {"apply_wallet_change with tickets",
         [](Storage& st, const std::string& id) {
             st.apply_wallet_change(id, {"update_user_data_scratch", {78, 2.5}, 4}, 9);
         }},
        {"increment_counter scratch",
         [](Storage& st, const std::string& id) {
             st.increment_counter(id, server::Counter::scratch);
         }},
        {"increment_counter lottery",
         [](Storage& st, const std::string& id) {
             st.increment_counter(id, server::Counter::lottery);
         }},
        {"add_special_ticket",
         [](Storage& st, const std::string& id) { st.add_special_ticket(id, "Ticket_6", 16); }},
        {"set_two_day_time",
         [](Storage& st, const std::string& id) { st.set_two_day_time(id, "later"); }},
        {"restart_tickets_period",
         [](Storage& st, const std::string& id) { st.restart_tickets_period(id, 12345); }},
        {"set_lines",
         [](Storage& st, const std::string& id) {
             st.set_lines(id, {{"1,2,3,4,5,6", "0,0,0,0,0,0", "0,0,0,0,0,0"}, 5});
         }},
        {"delete_lines", [](Storage& st, const std::string& id) { st.delete_lines(id); }},
        {"redeem",
         [&](Storage& st, const std::string& id) {
             std::string refusal;
             st.redeem(id, "add_user_to_winners", pay, {id, "A", "B", "", "0", "3", "", 0},
                       {0, "", 0, "cash", "", 3, "dollars", "", 0, {}}, 9, 40, refusal);
         }},
        {"a submitted write",
         [&](Storage& st, const std::string& id) {
             submit_and_wait([&st, id] {
                 st.apply_wallet_change(id, {"update_currency", {5, 0}, {}}, 9);
             });
         }},
        {"a submitted write that fails after its change",
         [&](Storage& st, const std::string& id) {
             submit_and_wait([&st, id] {
                 st.apply_wallet_change(id, {"update_currency", {6, 0}, {}}, 9);
                 throw server::StorageError("refused");
             });
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "u" + std::to_string(n++);
        ASSERT_FALSE(s->login({id, "e@x", "F", "L", "p"}, 1));
        s->set_lines(id, {{"1,2,3,4,5,7", "0,0,0,0,0,0", "0,0,0,0,0,0"}, 4});
        s->apply_wallet_change(id, {"update_user_data_scratch", {10, 3}, 2}, 2);
        ASSERT_TRUE(s->find_player(id)) << c.what;  // now in memory
        raw.exec("UPDATE players SET scratch_count = 999 WHERE user_id = '" + id + "'");
        ASSERT_EQ(s->find_player(id)->scratch_count, 0) << c.what << ": not kept in memory";
        c.write(*s, id);
        auto kept = s->get_player(id);
        auto stored = file->get_player(id);
        ASSERT_TRUE(kept && stored) << c.what;
        EXPECT_EQ(kept->scratch_count, stored->scratch_count) << c.what;
        EXPECT_GE(kept->scratch_count, 999) << c.what;
        EXPECT_EQ(kept->email, stored->email) << c.what;
        EXPECT_EQ(kept->balances, stored->balances) << c.what;
        EXPECT_EQ(kept->tickets, stored->tickets) << c.what;
        EXPECT_EQ(kept->lines, stored->lines) << c.what;
        EXPECT_EQ(kept->special_tickets, stored->special_tickets) << c.what;
        EXPECT_EQ(kept->tutorial_played, stored->tutorial_played) << c.what;
        EXPECT_EQ(kept->two_day_time, stored->two_day_time) << c.what;
        EXPECT_EQ(kept->tickets_period_start, stored->tickets_period_start) << c.what;
        EXPECT_EQ(kept->last_login_at, stored->last_login_at) << c.what;
        EXPECT_EQ(kept->photo_url, stored->photo_url) << c.what;
    }
    // A player unknown at the first read is found once created.
    EXPECT_FALSE(s->find_player("late"));
    s->login({"late", "", "", "", ""}, 3);
    EXPECT_TRUE(s->find_player("late"));
}

// Readers on many threads beside writers: once a write has returned, no read of that player
// shows an older balance, whichever thread reads and whether the row came from memory or from
// the file.
TEST(SqliteStorage, NoReadAfterAnAnsweredWriteSeesAnOlderRow) {
    TempDir dir;
    auto s = open_sqlite((dir.path() / "db").string(), server::StorageAccess::owner);
    constexpr int kPlayers = 3;
    constexpr int kWrites = 150;
    auto id = [](int p) { return "p" + std::to_string(p); };
    std::array<std::atomic<int>, kPlayers> answered{};
    for (int p = 0; p < kPlayers; ++p) {
        s->login({id(p), "", "", "", ""}, 1);
        s->apply_wallet_change(id(p), {"update_currency", {0, 0}, {}}, 1);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> stale{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r) {
        readers.emplace_back([&, r] {
            std::minstd_rand rng(static_cast<unsigned>(r + 1));
            while (!stop.load()) {
                int p = static_cast<int>(rng() % kPlayers);
                int before = answered[static_cast<std::size_t>(p)].load();
                auto row = s->find_player(id(p));
                if (!row || !row->balances || row->balances->coins < before) ++stale;
                ++reads;
            }
        });
    }
    std::vector<std::thread> writers;
    for (int p = 0; p < kPlayers; ++p) {
        writers.emplace_back([&, p] {
            for (int v = 1; v <= kWrites; ++v) {
                s->apply_wallet_change(id(p), {"update_currency", {v, 0}, {}}, 2);
                answered[static_cast<std::size_t>(p)].store(v);
            }
        });
    }
    for (auto& w : writers) w.join();
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(stale.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_GT(reads.load(), kPlayers * kWrites);
}

// One server per file: a second one is refused while the first runs, with an error naming the
// lock, and may start once the first is gone. The operators' commands open it beside the server
// and change anything but player rows.
TEST(SqliteStorage, OneOwnerPerFileAndTheOperatorsBesideIt) {
    TempDir dir;
    const std::string path = (dir.path() / "db").string();
    std::string error;
    {
        auto owner = open_sqlite(path, server::StorageAccess::owner);
        owner->login({"u", "e@x", "F", "L", ""}, 1);
        owner->apply_wallet_change("u", {"update_currency", {20, 12.5}, {}}, 2);
        std::string refusal;
        auto pay = [](const server::WalletView& v) {
            return server::RedeemDecision{"", {v.balances->coins, 0}};
        };
        ASSERT_EQ(
            owner->redeem("u", "add_user_to_winners", pay, {"u", "F", "L", "", "0", "12.5", "", 0},
                          {0, "", 0, "cash", "", 12.5, "dollars", "", 0, {}}, 3, 40, refusal),
            server::RedeemResult::accepted);
        owner->apply_wallet_change("u", {"update_currency", {20, 0}, {}}, 4);

        EXPECT_FALSE(server::open_storage("sqlite:" + path, error));
        EXPECT_NE(error.find("in use by another server"), std::string::npos) << error;
        EXPECT_NE(error.find(path + ".lock"), std::string::npos) << error;
        // Other names of the same file are the same file.
        std::filesystem::create_symlink(path, dir.path() / "link");
        std::filesystem::create_directory(dir.path() / "sub");
        for (const std::string& other :
             {(dir.path() / "link").string(), (dir.path() / "sub" / ".." / "db").string(),
              std::filesystem::relative(path).string(), "file:" + path}) {
            error.clear();
            EXPECT_FALSE(server::open_storage("sqlite:" + other, error)) << other;
            EXPECT_NE(error.find("in use by another server (it holds " + path + ".lock)"),
                      std::string::npos)
                << other << ": " << error;
        }

        auto beside = open_sqlite(path, server::StorageAccess::beside_server);
        ASSERT_EQ(beside->redemptions(true).size(), 1u);
        EXPECT_TRUE(beside->mark_redemption_paid(beside->redemptions(true)[0].id, 5));
        EXPECT_EQ(beside->archive_ledger(1000, [](const auto&) {}), 2);
        EXPECT_THROW(beside->login({"v", "", "", "", ""}, 6), server::StorageError);
        EXPECT_THROW(beside->apply_wallet_change("u", {"update_currency", {1, 0}, {}}, 6),
                     server::StorageError);
        EXPECT_EQ(owner->get_player("u")->balances, (server::Balances{20, 0}));
        EXPECT_TRUE(owner->redemptions(true).empty());
    }
    EXPECT_TRUE(server::open_storage("sqlite:" + path, error)) << error;
    EXPECT_TRUE(server::open_storage("sqlite:file:" + path, error)) << error;
}

}  // namespace
}  // namespace zestory::test
