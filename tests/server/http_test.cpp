// The HTTP front: requests that break the protocol get a 4xx with a short reason and change
// nothing; the connection limits hold; keep-alive, chunked bodies and 100-continue work.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "protocol/form.h"
#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;

// Gives each test its own server on a fresh sqlite database, with limits small enough to reach
// quickly and one signed-in user, u1, whose wallet has never been written. The refusal tests aim
// their writes at u1 and finish with expect_nothing_changed(), so a request that was refused but
// still carried out would show up.
class Http : public ::testing::Test {
  protected:
    void SetUp() override {
        auto s = test_settings();
        // 65536 bytes, exactly the size of the first chunk in the oversized chunked case below.
        // The 16 bytes of its second chunk are what pass the limit.
        s.http.max_body_bytes = 64 * 1024;
        // Must stay well under the 5000 ms that the stalled-request test is ready to wait.
        s.http.read_timeout_seconds = 1;
        s.http.keep_alive_seconds = 1;
        server_ = std::make_unique<TestServer>(fresh_database_url("sqlite", dir_), s);
        server_->call(Action::set_login_data, {{"user_id", "u1"}, {"last_name", "Lee"}});
    }

    // The wallet is untouched as long as get_currency still answers "NULL".
    void expect_nothing_changed() {
        EXPECT_EQ(server_->call(Action::get_currency, {{"user_id", "u1"}}), "NULL");
        // Reads the ledger straight from storage, so an entry left behind is caught even if the
        // balance still reads "NULL".
        EXPECT_TRUE(server_->storage().ledger("u1").empty());
    }

    // Builds a well-formed request around the body, with a Content-Length that always matches it.
    // Each line in extra_headers must bring its own "\r\n", because the text is pasted in just
    // before Content-Length. Passing start swaps the whole request line, as the GET and /admin
    // cases do.
    static std::string request(const std::string& body, const std::string& extra_headers = "",
                               const std::string& start = "POST / HTTP/1.1") {
        return start +
               "\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
               extra_headers + "Content-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    // Declared before server_, so it is destroyed after it: the server is gone before the
    // directory its database was made from.
    TempDir dir_;
    std::unique_ptr<TestServer> server_;
};

// kKey has no trailing '&' and kWrite starts with one, so kKey + kWrite is a complete, valid
// write, and "api_key=" + kWrite is the same write with an empty key.
const std::string kKey = std::string("api_key=") + kApiKey;
const std::string kWrite = "&update_currency=true&user_id=u1&currency1=5&currency2=1";

TEST_F(Http, ProtocolBreakingFormsAreRefused) {
    struct Case {
        std::string body;
        int status;
        std::string reason;
    };
    // Many of these are a valid write with one thing spoiled, often at the very end, so they also
    // prove that the whole form is checked before anything is carried out. The 403 rows show that
    // the key comes first: an empty body is told about its key, not about its absent action flag.
    // The keys with a character added or dropped rule out prefix matches.
    const Case cases[] = {
        {"update_currency=true&user_id=u1&currency1=5&currency2=1", 403,
         "wrong or missing api_key"},
        {"api_key=wrong" + kWrite, 403, "wrong or missing api_key"},
        {"api_key=" + std::string(kApiKey) + "x" + kWrite, 403, "wrong or missing api_key"},
        {"api_key=" + std::string(kApiKey).substr(1) + kWrite, 403, "wrong or missing api_key"},
        {"api_key=" + kWrite, 403, "wrong or missing api_key"},
        {kKey + "&user_id=u1&currency1=5&currency2=1", 400, "no action flag"},
        {kKey + kWrite + "&get_currency=true", 400, "more than one action flag"},
        {kKey + "&update_kurrency=true&user_id=u1", 400, "unknown action"},
        {kKey + "&update_currency=false&user_id=u1&currency1=5&currency2=1", 400,
         "an action flag must be \"true\""},
        {kKey + "&update_currency=true&user_id=u1&currency1=5", 400, "missing field currency2"},
        {kKey + "&update_currency=true&currency1=5&currency2=1", 400, "missing field user_id"},
        {kKey + kWrite + "&currency1=6", 400, "repeated form field"},
        {kKey + kWrite + "%", 400, "malformed form: bad percent-encoding"},
        {kKey + kWrite + "%4", 400, "malformed form: bad percent-encoding"},
        {kKey + "&update_currency=true&user_id=u%G1&currency1=5&currency2=1", 400,
         "malformed form: bad percent-encoding"},
        {kKey + kWrite + "&&x=1", 400, "malformed form: empty form field"},
        {kKey + kWrite + "&flag", 400, "malformed form: form field without '='"},
        {kKey + "&update_currency=true&user_id=u%FF&currency1=5&currency2=1", 400,
         "form is not UTF-8"},
        {"", 403, "wrong or missing api_key"},
        // A NUL or another control character in any value is refused at the front.
        {kKey + "&get_currency=true&user_id=nulvictim%00attacker", 400,
         "control character in user_id"},
        {kKey + "&update_currency=true&user_id=u1&currency1=5%0A&currency2=1", 400,
         "control character in currency1"},
        {kKey + "&edit_profile_data=true&user_id=u1&email=&first_name=A%0D%0Ab&last_name=L"
                "&phone_number=",
         400, "control character in first_name"},
        {kKey + "&x%01=1" + kWrite, 400, "control character"},
    };
    for (const Case& c : cases) {
        Response r = server_->post(c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.reason) << c.body;
    }
    // The field count is checked before anything is decoded.
    std::string many = kKey + kWrite;
    // Makes 45 fields in all: the key, four from kWrite and these 40. The "%" added when posting
    // is a bad escape, so a server that decoded first would answer "malformed form" instead of the
    // count error.
    for (int i = 0; i < 40; ++i) many += "&x" + std::to_string(i) + "=1";
    Response r = server_->post(many + "%");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "too many form fields");
    // A sign-in's texts are not the player's: they are stored in a safe form instead.
    EXPECT_EQ(server_
                  ->post(kKey + "&set_login_data=true&user_id=u2&email=&first_name=A%0Ab"
                                "&last_name=%00&photo_url=")
                  .body,
              "New User Login Success");
    // The sign-in just above created u2 only, so u1's wallet must still be untouched.
    expect_nothing_changed();
}

TEST_F(Http, RawRequestsThatBreakHttpAreRefused) {
    // A valid write, so if one of the broken requests carrying it were processed after all, the
    // final check on u1 would fail.
    const std::string good = kKey + kWrite;
    struct Case {
        const char* what;
        std::string bytes;
        int status;  // 0: the connection is closed without a response
    };
    std::string many_fields;
    // About 990 bytes in total, far below the 5000 and 10000 byte headers of the cases below, so
    // this case is about the number of fields and not their size.
    for (int i = 0; i < 100; ++i) many_fields += "X-F" + std::to_string(i) + ": 1\r\n";
    // Chunk sizes are hexadecimal: "10000" is 65536 bytes and "10" is 16, so that body totals
    // 65552 against a limit of 65536. The declared length of 2000000 has to be refused from the
    // header alone, since only a short form follows it. The truncated bodies promise more than is
    // sent and expect no response at all.
    const Case cases[] = {
        {"GET", request("", "", "GET / HTTP/1.1"), 405},
        {"other path", request(good, "", "POST /admin HTTP/1.1"), 404},
        {"json body",
         "POST / HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
             std::to_string(good.size()) + "\r\n\r\n" + good,
         415},
        {"oversized header", request(good, "X-Big: " + std::string(10000, 'a') + "\r\n"), 431},
        {"long header field", request(good, "X-Long: " + std::string(5000, 'a') + "\r\n"), 431},
        {"too many header fields", request(good, many_fields), 431},
        {"declared body past the limit",
         "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2000000\r\n\r\n" + good, 413},
        {"chunked body past the limit",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n" +
             std::string(65536, 'a') + "\r\n10\r\n" + std::string(16, 'a') + "\r\n0\r\n\r\n",
         413},
        {"bad chunk size", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         400},
        // Only the chunked coding is read; anything else would be taken for a plain form.
        {"gzip then chunked",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" +
             std::to_string(good.size()) + "\r\n" + good + "\r\n0\r\n\r\n",
         501},
        {"two coding fields",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: "
         "chunked\r\n\r\n0\r\n\r\n",
         501},
        {"garbage request line", "HELLO\r\n\r\n", 400},
        {"truncated body", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 500\r\n\r\n" + good, 0},
        {"truncated chunked body",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n100\r\n" + good, 0},
    };
    for (const Case& c : cases) {
        // Sent as raw bytes, since a proper HTTP client could not produce most of these requests.
        std::string reply = raw_exchange(server_->port(), c.bytes);
        EXPECT_EQ(status_of(reply), c.status) << c.what << "\n" << reply.substr(0, 200);
    }
    expect_nothing_changed();
}

// Only 2 of the 50 promised bytes are sent. Because the client leaves its writing side open, the
// server sees no end of stream and has just its read time, one second here, to end the wait.
TEST_F(Http, StalledRequestIsDroppedAfterTheReadTime) {
    // Headers promise a body that never comes; the connection is kept open by the client.
    std::string reply =
        raw_exchange(server_->port(), "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 50\r\n\r\nap",
                     /*close_write=*/false, /*wait_ms=*/5000);
    EXPECT_EQ(reply, "");
    expect_nothing_changed();
}

TEST_F(Http, ChunkedBodyKeepAliveAndContinue) {
    const std::string body = kKey + "&get_currency=true&user_id=u1";
    std::string chunked = "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The first chunk is 16 bytes, "10" in hexadecimal, which splits the form partway through.
    chunked += "10\r\n" + body.substr(0, 16) + "\r\n";
    char size[16];
    // The rest of the body goes in a second chunk whose size must be in hexadecimal too: 100
    // remaining bytes would be written as "64".
    std::snprintf(size, sizeof size, "%zx", body.size() - 16);
    chunked += std::string(size) + "\r\n" + body.substr(16) + "\r\n0\r\n\r\n";
    // Two requests in one connection: the first chunked, the second asking to close.
    std::string reply = raw_exchange(server_->port(), chunked + request(body));
    EXPECT_EQ(reply.find("HTTP/1.1 200"), 0u) << reply;
    // Searching from offset 10 skips the status line already found at 0, so a match has to be the
    // second response.
    EXPECT_NE(reply.find("HTTP/1.1 200", 10), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\n\r\nNULL"), std::string::npos);

    // The body is sent along with the header instead of waiting for permission; the interim 100
    // must still come before the final 200.
    std::string expect = request(body, "Expect: 100-continue\r\n");
    std::string cont = raw_exchange(server_->port(), expect);
    EXPECT_EQ(cont.find("HTTP/1.1 100 Continue\r\n"), 0u) << cont;
    EXPECT_NE(cont.find("HTTP/1.1 200 OK"), std::string::npos) << cont;

    // A connection keeps its buffers between requests: small and big ones in turn (the big
    // one past what a request usually needs) each get their own answer.
    HttpClient client(server_->port());
    // The same client is used throughout. The big bodies stay under the fixture's 64 KiB limit,
    // and the extra padding field does not change the answer.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client.post(body).body, "NULL");
        EXPECT_EQ(client.post(body + "&padding=" + std::string(20000 + i, 'x')).body, "NULL");
    }
}

TEST_F(Http, WinnerPhotoWithinItsBoundFits) {
    // Uses its own server because the fixture cuts the body limit to 64 KiB, while this test is
    // about the default limit leaving room for the largest photo.
    auto s = test_settings();  // the default body limit
    s.cash_redeem_min_account_days = 0;
    TempDir dir;
    TestServer server(fresh_database_url("sqlite", dir), s);
    server.call(Action::set_login_data, {{"user_id", "u1"}, {"last_name", "Lee"}});
    server.call(Action::update_currency,
                {{"user_id", "u1"}, {"currency1", "0"}, {"currency2", "10"}});
    std::string photo;
    while (photo.size() < s.max_winner_image_bytes - 8) photo += "255@*@";
    // The loop adds 6 characters at a time and stops at max - 8 or just past it, so with this last
    // one the photo ends between max - 7 and max - 2. With a bound of 1000 it stops at 996 and
    // ends at 997.
    photo += "0";
    std::string reply = server.call(Action::add_user_to_winners, {{"user_id", "u1"},
                                                                  {"first_name", "Ann"},
                                                                  {"last_name", "Lee"},
                                                                  {"profile_url", photo},
                                                                  {"cash_amount", "10"}});
    EXPECT_EQ(reply, "Success");
    EXPECT_EQ(server.call(Action::get_all_winners, {}), "Ann;Lee;;0;10;" + photo);
}

TEST_F(Http, BaselineAnswersWithoutStorage) {
    auto s = test_settings();
    // With a null storage, a request with the right key is answered "OK" without any lookup, but
    // the key is still checked.
    server::HttpServer baseline(s, nullptr);
    std::string error;
    // Port 0 lets the system choose a free port, so port() is meaningful only after listen() has
    // succeeded.
    ASSERT_TRUE(baseline.listen("127.0.0.1", 0, error)) << error;
    baseline.start();
    HttpClient c(baseline.port());
    EXPECT_EQ(c.post(kKey + "&get_currency=true&user_id=u1").body, "OK");
    EXPECT_EQ(c.post("api_key=wrong&get_currency=true&user_id=u1").status, 403);
    baseline.stop();
}

// A failure while a connection's request is handled or its reply made (memory running out, say)
// fails that connection only: a 500 where a reply can still be made, else the connection closes;
// the server goes on serving, on the same loop too.
class HttpFailures : public ::testing::TestWithParam<std::string> {};

// Arms the hook to throw a set number of times, sends one request, then disarms it and checks that
// an ordinary request still works. The counters and the flag are atomic because the test sets them
// while the server's own thread may read them, and they are declared before the server so that
// they outlive it.
TEST_P(HttpFailures, FailThatConnectionOnly) {
    if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
    std::atomic<int> failing_requests{0}, failing_replies{0};
    std::atomic<bool> failing{false};
    auto hook = [&](std::string_view where) {
        if (!failing) return;
        std::atomic<int>& left = where == "request" ? failing_requests : failing_replies;
        // fetch_sub returns the value before the subtraction, so a counter of 2 throws on the
        // calls that see 2 and 1. Later calls see 0 or less and pass.
        if (left.fetch_sub(1) > 0) throw std::bad_alloc();
    };
    TempDir dir;
    auto s = test_settings();
    // One loop serves every connection, so the request that follows each failure proves that this
    // very loop survived.
    s.io_threads = 1;
    TestServer server(fresh_database_url(GetParam(), dir), s, hook);
    server.call(Action::set_login_data, {{"user_id", "u1"}});
    const std::string read = action_body(Action::get_currency, {{"user_id", "u1"}});
    const std::string write = action_body(
        Action::update_currency, {{"user_id", "u1"}, {"currency1", "5"}, {"currency2", "1"}});
    // Unlike request() in the fixture, this sends no "Connection: close", so a close after a
    // failure is the server's doing.
    auto http = [](const std::string& body) {
        return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case {
        const char* what;
        const std::string& body;
        int requests, replies;  // how many of each fail
        int status;             // 0: no reply, the connection closes
    };
    // With one failing reply, the 500 that replaces it gets through. With two, the 500 fails as
    // well and the connection just closes. Both write rows set the same amounts, so the balance
    // read at the end is "5,1" however many of them were carried out.
    const Case cases[] = {
        {"a read's reply", read, 0, 1, 500},    {"a read's reply and its 500", read, 0, 2, 0},
        {"a write's reply", write, 0, 1, 500},  {"a write's reply and its 500", write, 0, 2, 0},
        {"reading the request", read, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Both counters are set before the flag is raised, so the hook never acts on values left
        // from the previous case.
        failing_requests = c.requests;
        failing_replies = c.replies;
        failing = true;
        // Kept alive by the client: the connection closes after the failure all the same.
        const std::string raw = raw_exchange(server.port(), http(c.body), false, 2000);
        failing = false;
        EXPECT_EQ(status_of(raw), c.status) << c.what << ": " << raw;
        if (c.status) {
            EXPECT_NE(raw.find("server failure"), std::string::npos) << c.what;
        }
        EXPECT_EQ(server.post(read).status, 200) << c.what;
    }
    // The writes whose replies failed were made all the same.
    EXPECT_EQ(server.call(Action::get_currency, {{"user_id", "u1"}}), "5,1");
}

// Runs the test once for each engine and uses the engine's name as the suffix, so these names must
// be valid in a gtest test name.
INSTANTIATE_TEST_SUITE_P(Engines, HttpFailures, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

TEST(SecretCompare, ComparesWholeSecrets) {
    struct Case {
        std::string given, expected;
        bool equal;
    };
    // Covers a difference in the last character, a prefix in either direction and an empty secret.
    // The last case is three bytes long with a NUL at the end, which a comparison that stops at
    // NUL would take for "ab".
    const Case cases[] = {
        {"abc", "abc", true},   {"abd", "abc", false}, {"ab", "abc", false},
        {"abcd", "abc", false}, {"", "abc", false},    {std::string("ab\0", 3), "ab", false},
    };
    for (const Case& c : cases) EXPECT_EQ(server::secret_equals(c.given, c.expected), c.equal);
}

}  // namespace
}  // namespace zestory::test
