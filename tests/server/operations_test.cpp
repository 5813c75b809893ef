// The operators' listener: mounted handlers see the whole request and make the whole response,
// /healthz, /readyz and /metrics answer from their own port only, and the text format's rules
// (escaping, cumulative buckets) hold.
#include "server/operations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/admin_listener.h"
#include "server/metrics.h"
#include "support.h"

namespace zestory::test {
namespace {

using server::AdminListener;
using server::AdminRequest;
using server::AdminResponse;

// The header block of a raw reply, for fields HttpClient does not show.
std::string head_of(const std::string& raw) {
    // The cut keeps the CRLF of the last field, so a search for a whole field with its "\r\n" also
    // matches when that field ends the block.
    return raw.substr(0, raw.find("\r\n\r\n") + 2);
}

// The handlers run inside the listener and write to `seen`; the checks read it once the raw reply
// is back, so the exchange orders the two.
TEST(AdminListener, HandlersSeeTheRequestAndMakeTheResponse) {
    AdminListener admin;
    std::string error;
    // Port 0 lets the system pick a free port, which `admin.port()` then tells the clients.
    ASSERT_TRUE(admin.listen("127.0.0.1", 0, error)) << error;
    struct Seen {
        std::string method, path, query, body, cookies, missing;
    } seen;
    admin.mount("/console/", [&](const AdminRequest& r) {
        // The request's parts are copied into strings because they are compared after the handler
        // has returned.
        seen = {std::string(r.method),
                std::string(r.path),
                std::string(r.query),
                std::string(r.body),
                "",
                r.header("X-None") ? "present" : ""};
        for (const auto& [name, value] : r.headers) {
            // The bar after each value shows that two Cookie fields arrive apart and in order:
            // "s=1|t=2|", not one merged value.
            if (name == "Cookie") seen.cookies += std::string(value) + "|";
        }
        AdminResponse out(303, "");
        out.content_type = "text/html; charset=utf-8";
        // Two Set-Cookie fields share a name, so the headers must be kept as a list; a map by name
        // would lose one cookie. The last value carries a CRLF and would start a field of its own
        // if written as it stands.
        out.headers = {{"Location", "/console/home"},
                       {"Set-Cookie", "a=1; HttpOnly"},
                       {"Set-Cookie", "b=2; Path=/"},
                       {"X-Split", "evil\r\nInjected: 1"}};
        return out;
    });
    admin.mount("/console/exact", [](const AdminRequest&) { return AdminResponse(200, "exact"); });
    admin.start();
    // Mounted after the start (as pages that wait for the database are).
    admin.mount("/boom", [](const AdminRequest&) -> AdminResponse {
        // The exception leaves the handler on purpose: the client must get a 500 with a fixed
        // body, without the text "broken page".
        throw std::runtime_error("broken page");
    });

    // Content-Length is 7, the length of "user=op". The query holds an escaped slash, which must
    // reach the handler undecoded as "next=%2Fx".
    std::string raw = raw_exchange(admin.port(),
                                   "POST /console/login?next=%2Fx HTTP/1.1\r\nHost: a\r\n"
                                   "Cookie: s=1\r\nCookie: t=2\r\nContent-Length: 7\r\n"
                                   "Connection: close\r\n\r\nuser=op");
    EXPECT_EQ(status_of(raw), 303) << raw;
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/console/login");
    EXPECT_EQ(seen.query, "next=%2Fx");
    EXPECT_EQ(seen.body, "user=op");
    EXPECT_EQ(seen.cookies, "s=1|t=2|");
    EXPECT_EQ(seen.missing, "");
    std::string head = head_of(raw);
    EXPECT_NE(head.find("Location: /console/home\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Set-Cookie: a=1; HttpOnly\r\nSet-Cookie: b=2; Path=/\r\n"),
              std::string::npos)
        << head;
    EXPECT_NE(head.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    // A value that would split the header block is dropped, not sent.
    EXPECT_EQ(head.find("Injected"), std::string::npos) << head;

    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    // These cases fix how a path finds its mount: "/consolex" begins with the characters of
    // "/console" but lies outside the prefix "/console/", so it gets a 404.
    const Case cases[] = {
        {"/console/exact", 200, "exact"},  // the longer mount wins
        {"/console", 303, ""},             // a prefix mount takes its bare path too
        {"/consolex", 404, "not found"},
        {"/", 404, "not found"},
        {"/boom", 500, "server failure"},
    };
    // One client serves all the cases, and it is asked again after the oversized request, which
    // goes over a connection of its own.
    HttpClient c(admin.port());
    for (const Case& k : cases) {
        Response r = c.get(k.target);
        EXPECT_EQ(r.status, k.status) << k.target;
        EXPECT_EQ(r.body, k.body) << k.target;
    }
    // Past the body limit: refused, the listener goes on.
    std::string big = "POST /console/ HTTP/1.1\r\nHost: a\r\nContent-Length: 70000\r\n\r\n" +
                      std::string(70000, 'x');
    EXPECT_EQ(status_of(raw_exchange(admin.port(), big)), 413);
    EXPECT_EQ(c.get("/console/exact").body, "exact");
    admin.stop();
}

TEST(AdminListener, ListensOnLoopbackOnly) {
    // Two wildcard addresses, an address that is not loopback and a text that is no address: all
    // must fail with a reason in `error`.
    for (const char* host : {"0.0.0.0", "192.0.2.1", "::", "nonsense"}) {
        AdminListener admin;
        std::string error;
        EXPECT_FALSE(admin.listen(host, 0, error)) << host;
        EXPECT_FALSE(error.empty());
    }
    AdminListener v6;
    std::string error;
    // A machine may have no IPv6 loopback. Then the failure must come from listening ("cannot
    // listen"), not from a refusal of the address itself.
    EXPECT_TRUE(v6.listen("::1", 0, error) || error.find("cannot listen") != std::string::npos);
}

TEST(Exposition, LabelValuesAndHelpAreEscaped) {
    // Backslash, quote and newline each become two characters, so the fifth case grows from three
    // to six. Escaping the backslash after the others would double the backslashes they had just
    // added.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines", "two\\nlines"},
        {"\\\"\n", "\\\\\\\"\\n"},
        {"ünï", "ünï"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(server::escape_label_value(in), out) << in;

    server::Exposition e;
    e.family("x_total", "counter", "a \\ help\nline");
    // The three calls cover the forms of a sample: an integer, a label with an empty value (still
    // written as b=""), and a fraction without labels, which gets no braces.
    e.sample("x_total", {{"state", "we\"ird"}, {"b", ""}}, std::uint64_t{3});
    e.sample("x_ratio", {}, 0.25);
    EXPECT_EQ(e.text(),
              "# HELP x_total a \\\\ help\\nline\n# TYPE x_total counter\n"
              "x_total{state=\"we\\\"ird\",b=\"\"} 3\nx_ratio 0.25\n");
}

TEST(Exposition, HistogramBucketsAreCumulative) {
    // Two series with bounds 1000 and 5000; the scale 1e6 divides on output, so 1000 is written as
    // 0.001.
    server::Histograms h(2, {1000, 5000}, 1e6);
    // A bound includes its own value: 0 and 1000 give 2 in the first bucket, 1001 and 4999 raise
    // the second to 4, and the last value counts under +Inf alone, making 5. The sum is 10006999 /
    // 1e6 = 10.006999.
    for (std::uint64_t v : {0, 1000, 1001, 4999, 9999999}) h.observe(1, v);
    h.observe(0, 7);  // another series: not in the one written
    server::Exposition e;
    e.histogram("t_seconds", {{"action", "a"}}, h, 1);
    EXPECT_EQ(e.text(),
              "t_seconds_bucket{action=\"a\",le=\"0.001\"} 2\n"
              "t_seconds_bucket{action=\"a\",le=\"0.005\"} 4\n"
              "t_seconds_bucket{action=\"a\",le=\"+Inf\"} 5\n"
              "t_seconds_sum{action=\"a\"} 10.006999\n"
              "t_seconds_count{action=\"a\"} 5\n");
}

TEST(ShardedCounters, SumsEveryThreadsShard) {
    server::ShardedCounters c(3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 24; ++t) {
        threads.emplace_back([&] {
            // 24 threads adding 10000 times give 240000 for counter 1, and 24 times 5 gives 120
            // for counter 2. A lost update would show as a smaller sum.
            for (int i = 0; i < 10000; ++i) c.add(1);
            c.add(2, 5);
        });
    }
    // The sums are read after the joins, when no add can still be under way.
    for (auto& t : threads) t.join();
    EXPECT_EQ(c.sum(0), 0u);
    EXPECT_EQ(c.sum(1), 240000u);
    EXPECT_EQ(c.sum(2), 120u);
}

// Waits (bounded) until `probe` holds.
template <class F>
bool eventually(F probe) {
    // A hundred tries 50 ms apart, about five seconds besides the time of the probes; the probe
    // after the loop covers the last sleep.
    for (int i = 0; i < 100; ++i) {
        if (probe()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return probe();
}

TEST(Operations, ReadinessFollowsStartDatabaseAndDrain) {
    TempDir dir;
    server::Operations ops(nullptr, true);
    AdminListener admin;
    std::string error;
    ASSERT_TRUE(admin.listen("127.0.0.1", 0, error));
    ops.mount(admin);
    admin.start();
    HttpClient c(admin.port());
    // Liveness does not depend on readiness: /healthz answers while /readyz still says 503.
    EXPECT_EQ(c.get("/healthz").body, "ok\n");
    Response r = c.get("/readyz");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "starting: the database is not open yet\n");

    // `storage` is declared after `ops` and `admin`, so it is destroyed before them. That is why
    // the test ends with detach_storage().
    auto storage = server::open_storage(fresh_database_url("sqlite", dir), error);
    ASSERT_TRUE(storage) << error;
    ops.attach_storage(*storage);
    EXPECT_TRUE(
        eventually([&] { return c.get("/readyz").body.find("database") == std::string::npos; }));
    EXPECT_EQ(c.get("/readyz").body, "starting: the game's port is not open yet\n");
    ops.set_serving();
    r = c.get("/readyz");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ready\n");
    // The metrics page must agree with /readyz at the same moment.
    EXPECT_NE(c.get("/metrics").body.find("zestory_ready 1\n"), std::string::npos);
    // Families of other parts of the server join the page, added while it is served.
    ops.add_metrics([](server::Exposition& e) {
        e.family("zestory_outbox_waiting", "gauge", "Mails waiting.");
        e.sample("zestory_outbox_waiting", std::uint64_t{2});
    });
    // The searched text runs from the TYPE line straight into the sample, so it also proves that
    // nothing stands between them.
    EXPECT_NE(c.get("/metrics")
                  .body.find("# TYPE zestory_outbox_waiting gauge\nzestory_outbox_waiting 2\n"),
              std::string::npos);

    // Draining outweighs the two conditions already met: the database is still attached and the
    // port still counts as open.
    ops.set_draining();
    r = c.get("/readyz");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "stopping\n");
    EXPECT_EQ(c.get("/healthz").status, 200);
    EXPECT_EQ(c.post("x=1", "/healthz").status, 405);
    ops.detach_storage();
    admin.stop();
}

TEST(Operations, TheGamePortServesNoOperatorsPage) {
    TempDir dir;
    TestServer s(fresh_database_url("sqlite", dir), test_settings());
    HttpClient c(s.port());
    // The reply to an unknown path is the measure, not a fixed status, so the test holds however
    // the game's port answers such paths.
    Response unknown = c.get("/no-such-page");
    for (const char* target : {"/metrics", "/healthz", "/readyz"}) {
        Response r = c.get(target);
        EXPECT_EQ(r.status, unknown.status) << target;
        EXPECT_EQ(r.body, unknown.body) << target;
    }
}

}  // namespace
}  // namespace zestory::test
