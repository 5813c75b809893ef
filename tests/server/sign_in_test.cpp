// Sign-in tokens checked by the server: ID tokens against a provider's published keys (kept,
// fetched again on an unknown key id), Facebook tokens by the Graph token inspection, and what
// a sign-in with either changes in storage on both engines.
#include <cjose/cjose.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "protocol/form.h"
#include "server/facebook_token_check.h"
#include "server/id_token_verifier.h"
#include "support.h"

namespace zestory::test {
namespace {

using nlohmann::json;
using server::FetchResult;

// Both the verifier's settings and the claims of the test tokens are built from these two values;
// a token matches by default because they are shared.
constexpr const char* kIssuer = "https://id.example.test";
constexpr const char* kClient = "zestory-game";

// A signing key of the provider's: its private half signs, its public half is published.
class SigningKey {
  public:
    // `ec` chooses between a P-256 key signing with ES256 and a 2048-bit RSA key signing with
    // RS256. The key material is random each time, so two keys given the same `kid` are still
    // different keys, which the forgery cases rely on.
    SigningKey(const std::string& kid, bool ec) {
        cjose_err err;
        static const uint8_t kE[] = {0x01, 0x00, 0x01};
        jwk_ = ec ? cjose_jwk_create_EC_random(CJOSE_JWK_EC_P_256, &err)
                  : cjose_jwk_create_RSA_random(2048, kE, sizeof kE, &err);
        cjose_jwk_set_kid(jwk_, kid.c_str(), kid.size(), &err);
        alg_ = ec ? "ES256" : "RS256";
        kid_ = kid;
    }
    ~SigningKey() { cjose_jwk_release(jwk_); }
    // The object owns jwk_ and releases it once; a copy would release the same key a second time.
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    json published() const {
        cjose_err err;
        // The `false` leaves the private fields out, as in a real published key set. The text is
        // allocated by cjose and belongs to the caller, hence the free() below.
        char* text = cjose_jwk_to_json(jwk_, false, &err);
        json j = json::parse(text);
        free(text);
        return j;
    }
    // A compact JWS of `claims`, headed with `alg` (the key's own by default) and `kid`.
    std::string sign(const json& claims, std::string alg = "", std::string kid = "") const {
        // `alg` and `kid` only change what the header says; the signature is still made with this
        // key. That is how a token can name an algorithm or a key id that does not belong to its
        // signer.
        cjose_err err;
        cjose_header_t* h = cjose_header_new(&err);
        cjose_header_set(h, CJOSE_HDR_ALG, alg.empty() ? alg_.c_str() : alg.c_str(), &err);
        std::string k = kid.empty() ? kid_ : kid;
        cjose_header_set(h, CJOSE_HDR_KID, k.c_str(), &err);
        std::string payload = claims.dump();
        cjose_jws_t* jws = cjose_jws_sign(jwk_, h, reinterpret_cast<const uint8_t*>(payload.data()),
                                          payload.size(), &err);
        // Stays empty when cjose refuses to sign or to export.
        std::string out;
        if (jws) {
            const char* compact = nullptr;
            // The exported text belongs to the JWS, so it is copied into `out` before the JWS is
            // released.
            if (cjose_jws_export(jws, &compact, &err)) out = compact;
            cjose_jws_release(jws);
        }
        cjose_header_release(h);
        return out;
    }

  private:
    cjose_jwk_t* jwk_ = nullptr;
    std::string alg_, kid_;
};

// The provider's two documents as the server fetches them, counted.
class FakeProvider {
  public:
    void publish(std::initializer_list<const SigningKey*> keys) {
        // The set is built anew on each call, so a key left out of the list is withdrawn. Rotation
        // is tested that way.
        json set = {{"keys", json::array()}};
        for (const SigningKey* k : keys) set["keys"].push_back(k->published());
        std::lock_guard lock(mutex_);
        jwks_ = set.dump();
    }
    void set_down(bool down) {
        // While the provider is down every URL fails, and such requests are not counted as key
        // fetches.
        std::lock_guard lock(mutex_);
        down_ = down;
    }
    // A Graph token inspection reply for any input token (empty: none).
    void set_debug_token(json reply, long status = 200) {
        // Reply and status change under one lock, so a fetch cannot see the new reply with the old
        // status.
        std::lock_guard lock(mutex_);
        debug_token_ = std::move(reply);
        debug_status_ = status;
    }
    int key_fetches() const {
        std::lock_guard lock(mutex_);
        return key_fetches_;
    }
    std::string last_url() const {
        std::lock_guard lock(mutex_);
        return last_url_;
    }
    server::Fetcher fetcher() {
        // The function keeps a pointer to this provider, so the provider must outlive whatever
        // holds the fetcher. The lock is needed because a server may fetch on a thread other than
        // the test's.
        return [this](const std::string& url) {
            std::lock_guard lock(mutex_);
            last_url_ = url;
            FetchResult r;
            // Checked before the URL is looked at: a provider that is down has an error and no
            // body, and the counter stays as it was.
            if (down_) {
                r.error = "connection refused";
                return r;
            }
            r.status = 200;
            // The discovery document tells where the keys are. Only the request for the keys
            // themselves, in the next branch, raises key_fetches_, so one full refresh counts as 1
            // and not as 2.
            if (url == std::string(kIssuer) + "/.well-known/openid-configuration") {
                r.body =
                    json{{"issuer", kIssuer}, {"jwks_uri", std::string(kIssuer) + "/jwks"}}.dump();
            } else if (url == std::string(kIssuer) + "/jwks") {
                ++key_fetches_;
                r.body = jwks_;
            } else if (url.rfind("https://graph.example.test/debug_token?", 0) == 0) {
                // The same answer is given whatever token the query string carries; tests choose
                // the verdict through set_debug_token.
                r.status = debug_status_;
                r.body = debug_token_.dump();
                // Any status but 200 also sets the error text, in the same form as the 404 below.
                if (debug_status_ != 200) r.error = "status " + std::to_string(debug_status_);
            } else {
                r.status = 404;
                r.error = "status 404";
            }
            return r;
        };
    }

  private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    // A valid but empty key set, so until publish() is called no key id can be found.
    std::string jwks_ = R"({"keys":[]})";
    json debug_token_;
    long debug_status_ = 200;
    bool down_ = false;
    int key_fetches_ = 0;
    std::string last_url_;
};

// Keys may be fetched again only after 10 seconds, which is why the tests below advance the clock
// by 11. The secret has an easily recognised text so that a test can search the refusals for it.
server::SignInSettings sign_in_settings() {
    server::SignInSettings s;
    s.oidc_issuer = kIssuer;
    s.oidc_client_id = kClient;
    s.oidc_key_refresh_min_seconds = 10;
    s.facebook_app_id = "4242";
    s.facebook_app_secret = "app-secret-never-logged";
    s.facebook_graph_url = "https://graph.example.test";
    return s;
}

// Claims that pass every check at `now`: issued 5 seconds ago, valid for 10 more minutes, with the
// nonce "n-1" that the tests send by default. Tests break a single claim of these to see it
// refused.
json claims(std::int64_t now, const std::string& sub = "alice-sub",
            const std::string& nonce = "n-1") {
    return {{"iss", kIssuer},           {"aud", kClient},   {"sub", sub},
            {"iat", now - 5},           {"exp", now + 600}, {"nonce", nonce},
            {"email", "a@example.test"}};
}

// Claims of a token that expired an hour ago.
json expired_claims(std::int64_t now, const std::string& sub, const std::string& nonce) {
    // Both times are moved back, so the token keeps a plausible life of 100 seconds, from 3700 to
    // 3600 seconds ago, with its expiry still after its issue.
    json c = claims(now, sub, nonce);
    c["exp"] = now - 3600;
    c["iat"] = now - 3700;
    return c;
}

// Members are built in declaration order, so the provider, the clock and both keys exist before
// the verifier that uses them. The keys are published in the constructor's body, before a test can
// verify anything. No HTTP is involved here: the verifier is called directly.
class IdTokens : public ::testing::Test {
  protected:
    IdTokens() : clock_(kT0), verifier_(sign_in_settings(), clock_, provider_.fetcher()) {
        provider_.publish({&rsa_, &ec_});
    }
    std::string refusal(const std::string& token, const std::string& nonce = "n-1") {
        server::IdTokenVerdict v = verifier_.verify(token, nonce);
        // An accepted token gives the empty string, so comparing with "" tells acceptance from
        // refusal, and a failing check prints the reason.
        return v.token ? "" : v.refusal;
    }
    FakeProvider provider_;
    server::ManualClock clock_;
    SigningKey rsa_{"rsa-1", false}, ec_{"ec-1", true};
    server::IdTokenVerifier verifier_;
};

// Both keys are in one published set. The first token makes the verifier fetch it and the second
// finds its key in the kept copy, which leaves the count at 1.
TEST_F(IdTokens, BothAlgorithmsVerifyAndTheKeysAreFetchedOnce) {
    for (const SigningKey* key : {&rsa_, &ec_}) {
        server::IdTokenVerdict v = verifier_.verify(key->sign(claims(kT0)), "n-1");
        ASSERT_TRUE(v.token) << v.refusal;
        EXPECT_EQ(v.token->issuer, kIssuer);
        EXPECT_EQ(v.token->subject, "alice-sub");
        EXPECT_EQ(v.token->expires_at, kT0 + 600);
    }
    EXPECT_EQ(provider_.key_fetches(), 1);
}

TEST_F(IdTokens, EveryBrokenRuleIsRefused) {
    SigningKey stranger("rsa-1", false);  // the provider's key id, not its key: a forgery
    // Starts from claims that would pass, changes one and signs with the genuine key, so the
    // changed claim is the only possible reason for a refusal.
    auto with = [&](const char* name, json value) {
        json c = claims(kT0);
        c[name] = std::move(value);
        return rsa_.sign(c);
    };
    json no_nonce = claims(kT0);
    no_nonce.erase("nonce");
    json two_audiences = claims(kT0);
    // The braces make a JSON array, ["zestory-game", "other"]. The right client is among the
    // audiences, but without "azp" nothing says that the token was issued to it.
    two_audiences["aud"] = {kClient, "other"};
    // The nonce defaults to the one claims() puts in the token; a case sets its own only when the
    // nonce is what it tests.
    struct Case {
        const char* what;
        std::string token;
        std::string nonce = "n-1";
    } cases[] = {
        {"forged signature", stranger.sign(claims(kT0))},
        {"expired", with("exp", kT0 - 61)},
        {"issued in the future", with("iat", kT0 + 61)},
        {"issued long ago", with("iat", kT0 - 700)},
        {"another audience", with("aud", "other-client")},
        {"several audiences without azp", rsa_.sign(two_audiences)},
        {"another authorised party", with("azp", "other-client")},
        {"another issuer", with("iss", "https://evil.example.test")},
        {"another nonce", rsa_.sign(claims(kT0)), "n-2"},
        {"no nonce in the token", rsa_.sign(no_nonce)},
        {"no nonce sent", rsa_.sign(claims(kT0)), ""},
        {"no subject", with("sub", "")},
        {"exp not a number", with("exp", "soon")},
        {"HMAC header on an RSA key", rsa_.sign(claims(kT0), "HS256")},
        {"RSA key named for ES256", rsa_.sign(claims(kT0), "ES256")},
        {"not a JWS", "not.a.token"},
        {"empty", ""},
        {"oversized", std::string(server::IdTokenVerifier::kMaxTokenBytes + 1, 'a')},
    };
    for (const Case& c : cases) EXPECT_NE(refusal(c.token, c.nonce), "") << c.what;
    // Within the skew both ways it still verifies.
    json edge = claims(kT0);
    // The allowed skew lies between the two tables of values: 59 seconds past expiry passes here,
    // while 61 was refused above, and the same holds for an issue time in the future. The expiry
    // is also earlier than the issue time here, so each is compared with the clock and not with
    // the other.
    edge["exp"] = kT0 - 59;
    edge["iat"] = kT0 + 59;
    EXPECT_EQ(refusal(rsa_.sign(edge)), "");
}

TEST_F(IdTokens, AnUnknownKeyIdFetchesOnceAndRotatedKeysAreFoundThen) {
    // Fills the verifier's kept keys, so that the later counts measure only the fetches made
    // because of unknown key ids.
    ASSERT_EQ(refusal(rsa_.sign(claims(kT0))), "");
    ASSERT_EQ(provider_.key_fetches(), 1);
    // The provider rotates: a new key, the old one gone.
    SigningKey next("rsa-2", false);
    // Replaces the set, so "rsa-1" is gone from the provider while the verifier still keeps it.
    provider_.publish({&next});
    // One second past the 10-second minimum between fetches; without this step the unknown id
    // "rsa-2" would not lead to a new fetch.
    clock_.advance(11);
    // The key id is not among the kept keys, so the set is fetched a second time and the token
    // then verifies. The claims are made from the moved clock.
    EXPECT_EQ(refusal(next.sign(claims(clock_.now()))), "");
    EXPECT_EQ(provider_.key_fetches(), 2);
    // The old key's tokens no longer verify; nor does a key id nobody published, and a burst
    // of them inside the refresh interval fetches nothing more.
    EXPECT_NE(refusal(rsa_.sign(claims(clock_.now()))), "");
    // Signed with a published key but naming 20 different unknown ids, so the id alone selects the
    // key and the others are not tried. The clock stands still, so the interval holds back all 20;
    // otherwise any sender of made-up ids could make the server flood the provider.
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(refusal(next.sign(claims(clock_.now()), "", "nobody-" + std::to_string(i))), "");
    EXPECT_EQ(provider_.key_fetches(), 2);
}

TEST_F(IdTokens, AProviderThatIsDownIsNotAskedAgainAtOnce) {
    provider_.set_down(true);
    // No keys have been kept yet, so the token cannot be judged at all. The reason has to name the
    // failed fetch, to tell an outage from a bad token.
    std::string why = refusal(rsa_.sign(claims(kT0)));
    EXPECT_NE(why.find("could not be fetched"), std::string::npos) << why;
    EXPECT_NE(refusal(rsa_.sign(claims(kT0))), "");
    provider_.set_down(false);
    EXPECT_EQ(provider_.key_fetches(), 0);
    // Once the 10-second interval has passed, the same verifier fetches again and recovers without
    // being rebuilt.
    clock_.advance(11);
    EXPECT_EQ(refusal(rsa_.sign(claims(clock_.now()))), "");
}

TEST(FacebookTokens, TheInspectionDecides) {
    FakeProvider provider;
    server::ManualClock clock(kT0);
    server::FacebookTokenCheck check(sign_in_settings(), clock, provider.fetcher());
    // Graph wraps the inspection result in a "data" object, and this adds that wrapper.
    auto data = [](json d) { return json{{"data", std::move(d)}}; };
    // `d` is taken by value, so each case changes its own copy and `good` stays valid for the next
    // one.
    auto but = [](json d, const char* key, json value) {
        d[key] = std::move(value);
        return d;
    };
    // Passes every check: the configured app, a user token, marked valid, with an hour left. The
    // cases below spoil one field each or replace the whole reply.
    json good = {{"app_id", "4242"},  {"type", "USER"},           {"is_valid", true},
                 {"user_id", "1001"}, {"expires_at", kT0 + 3600}, {"scopes", {"email"}}};
    provider.set_debug_token(data(good));
    server::FacebookTokenVerdict v = check.check("EAAtoken");
    ASSERT_TRUE(v.user_id) << v.refusal;
    EXPECT_EQ(*v.user_id, "1001");
    // The inspection is authorised with the app's own credentials, id and secret joined by "|". In
    // a query string that character must be escaped, giving 4242%7C followed by the secret.
    EXPECT_NE(provider.last_url().find("access_token=4242%7Capp-secret"), std::string::npos);

    // A case covers both the JSON and the HTTP status, as Graph reports some failures with a
    // status of 400 and an "error" object in place of "data".
    struct Case {
        const char* what;
        json reply;
        long status = 200;
    } cases[] = {
        {"not valid", data(but(good, "is_valid", false))},
        {"another app", data(but(good, "app_id", "999"))},
        {"expired", data(but(good, "expires_at", kT0 - 1))},
        {"an app token", data(but(good, "type", "APP"))},
        {"no user", data(but(good, "user_id", ""))},
        {"refused by Graph", json{{"error", {{"message", "bad token"}}}}, 400},
        {"unreadable", json::array()},
    };
    for (const Case& c : cases) {
        provider.set_debug_token(c.reply, c.status);
        // The same token was accepted above, and the same checker now has to refuse it. A verdict
        // kept from the first call would make these cases fail, so each check must ask again.
        server::FacebookTokenVerdict r = check.check("EAAtoken");
        EXPECT_FALSE(r.user_id) << c.what;
        // The secret is part of the fetched URL, so a refusal that quoted the URL would leak it.
        EXPECT_EQ(r.refusal.find("app-secret"), std::string::npos) << c.what;
    }
}

// The whole sign-in over HTTP on each engine: what a token changes, and that a refused one
// changes nothing.
class SignInEngines : public ::testing::TestWithParam<std::string> {
  protected:
    // Runs before each test: builds a fresh server on the engine, then replaces its fetcher so
    // that no request leaves the machine. The fetcher must be set before the first sign-in, as
    // that is when keys are fetched.
    void SetUp() override {
        if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
        server::Settings s;
        s.api_key = kApiKey;
        s.sign_in = sign_in_settings();
        // Read here once, so a derived fixture has to set the flag before it calls this SetUp.
        s.require_sessions = require_sessions_;
        server_ = std::make_unique<TestServer>(fresh_database_url(GetParam(), dir_), s);
        server_->backend().use_sign_in_fetcher(provider_.fetcher());
        provider_.publish({&key_});
    }
    // "set_login_data" for `user` with extra fields (a token and its nonce).
    std::string login(const std::string& user, const protocol::Form& extra) {
        // The extra fields go after the action's own, as a client appends them, and an empty form
        // adds nothing.
        std::string body =
            action_body(protocol::Action::set_login_data, {{"user_id", user},
                                                           {"email", "a@example.test"},
                                                           {"first_name", "Alice"},
                                                           {"last_name", "Doe"},
                                                           {"photo_url", ""}});
        if (!extra.empty()) body += "&" + protocol::encode_form(extra);
        Response r = server_->post(body);
        // A refused sign-in also answers 200 and says so in a body starting with "Error! ", so the
        // callers compare the text.
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    }
    // "open_session" of `user` on device "d1" with extra fields (a provider's proof).
    Response open_session(const std::string& user, const protocol::Form& extra) {
        std::string body =
            action_body(protocol::Action::open_session, {{"user_id", user}, {"device_id", "d1"}});
        if (!extra.empty()) body += "&" + protocol::encode_form(extra);
        return server_->post(body);
    }
    std::string id_token(const json& c) { return key_.sign(c); }
    // Looks in storage directly, so a row that a refused request left behind is seen whatever the
    // reply said.
    bool known(const std::string& user) { return server_->storage().get_player(user).has_value(); }

    bool require_sessions_ = false;
    TempDir dir_;
    FakeProvider provider_;
    SigningKey key_{"rsa-1", false};
    // Declared last and therefore destroyed first: the server's fetcher points into provider_,
    // which must still exist while the server runs.
    std::unique_ptr<TestServer> server_;
};

TEST_P(SignInEngines, AVerifiedTokenLinksItsRowAndIsTakenOnce) {
    // Token times are taken from the server's own clock, the one they are checked against; real
    // time would not match it.
    std::int64_t now = server_->clock().now();
    std::string token = id_token(claims(now));
    EXPECT_EQ(login("alice-sub", {{"id_token", token}, {"nonce", "n-1"}}),
              "New User Login Success");
    // The same token again is a replay.
    EXPECT_EQ(login("alice-sub", {{"id_token", token}, {"nonce", "n-1"}}),
              "Error! this sign-in was used already");
    // A fresh token of the same account signs in to the same row.
    EXPECT_EQ(login("alice-sub",
                    {{"id_token", id_token(claims(now, "alice-sub", "n-2"))}, {"nonce", "n-2"}}),
              "Existing User Login Success");
    // The row is the provider's now: no sign-in without its token.
    EXPECT_EQ(login("alice-sub", {}), "Error! this player signs in with their provider");
}

TEST_P(SignInEngines, ARefusedTokenChangesNothing) {
    std::int64_t now = server_->clock().now();
    SigningKey stranger("rsa-1", false);
    // All tokens here are for "bob-sub" with nonce "n-9", and each case has one thing wrong with
    // it. The right token at the end reuses that nonce.
    json expired = expired_claims(now, "bob-sub", "n-9");
    json other_audience = claims(now, "bob-sub", "n-9");
    other_audience["aud"] = "someone-else";
    // `user` is the row asked for, which need not be the token's subject: in "another player's
    // row" a good token for bob-sub is sent with user_id "carol".
    struct Case {
        const char* what;
        std::string user;
        protocol::Form extra;
    } cases[] = {
        {"forged",
         "bob-sub",
         {{"id_token", stranger.sign(claims(now, "bob-sub", "n-9"))}, {"nonce", "n-9"}}},
        {"expired", "bob-sub", {{"id_token", id_token(expired)}, {"nonce", "n-9"}}},
        {"another audience", "bob-sub", {{"id_token", id_token(other_audience)}, {"nonce", "n-9"}}},
        {"another nonce",
         "bob-sub",
         {{"id_token", id_token(claims(now, "bob-sub", "n-9"))}, {"nonce", "n-8"}}},
        {"unknown key",
         "bob-sub",
         {{"id_token", key_.sign(claims(now, "bob-sub", "n-9"), "", "kid-x")}, {"nonce", "n-9"}}},
        {"another player's row",
         "carol",
         {{"id_token", id_token(claims(now, "bob-sub", "n-9"))}, {"nonce", "n-9"}}},
        {"two tokens",
         "bob-sub",
         {{"id_token", id_token(claims(now, "bob-sub", "n-9"))},
          {"nonce", "n-9"},
          {"facebook_access_token", "x"}}},
    };
    for (const Case& c : cases) {
        std::string reply = login(c.user, c.extra);
        EXPECT_EQ(reply.rfind("Error! ", 0), 0u) << c.what << ": " << reply;
        // Checked for the row asked for, so in Carol's case it is her row that must not have been
        // made.
        EXPECT_FALSE(known(c.user)) << c.what;
    }
    // None of them used the nonce up: the right token still signs in.
    EXPECT_EQ(
        login("bob-sub", {{"id_token", id_token(claims(now, "bob-sub", "n-9"))}, {"nonce", "n-9"}}),
        "New User Login Success");
}

TEST_P(SignInEngines, AFirstVerifiedSignInTakesTheExistingRowOnce) {
    // A player of the local sign-in kit, then the provider's account of the same id.
    EXPECT_EQ(login("dave", {}), "New User Login Success");
    std::int64_t now = server_->clock().now();
    // The token's subject equals the user_id, and the row has no provider yet, so the row is
    // linked and kept: the reply says "Existing User", not "New User".
    EXPECT_EQ(login("dave", {{"id_token", id_token(claims(now, "dave", "n-1"))}, {"nonce", "n-1"}}),
              "Existing User Login Success");
    // Another provider's account with the same subject is not this row's.
    EXPECT_EQ(server_->storage().link_identity("https://other.example.test", "dave", "dave", now),
              server::IdentityLink::other_player);
}

TEST_P(SignInEngines, FacebookTokensAreInspected) {
    // Carries no "expires_at", unlike the reply in TheInspectionDecides, and is still accepted: a
    // missing expiry is no reason for a refusal.
    json good = {
        {"data", {{"app_id", "4242"}, {"type", "USER"}, {"is_valid", true}, {"user_id", "1001"}}}};
    provider_.set_debug_token(good);
    EXPECT_EQ(login("1001", {{"facebook_access_token", "EAAgood"}}), "New User Login Success");
    // The inspection still says the token is user 1001's, so it cannot sign in as 1002, and the
    // next check shows that no row was made for 1002.
    EXPECT_EQ(login("1002", {{"facebook_access_token", "EAAgood"}}),
              "Error! the sign-in is another player's");
    EXPECT_FALSE(known("1002"));
    provider_.set_debug_token({{"data", {{"is_valid", false}}}});
    EXPECT_EQ(login("1001", {{"facebook_access_token", "EAAbad"}}).rfind("Error! ", 0), 0u);
    // The earlier success linked the row to Facebook, so a login without a token is refused just
    // as it is for ID tokens.
    EXPECT_EQ(login("1001", {}), "Error! this player signs in with their provider");
}

// With sessions required, the provider's token is what opens the session.
class SignInSessions : public SignInEngines {
  protected:
    void SetUp() override {
        // Must come before the base SetUp, which copies the flag into the settings and starts the
        // server.
        require_sessions_ = true;
        SignInEngines::SetUp();
    }
};

TEST_P(SignInSessions, AVerifiedTokenOpensTheSessionAndARefusedOneChangesNothing) {
    std::int64_t now = server_->clock().now();
    SigningKey stranger("rsa-1", false);
    json expired = expired_claims(now, "erin-sub", "n-1");
    // One token with a foreign signature and one that is genuine but expired; each is tried both
    // for opening a session and for logging in directly.
    for (const std::string& token :
         {stranger.sign(claims(now, "erin-sub", "n-1")), id_token(expired)}) {
        // Refused by open_session itself, so the status is 200 with an "Error! " body. The login
        // below is stopped earlier, for lack of a session, and gets 401.
        Response r = open_session("erin-sub", {{"id_token", token}, {"nonce", "n-1"}});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.rfind("Error! ", 0), 0u) << r.body;
        // Nor does the token sign in without a session.
        EXPECT_EQ(
            server_
                ->post(action_body(protocol::Action::set_login_data, {{"user_id", "erin-sub"}}) +
                       "&" + protocol::encode_form({{"id_token", token}, {"nonce", "n-1"}}))
                .status,
            401);
    }
    // The three places a sign-in writes to are checked in turn: the session, the player's row and
    // the link to the provider's account.
    server::Storage& st = server_->storage();
    EXPECT_TRUE(st.sessions("erin-sub").empty());
    EXPECT_FALSE(known("erin-sub"));
    EXPECT_FALSE(st.has_identity("erin-sub"));

    // Uses the nonce "n-1" of the refused tokens, so its success also shows that a refusal does
    // not use the nonce up.
    Response opened = open_session(
        "erin-sub", {{"id_token", id_token(claims(now, "erin-sub", "n-1"))}, {"nonce", "n-1"}});
    ASSERT_EQ(opened.status, 200);
    std::string session = split(opened.body, ";").at(0);
    ASSERT_EQ(session.size(), 64u) << opened.body;
    // Opening the session did not make the player's row, as the "New User" reply shows. The login
    // needs only the session here and sends no token again.
    EXPECT_EQ(login("erin-sub", {{"session", session}}), "New User Login Success");
    EXPECT_EQ(st.sessions("erin-sub").size(), 1u);
    // The provider's player opens no session with a device key.
    Response by_key = open_session(
        "erin-sub", {{"challenge", std::string(64, 'a')}, {"signature", std::string(128, 'b')}});
    // Both fields have the right length but were never issued. The reply is about the provider and
    // not about a challenge that is not open, so the link is checked before the proof.
    EXPECT_EQ(by_key.body, "Error! this player signs in with their provider");
}

// Each fixture class needs its own instantiation; the tests written for SignInEngines are not run
// again with sessions required.
INSTANTIATE_TEST_SUITE_P(Engines, SignInSessions, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Engines, SignInEngines, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zestory::test
