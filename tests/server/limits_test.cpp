// What one client may take: request, write and creation buckets (429, nothing changed),
// connection caps, the reply budget, and transfers held to a minimum rate rather than one time.
#include "server/limits.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "server/sanitizers.h"
#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;
using namespace std::chrono_literals;

TEST(TokenBuckets, RefillAtTheirRateUpToTheBurst) {
    server::TokenBuckets b(2, 3);  // two a second, three at most
    auto t = server::TokenBuckets::Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(b.take("a", t)) << i;
    EXPECT_FALSE(b.take("a", t));
    EXPECT_TRUE(b.take("b", t));  // every key has its own
    EXPECT_FALSE(b.take("a", t + 400ms));
    EXPECT_TRUE(b.take("a", t + 500ms));
    EXPECT_FALSE(b.take("a", t + 500ms));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(b.take("a", t + 100s)) << i;  // never past the burst
    EXPECT_FALSE(b.take("a", t + 100s));
}

TEST(TokenBuckets, ACostKnownAfterwardsMayLeaveDebt) {
    server::TokenBuckets b(100, 1000);  // a hundred a second, a thousand at most
    auto t = server::TokenBuckets::Clock::now();
    EXPECT_TRUE(b.in_credit("a", t));  // no bucket yet: a full one
    b.charge("a", 900, t);
    EXPECT_TRUE(b.in_credit("a", t));
    b.charge("a", 600, t);  // 500 in debt
    EXPECT_FALSE(b.in_credit("a", t));
    EXPECT_TRUE(b.in_credit("b", t));  // every key has its own
    EXPECT_FALSE(b.in_credit("a", t + 5s));
    EXPECT_TRUE(b.in_credit("a", t + 5100ms));
    b.charge("a", 0, t + 100s);  // refilled, never past the burst
    b.charge("a", 1000, t + 100s);
    EXPECT_FALSE(b.in_credit("a", t + 100s));
}

// A bucket holds a fixed size whatever its key's length (the table keeps a hash of the key, never
// the text), and the table at most about `max_keys` of them.
TEST(TokenBuckets, ATableOfManyKeysStaysBounded) {
    server::TokenBuckets b(1, 1, 64);
    auto t = server::TokenBuckets::Clock::now();
    std::string key(16 * 1024, 'k');
    for (int i = 0; i < 10000; ++i) {
        key.replace(0, 8, std::to_string(10'000'000 + i));
        EXPECT_TRUE(b.take(key, t));
    }
    EXPECT_LE(b.size(), 64u + 16u);
}

// A bucket that has refilled is dropped within a refill time, while one still short of tokens
// stays and keeps holding its key back.
TEST(TokenBuckets, RefilledBucketsExpire) {
    server::TokenBuckets b(1, 2);  // full again two seconds after its last take
    auto t = server::TokenBuckets::Clock::now();
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(b.take("old" + std::to_string(i), t));
    EXPECT_TRUE(b.take("old0", t));
    EXPECT_FALSE(b.take("old0", t));
    EXPECT_EQ(b.size(), 1000u);
    EXPECT_FALSE(b.take("old0", t + 500ms));  // not refilled: kept
    EXPECT_EQ(b.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(b.take("new" + std::to_string(i), t + 3s));
    EXPECT_EQ(b.size(), 1000u);  // every old one had refilled
}

std::string body(Action a, const std::string& id) {
    return action_body(a, {{"user_id", id}, {"currency1", "5"}, {"currency2", "1"}});
}

TEST(Limits, BucketsRefuseWith429AndChangeNothing) {
    TempDir dir;
    auto s = test_settings();
    s.limits.player_writes_per_second = 0.001;
    s.limits.player_write_burst = 3;
    s.limits.creations_per_second = 0.001;
    s.limits.creation_burst = 2;
    TestServer server(fresh_database_url("sqlite", dir), s);
    EXPECT_EQ(server.post(action_body(Action::set_login_data, {{"user_id", "a"}})).status, 200);
    EXPECT_EQ(server.post(action_body(Action::set_login_data, {{"user_id", "b"}})).status, 200);
    // A third new player from this address waits; known ones still sign in.
    Response r = server.post(action_body(Action::set_login_data, {{"user_id", "c"}}));
    EXPECT_EQ(r.status, 429);
    EXPECT_FALSE(server.storage().get_player("c"));
    EXPECT_EQ(server.post(action_body(Action::set_login_data, {{"user_id", "a"}})).body,
              "Existing User Login Success");
    // "a" spent one write on its second sign-in: one more, then 429 with nothing stored.
    EXPECT_EQ(server.post(body(Action::update_currency, "a")).body, "Success");
    EXPECT_EQ(server.post(body(Action::update_currency, "a")).status, 429);
    EXPECT_EQ(server.storage().ledger("a").size(), 1u);
    // Reads and other players are not held back.
    EXPECT_EQ(server.post(action_body(Action::get_currency, {{"user_id", "a"}})).body, "5,1");
    EXPECT_EQ(server.post(body(Action::update_currency, "b")).body, "Success");

    auto few = test_settings();
    few.limits.requests_per_second = 0.001;
    few.limits.request_burst = 3;
    TempDir dir2;
    TestServer flooded(fresh_database_url("sqlite", dir2), few);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(flooded.post(action_body(Action::get_game_version, {})).status, 200) << i;
    }
    EXPECT_EQ(flooded.post(action_body(Action::set_login_data, {{"user_id", "z"}})).status, 429);
    EXPECT_FALSE(flooded.storage().get_player("z"));
}

// The write limiter holds back exactly the actions the server queues behind the storage's writer:
// once a player has spent its writes, each write is refused with 429 and each read still answered.
TEST(Limits, OnlyWritesSpendThePlayersWrites) {
    struct Case {
        Action action;
        bool write;
    };
    const Case cases[] = {
        {Action::set_login_data, true},
        {Action::get_all_user_data, false},
        {Action::edit_profile_data, true},
        {Action::get_user_login_time, false},
        {Action::update_tutorial_trigger, true},
        {Action::get_game_version, false},
        {Action::set_user_numbers, true},
        {Action::get_user_numbers, false},
        {Action::get_count_down, false},
        {Action::draw_lottery, true},
        {Action::delete_user_numbers, true},
        {Action::get_jackpot_value, false},
        {Action::update_lottery_count, true},
        {Action::get_currency, false},
        {Action::update_currency, true},
        {Action::get_user_data_scratch, false},
        {Action::update_user_data_scratch, true},
        {Action::update_scratch_count, true},
        {Action::set_special_tickets, true},
        {Action::get_special_tickets, false},
        {Action::set_two_day_tciket_time, true},
        {Action::get_two_day_tciket_time, false},
        {Action::add_user_to_winners, true},
        {Action::add_user_to_prize_winners, true},
        {Action::get_all_winners, false},
        {Action::get_tickets_time, false},
        {Action::update_tickets_time_stamp, true},
        {Action::get_draw_commitment, false},
        {Action::get_draw_proof, false},
        {Action::get_draw_anchors, false},
        {Action::get_session_challenge, true},
        {Action::open_session, true},
        {Action::close_session, true},
        {Action::redeem_cash, true},
        {Action::redeem_gift_card, true},
        {Action::play_scratch_ticket, true},
        {Action::get_daily_reward, false},
        {Action::claim_daily_reward, true},
    };
    std::set<Action> seen;
    for (const Case& c : cases) seen.insert(c.action);
    EXPECT_EQ(seen.size(), protocol::all_actions().size());  // every action has its case

    TempDir dir;
    auto s = test_settings();
    s.limits.player_writes_per_second = 0.001;
    s.limits.player_write_burst = 1;
    TestServer server(fresh_database_url("sqlite", dir), s);
    EXPECT_EQ(server.post(action_body(Action::set_login_data, {{"user_id", "a"}})).status, 200);
    for (const Case& c : cases) {
        EXPECT_EQ(protocol::action_info(c.action).access == protocol::Access::write, c.write)
            << protocol::action_info(c.action).name;
        // Actions that send no "user_id" still carry one here: the limiter would see it.
        std::string b = action_body(c.action, {{"user_id", "a"}});
        if (!protocol::sends_user_id(protocol::action_info(c.action))) b += "&user_id=a";
        EXPECT_EQ(server.post(b).status == 429, c.write) << protocol::action_info(c.action).name;
    }
}

// An id the server refuses (empty, or past 128 bytes) is answered before the write limiter sees
// it: it spends no player's writes and no bucket keeps it, however many distinct ones come.
TEST(Limits, RefusedUserIdsAreNoLimitersKey) {
    TempDir dir;
    auto s = test_settings();
    s.limits.player_writes_per_second = 0.001;
    s.limits.player_write_burst = 3;
    TestServer server(fresh_database_url("sqlite", dir), s);
    for (const std::string& id : {std::string(), std::string(129, 'x')}) {
        for (int i = 0; i < 6; ++i) {
            Response r = server.post(body(Action::update_currency, id));
            EXPECT_EQ(r.status, 200) << id.size() << " " << i;
            EXPECT_EQ(r.body, "Error! invalid user id") << id.size() << " " << i;
        }
    }
    std::string id(64 * 1024, 'x');
    for (int i = 0; i < 100; ++i) {
        id.replace(0, 8, std::to_string(10'000'000 + i));
        EXPECT_EQ(server.post(body(Action::update_currency, id)).body, "Error! invalid user id");
    }
    EXPECT_EQ(server.limits().buckets(), 2u);  // this address's request and reply-byte buckets
    EXPECT_FALSE(server.storage().get_player(std::string(129, 'x')));
}

// A connection left idle after a big request keeps none of its form (a usual request's room
// only): a peer holding many idle connections holds no more than their count of small buffers.
TEST(Limits, AnIdleConnectionKeepsNoBigForm) {
#if defined(ZESTORY_ASAN) || defined(ZESTORY_TSAN)
    GTEST_SKIP() << "the sanitizers' allocators keep their own account";
#else
    TempDir dir;
    auto s = test_settings();
    s.http.keep_alive_seconds = 60;
    TestServer server(fresh_database_url("sqlite", dir), s);
    const std::string big = action_body(Action::get_currency, {{"user_id", "u1"}}) +
                            "&pad=" + std::string(900 * 1024, 'y');
    auto heap = [] {
        struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    std::vector<std::unique_ptr<HttpClient> > idle;
    EXPECT_EQ(server.post(big).body, "Error! unknown player");
    const std::size_t before = heap();
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<HttpClient>(server.port()));
        EXPECT_EQ(idle.back()->post(big).body, "Error! unknown player");
    }
    const std::size_t after = heap();
    // Kept whole, the forms alone would be 36 MiB.
    EXPECT_LT(after - std::min(after, before), std::size_t{8} << 20);
#endif
}

// Opens a connection and waits until the server either keeps it (true) or closes it (false).
bool kept_open(std::uint16_t port) {
    int fd = connect_loopback(port);
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    bool closed = ::poll(&p, 1, 300) > 0;  // readable means end of stream here
    if (closed) {
        ::close(fd);
        return false;
    }
    static std::vector<int> held;
    held.push_back(fd);  // kept until the process ends
    return true;
}

TEST(Limits, ConnectionsPerAddressAreCapped) {
    TempDir dir;
    auto s = test_settings();
    s.limits.max_connections_per_address = 3;
    s.http.keep_alive_seconds = 30;
    TestServer server(fresh_database_url("sqlite", dir), s);
    HttpClient client(server.port());  // one of the three
    EXPECT_EQ(client.post(action_body(Action::get_game_version, {})).status, 200);
    EXPECT_TRUE(kept_open(server.port()));
    EXPECT_TRUE(kept_open(server.port()));
    EXPECT_FALSE(kept_open(server.port()));
    // The connections in use still work.
    EXPECT_EQ(client.post(action_body(Action::get_game_version, {})).status, 200);
}

// When something else has taken every descriptor, a newcomer is still refused at once (503)
// rather than left waiting in the listen queue, and the server serves again once they are back.
TEST(Limits, OutOfDescriptorsANewcomerIsRefusedAtOnce) {
    TempDir dir;
    TestServer server(fresh_database_url("sqlite", dir), test_settings());
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    std::vector<int> taken;
    int probe = ::dup(0);
    rlimit low = before;
    low.rlim_cur = static_cast<rlim_t>(probe) + 64;
    ::close(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
    ::close(taken.back());  // room for the client's socket only
    taken.pop_back();
    int client = connect_loopback(server.port());
    ASSERT_GE(client, 0);
    std::string ask = action_body(Action::get_game_version, {});
    std::string req =
        "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(ask.size()) + "\r\n\r\n" +
        ask;
    ::send(client, req.data(), req.size(), MSG_NOSIGNAL);
    std::string got = read_reply(client, 3000);
    ::close(client);
    for (int fd : taken) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(status_of(got), 503) << got;
    EXPECT_NE(got.find("\r\n\r\nbusy"), std::string::npos) << got;
    EXPECT_EQ(server.post(action_body(Action::get_game_version, {})).status, 200);
}

// A raw connection that sends `bytes` in pieces of `piece` every `every`, and returns the status
// of the reply (0 when the server closed without one).
int send_slowly(std::uint16_t port, const std::string& bytes, std::size_t piece,
                std::chrono::milliseconds every) {
    int fd = connect_loopback(port);
    if (fd < 0) return -1;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        std::size_t n = std::min(piece, bytes.size() - at);
        if (::send(fd, bytes.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
        std::this_thread::sleep_for(every);
    }
    std::string got = read_reply(fd, 5000, true);
    ::close(fd);
    return status_of(got);
}

TEST(Limits, ASlowUploadIsReadWhileItKeepsTheMinimumRate) {
    TempDir dir;
    auto s = test_settings();
    s.http.read_timeout_seconds = 1;
    s.http.min_transfer_bytes_per_second = 32 * 1024;
    s.cash_redeem_min_account_days = 0;
    TestServer server(fresh_database_url("sqlite", dir), s);
    server.call(Action::set_login_data, {{"user_id", "u1"}, {"last_name", "Lee"}});
    server.call(Action::update_currency,
                {{"user_id", "u1"}, {"currency1", "0"}, {"currency2", "10"}});
    std::string photo = "1";
    while (photo.size() < 60 * 1024) photo += "@*@255";
    std::string form = action_body(Action::add_user_to_winners, {{"user_id", "u1"},
                                                                 {"first_name", "Ann"},
                                                                 {"last_name", "Lee"},
                                                                 {"profile_url", photo},
                                                                 {"cash_amount", "10"}});
    std::string req =
        "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(form.size()) +
        "\r\nConnection: close\r\n\r\n" + form;
    // About 40 KiB/s for a second and a half: longer than the read time (the whole request had
    // to arrive within it before), above the minimum rate.
    EXPECT_EQ(send_slowly(server.port(), req, 8192, 200ms), 200);
    EXPECT_EQ(server.storage().list_winners(10).size(), 1u);

    // A trickle below the minimum rate is dropped, with nothing stored.
    std::string slow = action_body(Action::update_currency,
                                   {{"user_id", "u1"}, {"currency1", "7"}, {"currency2", "0"}});
    slow = "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n" + slow +
           std::string(100000 - slow.size(), 'x');
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(send_slowly(server.port(), slow, 200, 100ms), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(server.call(Action::get_currency, {{"user_id", "u1"}}), "0,0");
}

// POSTs `form` from the loopback address `from` (127.0.0.1 is HttpClient's) on a new
// connection; the reply's status, 0 when there is none.
int post_from(const char* from, std::uint16_t port, const std::string& form) {
    int fd = connect_loopback(port, from);
    if (fd < 0) return -1;
    std::string req = "POST / HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(form.size()) + "\r\n\r\n" + form;
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string got = read_reply(fd, 5000);
    ::close(fd);
    return status_of(got);
}

// A small request may ask for a big reply (the winners board): the bytes sent to an address
// are counted, and once they pass its budget its requests wait for the refill (429, nothing
// read) while other addresses are served.
TEST(Limits, ReplyBytesPerAddressAreBounded) {
    TempDir dir;
    auto s = test_settings();
    s.cash_redeem_min_account_days = 0;
    s.limits.reply_bytes_per_second = 1000;
    s.limits.reply_byte_burst = 100000;
    TestServer server(fresh_database_url("sqlite", dir), s);
    server.call(Action::set_login_data, {{"user_id", "u1"}});
    server.call(Action::update_currency,
                {{"user_id", "u1"}, {"currency1", "0"}, {"currency2", "10"}});
    std::string photo = "255";
    while (photo.size() + 6 <= s.max_winner_image_bytes) photo += "@*@255";
    ASSERT_EQ(server.call(Action::add_user_to_winners, {{"user_id", "u1"},
                                                        {"first_name", "A"},
                                                        {"last_name", "B"},
                                                        {"profile_url", photo},
                                                        {"cash_amount", "10"}}),
              "Success");
    const std::string board = action_body(Action::get_all_winners, {});
    // 100 kB of budget: two boards of 48 kB, and a third that it still covers in part.
    for (int i = 0; i < 3; ++i) {
        Response r = server.post(board);
        EXPECT_EQ(r.status, 200) << i;
        EXPECT_GT(r.body.size(), photo.size()) << i;
    }
    Response r = server.post(board);
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.body, "too many reply bytes");
    // Small requests wait too: the debt is the address's, whatever it asks.
    EXPECT_EQ(server.post(action_body(Action::get_game_version, {})).status, 429);
    EXPECT_EQ(post_from("127.0.0.2", server.port(), board), 200);
}

TEST(Limits, RepliesNobodyReadsAreDroppedAndTheirBytesBounded) {
    TempDir dir;
    auto s = test_settings();
    // The read time is also the grace before a stalled reply is dropped: long enough that a
    // slow (sanitizer, loaded) build still asks its second board while the first holds the budget.
    s.http.read_timeout_seconds = 4;
    s.http.max_body_bytes = 8u << 20;
    s.http.min_transfer_bytes_per_second = 2u << 20;
    s.max_winner_image_bytes = 3u << 20;
    s.max_winners_reply_bytes = 16u << 20;
    s.winners_limit = 4;
    s.cash_redeem_min_account_days = 0;
    s.limits.max_reply_bytes_in_flight = 8u << 20;
    TestServer server(fresh_database_url("sqlite", dir), s);
    server.call(Action::set_login_data, {{"user_id", "u1"}});
    std::string photo = "1";
    while (photo.size() < (5u << 19)) photo += "@*@255";  // 2.5 MiB
    for (int i = 0; i < 4; ++i) {
        server.call(Action::update_currency,
                    {{"user_id", "u1"}, {"currency1", "0"}, {"currency2", "10"}});
        ASSERT_EQ(server.call(Action::add_user_to_winners, {{"user_id", "u1"},
                                                            {"first_name", "A"},
                                                            {"last_name", "B"},
                                                            {"profile_url", photo},
                                                            {"cash_amount", "10"}}),
                  "Success");
    }
    // A client that asks for the 10 MiB board and never reads it.
    int fd = connect_loopback(server.port(), nullptr, 4096);
    ASSERT_GE(fd, 0);
    std::string ask = action_body(Action::get_all_winners, {});
    std::string req =
        "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(ask.size()) + "\r\n\r\n" +
        ask;
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    // Once its reply holds the budget, the next board is refused rather than queued.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Held by the board, not by the short reply before it, whose bytes may still be counted
    // for a moment after the client has read it.
    auto wait_for_budget = [&](bool held) {
        auto board_held = [&] { return server.limits().reply_bytes_in_flight() > (1u << 20); };
        while (board_held() != held && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return board_held() == held;
    };
    ASSERT_TRUE(wait_for_budget(true));
    HttpClient other(server.port());
    EXPECT_EQ(other.post(ask).status, 503);
    // It is dropped once it falls below the minimum rate, and the budget comes back.
    ASSERT_TRUE(wait_for_budget(false));
    HttpClient third(server.port());
    Response r = third.post(ask);
    EXPECT_EQ(r.status, 200);
    EXPECT_GT(r.body.size(), 10u << 20);
    ::close(fd);
}

}  // namespace
}  // namespace zestory::test
