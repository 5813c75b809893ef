// Sessions over real HTTP, against each storage engine: a device signs the server's challenge,
// gets a session bound to its player, and a request that is not that player's changes nothing.
#include "server/sessions.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include "protocol/form.h"
#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;
using Values = std::vector<std::pair<std::string, std::string>>;

// Two lower-case digits per byte, high half first, so 0xAF becomes "af". A 32-byte key gives 64
// characters and a 64-byte signature gives 128.
std::string hex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// An Ed25519 key as a device keeps it.
class DeviceKey {
  public:
    // Each object generates its own key pair, so two DeviceKey objects are two different signers.
    // A failed keygen throws, which ends the test instead of letting it run with a null key.
    DeviceKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* k = nullptr;
        if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &k) != 1)
            throw std::runtime_error("keygen failed");
        EVP_PKEY_CTX_free(ctx);
        // From here key_ owns the key and frees it through Free.
        key_.reset(k);
    }
    std::string public_hex() const {
        unsigned char raw[32];
        // n goes in as the size of the buffer and comes back as the number of bytes written.
        std::size_t n = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &n);
        return hex(raw, n);
    }
    std::string sign(const std::string& message) const {
        unsigned char sig[64];
        std::size_t n = sizeof sig;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The digest argument must be null for Ed25519, which does its own hashing. For the same
        // reason the message is signed in one EVP_DigestSign call, with no update steps.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        EVP_MD_CTX_free(ctx);
        return hex(sig, n);
    }

  private:
    // EVP_PKEY is a C type that has to be released with EVP_PKEY_free; plain delete would be wrong
    // for it.
    struct Free {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

// A form with fields past the action's own (the session, a proof), as a client appends them.
std::string body(Action action, const Values& own, const Values& extra = {}) {
    std::string b = action_body(action, own);
    // The "&" is added only when there are extra fields, so with an empty `extra` the result is
    // exactly the action's own body.
    protocol::Form tail(extra.begin(), extra.end());
    if (!tail.empty()) b += "&" + protocol::encode_form(tail);
    return b;
}

Values login(const std::string& id) {
    return {{"user_id", id},
            {"email", id + "@example.org"},
            {"first_name", "Ann"},
            {"last_name", "Lee"},
            {"photo_url", ""}};
}

// Each test runs once per engine, with a fresh database and server that require sessions. The
// helpers follow the protocol's order: prove() gets and signs a challenge, open() trades it for a
// session, and as() sends requests with that session.
class Sessions : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // The skip returns from SetUp before server_ is made; googletest then leaves out the test
        // body, so nothing touches the null pointer.
        if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
        auto s = test_settings();
        s.require_sessions = true;
        s.session_lifetime_seconds = kLifetime;
        // The URL is kept because the operator test hands it to the admin command, which must work
        // on the same database as the server.
        url_ = fresh_database_url(GetParam(), dir_);
        server_ = std::make_unique<TestServer>(url_, s);
    }

    // Challenge and signature are kept apart so that a test can pair one challenge with the
    // signature of another.
    struct Proof {
        std::string challenge, signature;
    };
    // The challenge is asked for without a session, since none exists yet. The signed message
    // covers the challenge, the player and the device together, so a signature made for one
    // combination does not fit another.
    Proof prove(const std::string& id, const std::string& device, const DeviceKey& key) {
        std::string c =
            server_->call(Action::get_session_challenge, {{"user_id", id}, {"device_id", device}});
        EXPECT_TRUE(server::is_lower_hex(c, 64)) << c;
        return {c, key.sign(protocol::session_proof_message(c, id, device))};
    }
    Response open(const std::string& id, const std::string& device, const Proof& p,
                  const DeviceKey* offered) {
        // With a null `offered` no public key is sent, and the server has to verify with the key
        // it already holds for the player. The raw response is returned so that callers can check
        // refusals too.
        Values proof{{"challenge", p.challenge}, {"signature", p.signature}};
        if (offered) proof.emplace_back("public_key", offered->public_hex());
        return server_->post(
            body(Action::open_session, {{"user_id", id}, {"device_id", device}}, proof));
    }
    // A signed-in device: its session token.
    std::string sign_in(const std::string& id, const std::string& device, const DeviceKey& key) {
        // The key is offered every time, so this works for a player's first sign-in as well as for
        // later ones.
        Response r = open(id, device, prove(id, device, key), &key);
        EXPECT_EQ(r.status, 200) << r.body;
        auto pieces = split(r.body, ";");
        // These are EXPECTs because googletest's ASSERT macros return without a value and do not
        // compile in a function that returns a string.
        EXPECT_EQ(pieces.size(), 2u) << r.body;
        EXPECT_TRUE(server::is_lower_hex(pieces[0], 64)) << r.body;
        return pieces[0];
    }
    Response as(const std::string& session, Action action, const Values& own) {
        Values extra;
        // An empty session leaves the field out altogether, so as("", ...) is a request with no
        // session, not one with an empty token.
        if (!session.empty()) extra.emplace_back(std::string(protocol::kSessionField), session);
        return server_->post(body(action, own, extra));
    }

    // Seven days, 604800 seconds. The tests move the server's clock by this amount, so no test
    // waits in real time.
    static constexpr std::int64_t kLifetime = 7 * 86400;
    // Declared before server_ and therefore destroyed after it, so the directory outlives the
    // server whose database URL was made with it.
    TempDir dir_;
    std::string url_;
    std::unique_ptr<TestServer> server_;
};

// Runs `zestory-server admin --database URL ARGS`: its exit status and output.
std::pair<int, std::string> admin(const std::string& url, const std::vector<std::string>& args) {
    // The database option comes first, then the subcommand and its arguments: {"sessions", "ann"}
    // becomes --database URL sessions ann.
    std::vector<std::string> all{"--database", url};
    all.insert(all.end(), args.begin(), args.end());
    return run_admin(all);
}

TEST_P(Sessions, ASignedDeviceGetsASessionForItsPlayerOnly) {
    DeviceKey key;
    // The bare protocol is refused, and the refusal says why in one line.
    Response bare = server_->post(action_body(Action::set_login_data, login("ann")));
    EXPECT_EQ(bare.status, 401);
    EXPECT_EQ(bare.body, "signed out: no session");

    // The session is opened before the player has a row; the "New User" reply to the next request
    // shows that the row is made by set_login_data, not by signing in.
    std::string s1 = sign_in("ann", "phone", key);
    EXPECT_EQ(as(s1, Action::set_login_data, login("ann")).body, "New User Login Success");
    EXPECT_EQ(as(s1, Action::update_currency,
                 {{"user_id", "ann"}, {"currency1", "5"}, {"currency2", "1.5"}})
                  .body,
              "Success");
    EXPECT_EQ(as(s1, Action::get_currency, {{"user_id", "ann"}}).body, "5,1.5");
    // The token is not what is stored.
    auto stored = server_->storage().sessions("ann");
    // An ASSERT, because the lines below index stored[0].
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0].token_hash, s1);
    // Storage holds the hash of the token, so the server can match a sent token by hashing it
    // again, while a copy of the table does not hold the tokens themselves.
    EXPECT_EQ(stored[0].token_hash, server::session_token_hash(s1));
    EXPECT_EQ(stored[0].device_id, "phone");
    // The clock has not moved since the start, so the session was created at kT0 and ends one
    // lifetime later.
    EXPECT_EQ(stored[0].expires_at, kT0 + kLifetime);

    // A later sign-in on the same device needs no key sent and ends the device's older session;
    // a session on another device stays.
    std::string s2 = sign_in("ann", "phone", key);
    // The same key signs in on a second device. Sessions are replaced per player and device, so
    // this one leaves the new phone session s2 alone.
    std::string tablet = sign_in("ann", "tablet", key);
    // An ended session gets its own message, different from "the session is not known", so the
    // server must still recognise the tokens of sessions it has ended.
    EXPECT_EQ(as(s1, Action::get_currency, {{"user_id", "ann"}}).body,
              "signed out: the session was ended");
    EXPECT_EQ(as(s2, Action::get_currency, {{"user_id", "ann"}}).status, 200);

    // Log-out ends the device's session only.
    EXPECT_EQ(as(s2, Action::close_session, {{"user_id", "ann"}}).body, "Success");
    EXPECT_EQ(as(s2, Action::get_currency, {{"user_id", "ann"}}).status, 401);
    EXPECT_EQ(as(tablet, Action::get_currency, {{"user_id", "ann"}}).status, 200);

    // Sessions end at their expiry.
    server_->clock().advance(kLifetime);
    EXPECT_EQ(as(tablet, Action::get_currency, {{"user_id", "ann"}}).body,
              "signed out: the session has expired");
}

TEST_P(Sessions, ForgedRequestsChangeNothing) {
    DeviceKey ann_key, eve_key;
    // Ann's session on "old" expires first; "lost" was logged out; "phone" is live.
    std::string old = sign_in("ann", "old", ann_key);
    ASSERT_EQ(as(old, Action::set_login_data, login("ann")).status, 200);
    ASSERT_EQ(as(old, Action::update_currency,
                 {{"user_id", "ann"}, {"currency1", "100"}, {"currency2", "20"}})
                  .status,
              200);
    // Session "old" ends at kT0 + 604800 and the clock goes to kT0 + 604790. "lost" and "phone"
    // are opened here, then 20 more seconds pass: at kT0 + 604810 "old" has been over for 10
    // seconds while "phone" has 604780 left.
    server_->clock().advance(kLifetime - 10);
    std::string lost = sign_in("ann", "lost", ann_key);
    ASSERT_EQ(as(lost, Action::close_session, {{"user_id", "ann"}}).status, 200);
    // The proof is kept after its first use so that a case below can send it again. No key is
    // offered when it is used, as Ann's key is known from her first sign-in.
    Proof used = prove("ann", "phone", ann_key);
    ASSERT_EQ(open("ann", "phone", used, nullptr).status, 200);
    server_->clock().advance(20);

    // Eve signs in after the last clock change, so her session is live, and she is a registered
    // player. The refusals below can then only be about whose data she asks for.
    std::string eve = sign_in("eve", "laptop", eve_key);
    ASSERT_EQ(as(eve, Action::set_login_data, login("eve")).status, 200);

    // Taken after all the setup and before the first forged request, so any difference at the end
    // comes from the cases.
    const auto player_before = server_->storage().get_player("ann");
    const auto sessions_before = server_->storage().sessions("ann");
    const auto ledger_before = server_->storage().ledger("ann");
    ASSERT_TRUE(player_before);

    // Would set Ann's balances of 100 and 20 to zero if one of the forged updates were accepted.
    const Values spend{{"user_id", "ann"}, {"currency1", "0"}, {"currency2", "0"}};
    // `send` is a callable so that building the table sends nothing; requests go out one by one in
    // the loop. A session refusal answers 401, while a refused open_session answers 200 with an
    // "Error!" body.
    struct Case {
        const char* what;
        std::function<Response()> send;
        int status;
        std::string reply;  // what the refusal starts with
    };
    const std::vector<Case> cases = {
        {"another player's session", [&] { return as(eve, Action::update_currency, spend); }, 401,
         "signed out: the session is another player's"},
        {"another player's session reading",
         [&] {
             return as(eve, Action::get_all_user_data, {{"user_id", "ann"}});
         },
         401, "signed out: the session is another player's"},
        {"another player's session logging out",
         [&] {
             return as(eve, Action::close_session, {{"user_id", "ann"}});
         },
         401, "signed out: the session is another player's"},
        {"another player's session redeeming",
         [&] {
             return as(eve, Action::redeem_cash,
                       {{"user_id", "ann"},
                        {"first_name", "Eve"},
                        {"last_name", "X"},
                        {"profile_url", ""},
                        {"cash_amount", "20"},
                        {"email", "eve@example.org"}});
         },
         401, "signed out: the session is another player's"},
        {"no session redeeming",
         [&] {
             return as("", Action::redeem_gift_card,
                       {{"user_id", "ann"},
                        {"first_name", "Ann"},
                        {"last_name", "Lee"},
                        {"profile_url", ""},
                        {"prize_name", "Card - Dollars"},
                        {"prize_value", "10"},
                        {"email", "eve@example.org"}});
         },
         401, "signed out: no session"},
        {"no session", [&] { return as("", Action::update_currency, spend); }, 401,
         "signed out: no session"},
        {"a made-up session",
         [&] { return as(std::string(64, 'a'), Action::update_currency, spend); }, 401,
         "signed out: the session is not known"},
        {"a session that is not hex",
         [&] { return as("not-a-token", Action::set_login_data, login("ann")); }, 401,
         "signed out: the session is not known"},
        {"an expired session", [&] { return as(old, Action::update_currency, spend); }, 401,
         "signed out: the session has expired"},
        {"a logged-out session", [&] { return as(lost, Action::update_currency, spend); }, 401,
         "signed out: the session was ended"},
        {"a replayed challenge", [&] { return open("ann", "phone", used, nullptr); }, 200,
         "Error! the challenge is not open"},
        {"a challenge given for another device",
         [&] {
             // The challenge was issued for "phone" and the signature is genuine; only the device
             // named in the request differs. A challenge is therefore open for one device only.
             Proof p = prove("ann", "phone", ann_key);
             return open("ann", "other", p, nullptr);
         },
         200, "Error! the challenge is not open"},
        {"a forged signature with the forger's own key",
         [&] {
             // Eve signs a challenge issued for Ann and sends her own public key along. The
             // signature matches the offered key but not the one on record, and the one on record
             // must decide.
             Proof p = prove("ann", "phone", eve_key);
             return open("ann", "phone", p, &eve_key);
         },
         200, "Error! the signature does not verify"},
        {"a signature of another player's challenge",
         [&] {
             // Ann's challenge is paired with a signature Eve made over her own challenge, so both
             // the signed message and the signing key are wrong.
             Proof mine = prove("eve", "laptop", eve_key);
             Proof theirs = prove("ann", "laptop", ann_key);
             return open("ann", "laptop", {theirs.challenge, mine.signature}, nullptr);
         },
         200, "Error! the signature does not verify"},
        {"a signature without a challenge",
         [&] {
             // The signature has the right length, 128 hex digits, so the missing challenge is the
             // reason for the refusal.
             return server_->post(body(Action::open_session,
                                       {{"user_id", "ann"}, {"device_id", "phone"}},
                                       {{"signature", std::string(128, '0')}}));
         },
         200, "Error! a signed challenge is needed"},
    };
    for (const Case& c : cases) {
        Response r = c.send();
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_TRUE(r.body.starts_with(c.reply)) << c.what << ": " << r.body;
        // A refusal must not give away the data of the player it names; this address was stored by
        // Ann's login above.
        EXPECT_EQ(r.body.find("ann@example.org"), std::string::npos) << c.what;
    }
    EXPECT_EQ(server_->storage().get_player("ann"), player_before);
    EXPECT_EQ(server_->storage().sessions("ann"), sessions_before);
    // The ledger is compared by length: an entry added by any case would show here.
    EXPECT_EQ(server_->storage().ledger("ann").size(), ledger_before.size());
    // Nothing in the setup redeems, so a redemption found here could only come from the two
    // redeeming cases.
    EXPECT_TRUE(server_->storage().redemptions(false).empty());
    // Eve's key was offered for Ann's account above and must not have replaced the registered one.
    EXPECT_EQ(server_->storage().device_key("ann"), ann_key.public_hex());
}

// The operators list a player's sessions and end one or all of them beside the running server.
TEST_P(Sessions, AnOperatorEndsSessionsBesideTheServer) {
    DeviceKey key;
    std::string phone = sign_in("ann", "phone", key);
    std::string tablet = sign_in("ann", "tablet", key);
    ASSERT_EQ(as(phone, Action::set_login_data, login("ann")).status, 200);
    // The command opens the same database while the server keeps running on it.
    auto [rc, out] = admin(url_, {"sessions", "ann"});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("device=phone created=" + std::to_string(kT0)), std::string::npos) << out;
    EXPECT_NE(out.find("device=tablet"), std::string::npos) << out;
    EXPECT_NE(out.find("2 sessions"), std::string::npos) << out;
    EXPECT_EQ(out.find(phone), std::string::npos);  // never the token
    const auto stored = server_->storage().sessions("ann");
    ASSERT_EQ(stored.size(), 2u);
    // Takes the first stored session to be the phone's, which was opened first. The phone's
    // refusal further down confirms it.
    const std::string phone_id = std::to_string(stored[0].id);
    EXPECT_EQ(admin(url_, {"revoke", "ann", phone_id}).first, 0);
    EXPECT_EQ(admin(url_, {"revoke", "ann", phone_id}).first, 1);  // ended already
    // The id belongs to Ann's tablet but the command names Eve. The id has to match the named
    // player, so nothing ends, and the tablet is still served below.
    EXPECT_EQ(admin(url_, {"revoke", "eve", std::to_string(stored[1].id)}).first, 1);
    // The server refuses the session at its next request, without a restart, so it cannot be
    // relying on an older copy of the session's state.
    EXPECT_EQ(as(phone, Action::get_currency, {{"user_id", "ann"}}).body,
              "signed out: the session was ended");
    EXPECT_EQ(as(tablet, Action::get_currency, {{"user_id", "ann"}}).status, 200);
    auto all = admin(url_, {"revoke", "ann", "--all"});
    // Only sessions that are still live count: the phone's was ended before, which leaves the
    // tablet's.
    EXPECT_NE(all.second.find("1 sessions ended"), std::string::npos) << all.second;
    EXPECT_EQ(as(tablet, Action::get_currency, {{"user_id", "ann"}}).status, 401);
    // Exit status 2 is for an id that is not a number, as against 1 for a well-formed id with
    // nothing to end.
    EXPECT_EQ(admin(url_, {"revoke", "ann", "x"}).first, 2);
}

// The engine's name becomes the end of the test name, so it may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Engines, Sessions, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

// Without "require_sessions" the bare protocol is served as before; a session that is sent is
// still checked.
TEST(SessionsOff, TheBareProtocolStaysAndASentSessionIsChecked) {
    TempDir dir;
    TestServer server(fresh_database_url("sqlite", dir), test_settings());
    EXPECT_EQ(server.call(Action::set_login_data, login("bob")), "New User Login Success");
    // Bob has logged in but has never set a balance, which the protocol answers with "NULL" and
    // not with zeros.
    EXPECT_EQ(server.call(Action::get_currency, {{"user_id", "bob"}}), "NULL");
    // The request that was just served without a session is refused once it carries an unknown
    // one. The token has the right length and only hex digits, so it is its being unknown that
    // counts.
    Response r = server.post(body(Action::get_currency, {{"user_id", "bob"}},
                                  {{std::string(protocol::kSessionField), std::string(64, 'b')}}));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, "signed out: the session is not known");
}

}  // namespace
}  // namespace zestory::test
