// The operators' console, called as the admin listener calls it: sign-in with lock-out, the
// forms' session tokens, and what each action changes and writes to the audit table.
#include "server/console/console.h"

#include <gtest/gtest.h>

#include <map>

#include "server/console/passwords.h"
#include "server/values.h"
#include "support.h"

namespace zestory::test {
namespace {

using server::console::Console;
using server::console::Request;
using server::console::Response;

// SetUp stores the hash of this text with its spaces. Browser::sign_in pastes its arguments into
// the form body unencoded, so tests that expect to get in send "a+long+enough+password", which
// decodes to the same text.
constexpr const char* kPassword = "a long enough password";

// Collects each header whose name matches exactly, case included, and joins the values with
// newlines, because a response may carry several of one name, such as Set-Cookie. The result is
// empty when there is none.
std::string header(const Response& r, const std::string& name) {
    std::string out;
    for (const auto& [k, v] : r.headers) {
        if (k == name) out += (out.empty() ? "" : "\n") + v;
    }
    return out;
}

// The value a page's hidden "csrf" field carries.
std::string csrf_of(const std::string& page) {
    // Takes the 64 characters after the first such field, the length of the tokens used here. A
    // page without the field gives "", so a caller then posts an empty token.
    const std::string mark = "name=\"csrf\" value=\"";
    auto at = page.find(mark);
    return at == std::string::npos ? "" : page.substr(at + mark.size(), 64);
}

// A browser of one operator: keeps the console's cookies between requests.
class Browser {
  public:
    // Keeps a reference, so the console must outlive the browser. Two browsers on one console
    // share nothing but the server's state.
    explicit Browser(Console& console) : console_(console) {}
    Response get(const std::string& target) { return send("GET", target, ""); }
    Response post(const std::string& path, const std::string& body) {
        return send("POST", path, body);
    }
    // Signs in through the sign-in page; the status of the sign-in's answer.
    int sign_in(const std::string& name, const std::string& password) {
        // The form has to be fetched first: its hidden token is checked against a cookie, and
        // send() stores that cookie for the post that follows. Name and password go in as given,
        // so the caller encodes them.
        Response form = get("/console/sign-in");
        return post("/console/sign-in",
                    "csrf=" + csrf_of(form.body) + "&name=" + name + "&password=" + password)
            .status;
    }
    std::map<std::string, std::string> cookies;

  private:
    Response send(const std::string& method, const std::string& target, const std::string& body) {
        std::string cookie;
        // Joins the kept cookies as a browser does, for example "a=1; b=2".
        for (const auto& [k, v] : cookies) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
        // Path and query are cut as views of target, which outlives the call to handle().
        // "/console/player?id=u1" gives "/console/player" and "id=u1"; without a '?' the path is
        // the whole target and the query is empty.
        std::string_view t = target;
        auto q = t.find('?');
        Request r{method,
                  t.substr(0, q),
                  q == t.npos ? std::string_view() : t.substr(q + 1),
                  body,
                  "application/x-www-form-urlencoded",
                  cookie};
        Response out = console_.handle(r);
        // Only the name and value of a cookie are kept; attributes such as Path or Max-Age are
        // ignored. In "a=12; Path=/" the name has 1 character and ';' stands at 4, so the value is
        // the 4 - 1 - 1 = 2 characters "12".
        for (const auto& [k, v] : out.headers) {
            if (k != "Set-Cookie") continue;
            std::string name = v.substr(0, v.find('='));
            std::string value = v.substr(name.size() + 1, v.find(';') - name.size() - 1);
            // An empty value counts as the server deleting the cookie, so later requests don't
            // send it.
            if (value.empty())
                cookies.erase(name);
            else
                cookies[name] = value;
        }
        return out;
    }
    Console& console_;
};

class ConsoleTest : public ::testing::TestWithParam<std::string> {
  protected:
    // A skip or a failed ASSERT here keeps the test body from running, so the tests may use
    // storage_ and console_ without checking them. The console comes last because it is built on
    // the open storage.
    void SetUp() override {
        if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
        std::string error;
        storage_ = server::open_storage(fresh_database_url(GetParam(), dir_), error);
        ASSERT_TRUE(storage_) << error;
        ASSERT_TRUE(
            storage_->add_operator({"ann", server::console::hash_password(kPassword), kT0, 0, 0}));
        // The callback only counts, which lets a test see how often the console reported a change
        // to the winners.
        console_ = std::make_unique<Console>(*storage_, clock_, server::Schedule{60, 0},
                                             [this] { ++winners_changed_; });
    }
    // A cash redemption of `dollars` by `user_id`, with its winner entry.
    void redeem(const std::string& user_id, const std::string& first_name, double dollars) {
        // The player must exist and hold the dollars before redeeming, so the login and the wallet
        // change come first.
        storage_->login({user_id, user_id + "@example.org", first_name, "Lee", ""}, kT0);
        storage_->apply_wallet_change(user_id, {"update_currency", {0, dollars}, {}}, kT0);
        std::string refusal;
        // Decides the same whatever the wallet holds and leaves both balances at zero; the game's
        // redemption rules are not under test here.
        auto accept = [](const server::WalletView&) { return server::RedeemDecision{"", {0, 0}}; };
        server::Winner w{user_id, first_name, "Lee", "", "0", server::format_decimal(dollars), ""};
        server::Redemption r{0, user_id, 0, "cash", "", dollars, "dollars", "", 0, {}};
        // ASSERT needs a function returning void, and a failure leaves only this helper: the
        // calling test is marked failed but runs on.
        ASSERT_EQ(storage_->redeem(user_id, "add_user_to_winners", accept, w, r, kT0, 40, refusal),
                  server::RedeemResult::accepted);
    }
    std::vector<std::string> audit_actions() {
        // The log is read newest first, so index 0 is the last thing that was written.
        std::vector<std::string> out;
        for (const auto& e : storage_->audit_log(100)) out.push_back(e.action);
        return out;
    }

    // Members are destroyed in reverse order: the console goes before the storage and clock it
    // uses, and the directory that may hold the database goes last.
    TempDir dir_;
    server::ManualClock clock_{kT0};
    std::unique_ptr<server::Storage> storage_;
    std::unique_ptr<Console> console_;
    int winners_changed_ = 0;
};

TEST_P(ConsoleTest, SignInSetsAStrictCookieAndLocksOutAfterFailures) {
    Browser b(*console_);
    EXPECT_EQ(b.get("/console/redemptions").status, 303);  // to the sign-in
    EXPECT_EQ(b.sign_in("ann", "wrong password!"), 403);
    // An unknown name gets the same 403 as a wrong password, so the status does not tell which
    // names exist.
    EXPECT_EQ(b.sign_in("nobody", kPassword), 403);
    // The sign-in form's token must match its cookie.
    b.get("/console/sign-in");
    // The password is right and the token has the right length, so only the token's value can
    // cause the refusal.
    EXPECT_EQ(b.post("/console/sign-in",
                     "csrf=" + std::string(64, '0') + "&name=ann&password=a+long+enough+password")
                  .status,
              403);

    Browser ok(*console_);
    Response form = ok.get("/console/sign-in");
    // Posted by hand because sign_in() returns only the status, and the cookie's attributes are
    // needed below.
    Response in = ok.post("/console/sign-in", "csrf=" + csrf_of(form.body) +
                                                  "&name=ann&password=a+long+enough+password");
    ASSERT_EQ(in.status, 303);
    const std::string cookie = header(in, "Set-Cookie");
    EXPECT_NE(cookie.find("zestory_console="), std::string::npos);
    for (const char* attr : {"HttpOnly", "Secure", "SameSite=Strict", "Path=/console"}) {
        EXPECT_NE(cookie.find(attr), std::string::npos) << attr;
    }
    EXPECT_EQ(ok.get("/console/redemptions").status, 200);

    // Five wrong passwords in a row lock the account: the right one is refused until it ends.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.sign_in("ann", "wrong password!"), 403);
    EXPECT_EQ(b.sign_in("ann", "a+long+enough+password"), 403);
    // The lock is judged by the console's clock, so stepping the manual clock past it replaces a
    // real wait.
    clock_.advance(901);
    EXPECT_EQ(b.sign_in("ann", "a+long+enough+password"), 303);

    auto actions = audit_actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "sign_in"), 2);
    // Three refusals before the good sign-in (wrong password, unknown name, forged token), five in
    // the loop and one while locked make 9. An attempt during the lock is therefore audited too.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "sign_in_refused"), 9);
    // Index 0 is the sign-in that just succeeded, so index 1 is the refusal during the lock.
    // Finding the text at position 0 means the detail starts with it.
    auto newest_refusal = storage_->audit_log(100)[1];
    EXPECT_EQ(newest_refusal.detail.find("locked until"), 0u) << newest_refusal.detail;
}

TEST_P(ConsoleTest, MarkingPaidNeedsTheSessionsTokenAndIsAudited) {
    redeem("u1", "Ann", 12.5);
    // redemptions(true) lists only those still unpaid, while redemptions(false) includes the paid
    // ones. The id is assigned by the storage, so it is read back.
    const std::int64_t id = storage_->redemptions(true).at(0).id;
    Browser b(*console_);
    ASSERT_EQ(b.sign_in("ann", "a+long+enough+password"), 303);
    Response list = b.get("/console/redemptions");
    ASSERT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("u1@example.org"), std::string::npos);
    const std::string csrf = csrf_of(list.body);

    // Forged or missing tokens, and no session at all: refused, nothing changed.
    Browser stranger(*console_);
    struct Case {
        Browser* who;
        std::string body;
    };
    // The last case sends a genuine token from a browser without the session's cookie: a token is
    // worth nothing outside its own session.
    for (const Case& c : {Case{&b, "csrf=" + std::string(64, 'a') + "&id=" + std::to_string(id)},
                          Case{&b, "id=" + std::to_string(id)},
                          Case{&stranger, "csrf=" + csrf + "&id=" + std::to_string(id)}}) {
        EXPECT_EQ(c.who->post("/console/redemptions/paid", c.body).status, 403) << c.body;
    }
    EXPECT_EQ(storage_->redemptions(true).size(), 1u);

    // Moves the clock off the redemption's own time, so that paid_at and the audit time can only
    // come from the moment of payment.
    clock_.advance(5);
    Response paid =
        b.post("/console/redemptions/paid", "csrf=" + csrf + "&id=" + std::to_string(id));
    EXPECT_EQ(paid.status, 303);
    EXPECT_TRUE(storage_->redemptions(true).empty());
    EXPECT_EQ(storage_->redemptions(false).at(0).paid_at, kT0 + 5);
    // Twice is refused.
    EXPECT_EQ(
        b.post("/console/redemptions/paid", "csrf=" + csrf + "&id=" + std::to_string(id)).status,
        409);
    // The newest row is still the payment, which shows that the repeat answered with 409 wrote no
    // row. The row before it comes from the refused forms above.
    auto e = storage_->audit_log(1).at(0);
    EXPECT_EQ(e.action, "mark_paid");
    EXPECT_EQ(e.operator_name, "ann");
    EXPECT_EQ(e.at, kT0 + 5);
    EXPECT_EQ(e.target, "redemption " + std::to_string(id));
    EXPECT_NE(e.detail.find("12.5 dollars to player u1"), std::string::npos) << e.detail;
    EXPECT_EQ(audit_actions().at(1), "form_refused");
}

TEST_P(ConsoleTest, HiddenWinnersLeaveTheGamesBoard) {
    redeem("u1", "Ann", 10);
    redeem("u2", "Bob", 20);
    Browser b(*console_);
    ASSERT_EQ(b.sign_in("ann", "a+long+enough+password"), 303);
    const std::string csrf = csrf_of(b.get("/console/winners").body);
    // Bob redeemed last and all_winners() puts him first.
    const std::int64_t bob = storage_->all_winners(10).at(0).id;
    auto hide = [&](const std::string& flag) {
        return b.post("/console/winners/hidden",
                      "csrf=" + csrf + "&id=" + std::to_string(bob) + "&hidden=" + flag);
    };
    EXPECT_EQ(hide("1").status, 303);
    // list_winners() leaves hidden entries out, while all_winners() keeps them with their flag
    // set, so the console can show them again.
    auto board = storage_->list_winners(10);
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].first_name, "Ann");
    EXPECT_EQ(winners_changed_, 1);
    EXPECT_TRUE(storage_->all_winners(10).at(0).hidden);
    EXPECT_EQ(storage_->audit_log(1).at(0).action, "hide_winner");

    EXPECT_EQ(hide("0").status, 303);
    EXPECT_EQ(storage_->list_winners(10).size(), 2u);
    EXPECT_EQ(winners_changed_, 2);
    EXPECT_EQ(storage_->audit_log(1).at(0).action, "show_winner");
    EXPECT_EQ(hide("maybe").status, 400);
}

TEST_P(ConsoleTest, PagesEscapeWhatPlayersTyped) {
    // Both the id and the first name carry markup. In the query the id is written %3Cu%261%3E; its
    // '&' must be encoded or it would end the parameter.
    redeem("<u&1>", "<script>alert(1)</script>", 10);
    Browser b(*console_);
    ASSERT_EQ(b.sign_in("ann", "a+long+enough+password"), 303);
    for (const std::string& target : std::vector<std::string>{
             "/console/redemptions", "/console/winners", "/console/player?id=%3Cu%261%3E"}) {
        Response r = b.get(target);
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_EQ(r.body.find("<script>"), std::string::npos) << target;
        EXPECT_EQ(r.body.find("<u&1>"), std::string::npos) << target;
        EXPECT_NE(header(r, "Content-Security-Policy").find("script-src 'self'"),
                  std::string::npos);
    }
    // The action recorded by redeem() appears on the page, so the checks above ran on a page with
    // this player's data and not on an empty one.
    EXPECT_NE(b.get("/console/player?id=%3Cu%261%3E").body.find("add_user_to_winners"),
              std::string::npos);
}

TEST_P(ConsoleTest, RevokingAPlayersSessionsEndsThemAndIsAudited) {
    redeem("u1", "Ann", 10);
    server::StoredSession one{0, std::string(64, 'a'), "u1", "phone", kT0, kT0 + 3600, kT0, {}};
    server::StoredSession two{0, std::string(64, 'b'), "u1", "tablet", kT0, kT0 + 3600, kT0, {}};
    // The returned session carries the id the storage gave it, which the revoke form has to name.
    one = storage_->open_session(one);
    two = storage_->open_session(two);
    Browser b(*console_);
    ASSERT_EQ(b.sign_in("ann", "a+long+enough+password"), 303);
    Response page = b.get("/console/player?id=u1");
    EXPECT_NE(page.body.find("tablet"), std::string::npos);
    const std::string csrf = csrf_of(page.body);
    auto revoke = [&](const std::string& which) {
        return b.post("/console/player/revoke", "csrf=" + csrf + "&id=u1&session=" + which).status;
    };
    EXPECT_EQ(revoke(std::to_string(one.id)), 303);
    EXPECT_EQ(revoke(std::to_string(one.id)), 409);  // ended already
    auto sessions = storage_->sessions("u1");
    EXPECT_TRUE(sessions.at(0).revoked_at);
    EXPECT_FALSE(sessions.at(1).revoked_at);
    // "all" ends only what is still open: the phone's session was ended before, so the audit row
    // below counts 1.
    EXPECT_EQ(revoke("all"), 303);
    EXPECT_TRUE(storage_->sessions("u1").at(1).revoked_at);
    // The two newest rows are the two successful calls; the repeat refused with 409 left none
    // between them.
    auto e = storage_->audit_log(2);
    EXPECT_EQ(e.at(0).detail, "ended every session of the player (1)");
    EXPECT_EQ(e.at(1).detail, "ended session " + std::to_string(one.id));
    EXPECT_EQ(e.at(1).target, "player u1");
}

// Runs each test once per storage engine, with the engine's name as the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, ConsoleTest, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zestory::test
