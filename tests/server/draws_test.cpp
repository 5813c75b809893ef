// Draws whose seeds come from a chain fixed ahead by a key kept outside the database: what an
// operator writing to the database, a reader of it, or a clock stepped back can and cannot do.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "server/draw_chain.h"
#include "server/lottery.h"
#include "server/sanitizers.h"
#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;
using Values = std::vector<std::pair<std::string, std::string>>;

constexpr std::int64_t kOpen = kT0 / 60 + 1;  // the draw open at kT0 on a 60-second schedule
const std::string kZeros = "0,0,0,0,0,0";

server::Settings minute_draws() {
    server::Settings s = test_settings();
    s.draw_interval_seconds = 60;
    s.draw_offset_seconds = 0;
    return s;
}

server::DrawKey test_key(std::int64_t origin, std::int64_t length = 8) {
    std::array<unsigned char, 32> secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<unsigned char>(7 * i);
    return server::DrawKey(secret, origin, length);
}

// The verifier's rule, written here from its description: SHA-256 of the 32 bytes, `times` times.
std::string forward(const std::string& seed_hex, std::int64_t times) {
    std::array<unsigned char, 32> b{};
    for (std::size_t i = 0; i < 32; ++i) b[i] = std::stoi(seed_hex.substr(2 * i, 2), nullptr, 16);
    for (std::int64_t i = 0; i < times; ++i) SHA256(b.data(), b.size(), b.data());
    std::string out;
    char two[3];
    for (unsigned char c : b) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

std::string numbers_text(const std::string& seed) {
    std::string out;
    for (int n : server::numbers_from_seed(seed)) {
        out += (out.empty() ? "" : ",") + std::to_string(n);
    }
    return out;
}

// A statement run on the database behind the server's back, as its operator could.
void exec_sql(const std::string& url, const std::string& sql) {
    if (url.rfind("sqlite:", 0) == 0) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(url.substr(7).c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        return;
    }
    PGconn* conn = PQconnectdb(url.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* r = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
}

Values user(const std::string& id = "u1") {
    return {{"user_id", id}};
}
Values login(const std::string& id = "u1") {
    return {{"user_id", id},
            {"email", "ann@example.org"},
            {"first_name", "Ann"},
            {"last_name", "Lee"},
            {"photo_url", ""}};
}
Values lines(const std::string& line, const std::string& id = "u1") {
    return {{"user_id", id}, {"numbers1", line}, {"numbers2", kZeros}, {"numbers3", kZeros}};
}

class Draws : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
        url_ = fresh_database_url(GetParam(), dir_);
    }
    TempDir dir_;
    std::string url_;
};

// The operator writes a seed of zero bytes (and numbers) for the next draw before it opens: the
// chain decides its commitment and numbers all the same, and the proof hashes to the anchor.
TEST_P(Draws, AChosenSeedInTheDatabaseDecidesNothing) {
    const server::DrawKey key = test_key(kOpen);
    TestServer server(url_, minute_draws(), &key);
    const std::string zero_seed(64, '0');
    server.storage().get_or_create_seed({kOpen + 1, zero_seed, kT0});
    server.clock().advance(60);  // draw kOpen + 1 opens
    auto c = split(server.call(Action::get_draw_commitment, {}), ";");
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0], std::to_string(kOpen + 1));
    EXPECT_NE(c[2], server::commitment_of(zero_seed));
    EXPECT_EQ(c[2], server::commitment_of(key.seed(kOpen + 1)));
    // The chain: this draw's commitment is the seed of the draw before, revealed by now.
    EXPECT_EQ(c[2], key.seed(kOpen));

    server.call(Action::set_login_data, login());
    EXPECT_EQ(server.call(Action::set_user_numbers, lines(numbers_text(zero_seed))), "Success");
    server.clock().advance(60);
    const std::string numbers = server.call(Action::draw_lottery, user());
    EXPECT_EQ(numbers, numbers_text(key.seed(kOpen + 1)));
    EXPECT_NE(numbers, numbers_text(zero_seed));
    auto p =
        split(server.call(Action::get_draw_proof, {{"draw_id", std::to_string(kOpen + 1)}}), ";");
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[5], numbers);
    auto anchors = split(server.call(Action::get_draw_anchors, {}), "\n");
    ASSERT_EQ(anchors.size(), 1u);
    auto a = split(anchors[0], ";");
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0], "0");
    EXPECT_EQ(a[1], std::to_string(kOpen));
    EXPECT_EQ(a[2], "8");
    EXPECT_EQ(forward(p[4], 2), a[3]);
    EXPECT_EQ(a[3], key.anchor(0));
}

// What a reader of the database (or of a backup) finds: the seeds of draws whose time has
// passed, never the seed of the open draw or of one to come.
TEST_P(Draws, TheDatabaseHoldsNoSeedOfADrawToCome) {
    const server::DrawKey key = test_key(kOpen);
    TestServer server(url_, minute_draws(), &key);
    server.call(Action::set_login_data, login());
    for (int draw = 0; draw < 3; ++draw) {
        EXPECT_EQ(server.call(Action::set_user_numbers, lines("1,2,3,4,5,6")), "Success");
        server.call(Action::get_count_down, user());
        server.call(Action::get_draw_commitment, {});
        const std::int64_t open = kOpen + draw;
        std::string error;
        auto reader = server::open_storage(url_, error, 0, server::StorageAccess::beside_server);
        ASSERT_TRUE(reader) << error;
        for (const auto& [drawn, seed] : reader->recent_draws(100)) {
            if (seed) {
                EXPECT_LT(seed->draw_id, open);
                EXPECT_EQ(seed->seed, key.seed(seed->draw_id));
            }
            if (drawn) {
                EXPECT_LT(drawn->draw_id, open);
            }
        }
        for (std::int64_t d = open; d < open + 10; ++d) EXPECT_FALSE(reader->get_seed(d)) << d;
        server.clock().advance(60);
        server.call(Action::draw_lottery, user());
        server.call(Action::delete_user_numbers, user());
    }
}

// Deleting the chain's rows and restarting publishes the same anchor and the same commitment;
// another key file beside the published anchors is refused.
TEST_P(Draws, ARestartCannotRerollACommitment) {
    const std::string path = (dir_.path() / "draw.key").string();
    std::string error;
    auto key = server::DrawKey::load_or_create(path, kOpen, 8, error);
    ASSERT_TRUE(key) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string before;
    {
        TestServer server(url_, minute_draws(), &*key);
        before = server.call(Action::get_draw_commitment, {});
    }
    exec_sql(url_, "DELETE FROM draw_anchors; DELETE FROM draw_seeds; DELETE FROM draws");
    {
        auto again = server::DrawKey::load_or_create(path, kOpen + 5, 3, error);
        ASSERT_TRUE(again) << error;
        TestServer server(url_, minute_draws(), &*again);
        EXPECT_EQ(server.call(Action::get_draw_commitment, {}), before);
    }
    const server::DrawKey other = test_key(kOpen);
    EXPECT_THROW(TestServer(url_, minute_draws(), &other), std::runtime_error);
}

// Key files that are not safe or not key files are refused, and nothing of the secret shows.
TEST(DrawKeyFile, RefusesUnsafeOrForeignFiles) {
    TempDir dir;
    const std::string path = (dir.path() / "draw.key").string();
    std::string error;
    auto key = server::DrawKey::load_or_create(path, 100, 8, error);
    ASSERT_TRUE(key) << error;
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto same = server::DrawKey::load_or_create(path, 5, 9, error);
    ASSERT_TRUE(same) << error;
    EXPECT_EQ(same->origin(), 100);
    EXPECT_EQ(same->length(), 8);
    EXPECT_EQ(same->anchor(3), key->anchor(3));

    const std::string secret = split(split(text, "\n")[1], " ")[1];
    struct Case {
        const char* what;
        std::string contents;
        unsigned mode;
    };
    const Case cases[] = {
        {"readable by others", text, 0644},
        {"readable by the group", text, 0640},
        {"not a key file", "hello\n", 0600},
        {"short secret", "zestory draw key 1\nsecret abc\norigin 1\nlength 8\n", 0600},
        {"zero length", "zestory draw key 1\nsecret " + secret + "\norigin 1\nlength 0\n", 0600},
        {"empty", "", 0600},
    };
    for (const Case& c : cases) {
        const std::string p = (dir.path() / "bad.key").string();
        std::remove(p.c_str());
        std::ofstream(p) << c.contents;
        ::chmod(p.c_str(), c.mode);
        error.clear();
        EXPECT_FALSE(server::DrawKey::load_or_create(p, 1, 8, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(error.find(secret), std::string::npos) << c.what;
    }
}

// The chain's rule: the seed of draw j of a chain hashes j + 1 times to the anchor, and each
// seed hashes to the one of the draw before.
TEST(DrawKeyChain, EachSeedHashesToTheOneBefore) {
    const server::DrawKey key = test_key(1000, 5);
    for (std::int64_t d = 1000; d < 1015; ++d) {
        const std::int64_t chain = (d - 1000) / 5, j = (d - 1000) % 5;
        EXPECT_EQ(key.chain_of(d), chain);
        EXPECT_EQ(forward(key.seed(d), j + 1), key.anchor(chain)) << d;
        EXPECT_EQ(server::hash_forward(key.seed(d), j + 1), key.anchor(chain)) << d;
        if (j > 0) {
            EXPECT_EQ(forward(key.seed(d), 1), key.seed(d - 1)) << d;
        }
    }
    EXPECT_NE(key.anchor(0), key.anchor(1));

    // The README's worked example.
    const server::DrawKey zero(std::array<unsigned char, 32>{}, 100, 3);
    EXPECT_EQ(zero.anchor(0), "466dc575cc963f14c1fe022d758493b1e07f03a304feb20ea4e77420b26edfbe");
    EXPECT_EQ(zero.seed(101), "f72cf533497247f80f4248f15c3227c16d90c40d9d4b4d3c750d44c30263bd81");
    EXPECT_EQ(numbers_text(zero.seed(100)), "18,5,3,34,52,37");
    EXPECT_EQ(numbers_text(zero.seed(102)), "21,16,28,8,31,11");
    EXPECT_FALSE(key.covers(999));
    EXPECT_EQ(server::hash_forward("xyz", 1), "");
}

// A line never joins a draw whose numbers are stored, checked where the line is stored.
TEST_P(Draws, TheStorageRefusesLinesOfADrawWithNumbers) {
    std::string error;
    auto s = server::open_storage(url_, error);
    ASSERT_TRUE(s) << error;
    s->login({"u1", "e", "A", "B", "", 0}, kT0);
    EXPECT_TRUE(s->set_lines("u1", {{"1,2,3,4,5,6", kZeros, kZeros}, 41}));
    s->get_or_create_draw({42, {1, 2, 3, 4, 5, 6}, kT0});
    EXPECT_FALSE(s->set_lines("u1", {{"1,2,3,4,5,6", kZeros, kZeros}, 42}));
    EXPECT_EQ(s->get_player("u1")->lines->draw_id, 41);
    EXPECT_TRUE(s->set_lines("u1", {{"1,2,3,4,5,6", kZeros, kZeros}, 43}));
}

// The clock steps back 5 s after a draw's proof went out: a line with the published numbers does
// not join that draw (it goes to the next), and never wins it.
TEST_P(Draws, AClockSteppedBackDoesNotReopenADraw) {
    const server::DrawKey key = test_key(kOpen);
    TestServer server(url_, minute_draws(), &key);
    server.call(Action::set_login_data, login());
    server.clock().advance(61);
    auto p = split(server.call(Action::get_draw_proof, {{"draw_id", std::to_string(kOpen)}}), ";");
    ASSERT_EQ(p.size(), 6u);
    server.clock().advance(-5);
    server.call(Action::set_user_numbers, lines(p[5]));
    // The countdown counts to the next draw; at the draw time this line's draw is not drawn yet.
    EXPECT_NE(server.call(Action::get_count_down, user()), "0:0:0");
    EXPECT_EQ(server.call(Action::draw_lottery, user()), "Error! the draw has not taken place yet");
    EXPECT_EQ(server.storage().get_player("u1")->lines->draw_id, kOpen + 1);
}

// Two instances on one PostgreSQL database, one clock 5 s behind the other: once the first has
// published a draw's proof, the second refuses a line for it.
TEST_P(Draws, AnInstanceBehindCannotJoinADrawAnotherHasRevealed) {
    if (GetParam() != "postgres") GTEST_SKIP() << "one SQLite file has one server";
    const server::DrawKey key = test_key(kOpen);
    TestServer ahead(url_, minute_draws(), &key, kT0 + 61);
    TestServer behind(url_, minute_draws(), &key, kT0 + 56);
    ahead.call(Action::set_login_data, login());
    auto p = split(ahead.call(Action::get_draw_proof, {{"draw_id", std::to_string(kOpen)}}), ";");
    ASSERT_EQ(p.size(), 6u);
    Response r = behind.post(action_body(Action::set_user_numbers, lines(p[5])));
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_FALSE(behind.storage().get_player("u1")->lines);
}

// Many draws on a short schedule over several chains: every one verifies from the published
// anchors alone, and each chain's anchor was out before its first draw opened.
TEST_P(Draws, ThreeHundredDrawsVerifyFromTheAnchors) {
    const server::DrawKey key = test_key(kOpen, 50);
    TestServer server(url_, minute_draws(), &key);
    constexpr int kDraws = 300;
    std::map<std::int64_t, std::string> commitments;
    for (int i = 0; i < kDraws; ++i) {
        auto c = split(server.call(Action::get_draw_commitment, {}), ";");
        ASSERT_EQ(c.size(), 4u);
        commitments[kOpen + i] = c[2];
        server.clock().advance(60);
    }
    struct Anchor {
        std::int64_t first, length, published_at;
        std::string hash;
    };
    std::vector<Anchor> anchors;
    for (const std::string& record : split(server.call(Action::get_draw_anchors, {}), "\n")) {
        auto a = split(record, ";");
        ASSERT_EQ(a.size(), 5u) << record;
        anchors.push_back({std::stoll(a[1]), std::stoll(a[2]), std::stoll(a[4]), a[3]});
    }
    ASSERT_GE(anchors.size(), std::size_t{kDraws / 50});
    for (const Anchor& a : anchors) {
        if (a.first > kOpen) {
            EXPECT_LT(a.published_at, (a.first - 1) * 60) << a.first;
        }
    }
    for (std::int64_t d = kOpen; d < kOpen + kDraws; ++d) {
        auto p = split(server.call(Action::get_draw_proof, {{"draw_id", std::to_string(d)}}), ";");
        ASSERT_EQ(p.size(), 6u);
        const Anchor* chain = nullptr;
        for (const Anchor& a : anchors) {
            if (d >= a.first && d < a.first + a.length) chain = &a;
        }
        ASSERT_TRUE(chain) << d;
        EXPECT_EQ(forward(p[4], d - chain->first + 1), chain->hash) << d;
        EXPECT_EQ(forward(p[4], 1), commitments[d]) << d;
        EXPECT_EQ(p[5], numbers_text(p[4])) << d;
        EXPECT_LT(std::stoll(p[3]), d * 60) << d;
    }

    // The verifier script, as someone outside runs it, with nothing but the server's anchors.
    if (GetParam() != "sqlite") return;
    const std::string state = (dir_.path() / "kept").string();
    auto verify = [&](const std::string& what) {
        const std::string command = "ZESTORY_API_KEY=" + std::string(kApiKey) + " python3 " +
                                    ZESTORY_SOURCE_DIR "/scripts/verify-draw http://127.0.0.1:" +
                                    std::to_string(server.port()) + "/ " + what + " --file " +
                                    state + " >/dev/null";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (std::int64_t d : {kOpen, kOpen + 49, kOpen + 50, kOpen + kDraws - 1}) {
        EXPECT_EQ(verify(std::to_string(d)), 0) << d;
    }
    EXPECT_EQ(verify("anchors"), 0);
    EXPECT_EQ(verify(std::to_string(kOpen + kDraws + 3)), 2);  // not drawn yet
    // A server that shows another anchor than the one kept fails the check.
    exec_sql(url_,
             "UPDATE draw_anchors SET anchor = '" + std::string(64, 'a') + "' WHERE chain = 0");
    EXPECT_EQ(verify(std::to_string(kOpen)), 1);
}

// The real server under libfaketime: its clock jumps past a draw, the proof goes out, and the
// clock steps back 5 s. One instance moves the line to the next draw; on PostgreSQL a second
// instance 5 s behind the first refuses it. The key file is made beside the database at the
// first start (mode 0600), its anchor is logged and listed by "admin draws", and a key file
// others may read refuses the start.
TEST_P(Draws, UnderFakedClocksNoLineJoinsARevealedDraw) {
#if defined(ZESTORY_ASAN) || defined(ZESTORY_TSAN)
    GTEST_SKIP() << "libfaketime cannot be preloaded before a sanitizer's runtime";
#endif
    const std::string lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
    if (::access(lib.c_str(), R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed";
    const std::int64_t real = std::time(nullptr);
    const std::int64_t draw = real / 3600 + 1, at = draw * 3600;
    auto clock_file = [&](const std::string& name, std::int64_t offset) {
        const std::string path = (dir_.path() / name).string();
        std::ofstream(path) << (offset >= 0 ? "+" : "") << offset << "s\n";
        return path;
    };
    const std::string settings = (dir_.path() / "settings.json").string();
    std::ofstream(settings) << R"({"api_key":")" << kApiKey
                            << R"(","access_log":false,"draw_interval_seconds":3600,)"
                            << R"("draw_offset_seconds":0})";
    auto start = [&](const std::string& clock) {
        return std::make_unique<ServerProcess>(
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--database", url_, "--settings",
                                     settings},
            std::vector<std::string>{"LD_PRELOAD=" + lib, "FAKETIME_TIMESTAMP_FILE=" + clock,
                                     "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1",
                                     "XDG_DATA_HOME=" + dir_.path().string()});
    };
    const std::string clock_a = clock_file("a.rc", 0), clock_b = clock_file("b.rc", 0);
    auto a = start(clock_a);
    ASSERT_NE(a->port(), 0) << a->stderr_text();
    const std::string key_path = GetParam() == "sqlite"
                                     ? url_.substr(7) + ".drawkey"
                                     : (dir_.path() / "zestory/draw.key").string();
    struct stat st {};
    ASSERT_EQ(::stat(key_path.c_str(), &st), 0) << key_path;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    HttpClient ca(a->port());
    auto call = [](HttpClient& c, Action action, const Values& v) {
        return c.post(action_body(action, v));
    };
    EXPECT_EQ(call(ca, Action::set_login_data, login()).status, 200);
    const std::string anchors = call(ca, Action::get_draw_anchors, {}).body;
    EXPECT_NE(a->stderr_text().find(split(anchors, ";")[3]), std::string::npos);

    clock_file("a.rc", at - real + 2);  // past the draw
    auto p = split(call(ca, Action::get_draw_proof, {{"draw_id", std::to_string(draw)}}).body, ";");
    ASSERT_EQ(p.size(), 6u);
    if (GetParam() == "postgres") {
        clock_file("b.rc", at - real - 3);  // 5 s behind the first
        auto b = start(clock_b);
        ASSERT_NE(b->port(), 0) << b->stderr_text();
        HttpClient cb(b->port());
        Response r = call(cb, Action::set_user_numbers, lines(p[5]));
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(call(cb, Action::get_user_numbers, user()).body, "NULL");
    }
    clock_file("a.rc", at - real - 3);  // 5 s back
    EXPECT_EQ(call(ca, Action::set_user_numbers, lines(p[5])).body, "Success");
    // The line waits for the next draw, not the one whose numbers it carries.
    auto c = split(call(ca, Action::get_draw_commitment, {}).body + "", ";");
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0], std::to_string(draw + 1));
    EXPECT_EQ(call(ca, Action::draw_lottery, user()).body,
              "Error! the draw has not taken place yet");
    EXPECT_EQ(a->stop(SIGTERM), 0);

    // The operators' view.
    std::string out = run_admin({"--database", url_, "draws"}).second;
    EXPECT_NE(out.find("anchor=" + split(anchors, ";")[3]), std::string::npos) << out;
    EXPECT_NE(out.find("draw " + std::to_string(draw) + " commitment=" + p[2]), std::string::npos)
        << out;

    ::chmod(key_path.c_str(), 0644);
    auto refused = start(clock_a);
    EXPECT_EQ(refused->port(), 0);
    EXPECT_NE(refused->stderr_text().find("draw key file"), std::string::npos)
        << refused->stderr_text();
}

// The public page of a draw shows its proof's values; asked before any proof, it reveals the
// seed itself (on SQLite's writer, in a fiber on PostgreSQL). A draw still open has no page.
TEST_P(Draws, PublicPageShowsTheProof) {
    const server::DrawKey key = test_key(kOpen);
    TestServer server(url_, minute_draws(), &key);
    server.clock().advance(120);  // kOpen and kOpen + 1 are drawn, nobody asked for them
    HttpClient browser(server.port());
    Response page = browser.get("/draws/" + std::to_string(kOpen + 1));
    ASSERT_EQ(page.status, 200) << page.body;
    auto p =
        split(server.call(Action::get_draw_proof, {{"draw_id", std::to_string(kOpen + 1)}}), ";");
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[4], key.seed(kOpen + 1));
    for (const std::string& shown :
         {"<code id=\"seed\">" + p[4], "<code id=\"numbers\">" + p[5],
          "<code id=\"commitment\">" + p[2], "<code id=\"anchor\">" + key.anchor(0)}) {
        EXPECT_NE(page.body.find(shown), std::string::npos) << shown;
    }
    EXPECT_NE(browser.get("/draws").body.find("href=\"/draws/" + std::to_string(kOpen + 1)),
              std::string::npos);
    Response open = browser.get("/draws/" + std::to_string(kOpen + 2));
    EXPECT_EQ(open.status, 404);
    EXPECT_NE(open.body.find("has not taken place yet"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, Draws, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zestory::test
