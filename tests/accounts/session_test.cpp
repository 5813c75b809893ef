// The server's session through the sign-in screen, against a scripted server: the
// device account's key answers the challenge, every later request carries the
// session, a refused session on any action sends the player back to the sign-in
// screen with the server's reason, and log-out ends the session on the server.
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>

#include "backend/database_manager.h"
#include "login_rig.h"
#include "platform/services/device_key.h"
#include "platform/services/sign_in_kit.h"

namespace login_test {
namespace {

namespace proto = zestory::protocol;

const std::string kChallenge(64, 'c');
const std::string kToken(64, 'e');

std::vector<unsigned char> Bytes(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

bool Verifies(const std::string& publicKey, const std::string& message, const std::string& sig) {
    auto key = Bytes(publicKey), s = Bytes(sig);
    EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = k && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, k) == 1 &&
              EVP_DigestVerify(ctx, s.data(), s.size(),
                               reinterpret_cast<const unsigned char*>(message.data()),
                               message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(k);
    return ok;
}

class SessionSignIn : public LoginRig {
  protected:
    void SetUp() override {
        LoginRig::SetUp();
        Reply("get_session_challenge", kChallenge);
        Reply("open_session", kToken + ";1900000000");
    }
    std::vector<stub::Request> All(const std::string& action) {
        std::vector<stub::Request> out;
        for (const auto& r : server_->Requests())
            if (r.Action() == action) out.push_back(r);
        return out;
    }
    std::string AccountFile() { return zs::LocalAccounts::Folder() + "/account-facebook.json"; }
};

TEST_F(SessionSignIn, TheDeviceKeyAnswersTheChallengeAndEveryLaterRequestCarriesTheSession) {
    Start();
    SignIn("FBLoginButton");
    auto opened = All("open_session");
    ASSERT_EQ(opened.size(), 1u);
    const stub::Request o = opened[0];
    const std::string device = o.Field("device_id");
    EXPECT_EQ(device, zestory::DatabaseManager::DeviceId());
    EXPECT_EQ(o.Field("challenge"), kChallenge);
    EXPECT_EQ(o.Field("session"), "");
    EXPECT_TRUE(Verifies(o.Field("public_key"),
                         proto::session_proof_message(kChallenge, gm->userName, device),
                         o.Field("signature")));
    // Every request after it that names the player carries the session, last.
    bool after = false;
    int carried = 0;
    for (const auto& r : server_->Requests()) {
        if (r.Action() == "open_session") {
            after = true;
            continue;
        }
        auto action = proto::find_action(r.Action());
        if (!after || !action || !proto::sends_session(proto::action_info(*action))) continue;
        EXPECT_EQ(r.form.back(), (std::pair<std::string, std::string>{"session", kToken}))
            << r.Action();
        ++carried;
    }
    EXPECT_GE(carried, 6);  // the login and its chain at least
    // The private key is in the account file, the player's alone; the log has no token.
    struct stat st {};
    ASSERT_EQ(::stat(AccountFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto account = zs::LocalAccounts::Load("facebook");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->deviceKey.size(), 64u);

    // The next process signs in again by itself, with the same key.
    world_.reset();
    zs::SignInKit::ResetAll();
    zestory::GoogleLogin::_auth = nullptr;
    Start();
    ASSERT_TRUE(Pump([&] { return MenuShown(); }));
    opened = All("open_session");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].Field("public_key"), o.Field("public_key"));
}

TEST_F(SessionSignIn, ARefusedSessionOnAnyActionGoesBackToTheSignInScreenWithTheReason) {
    Start();
    SignIn("FBLoginButton");
    const std::string id = gm->userName;
    ReplyStatus("get_currency", 401, "signed out: the session was ended");
    zestory::DatabaseManager::instance->GetUserCurrencies();
    ASSERT_TRUE(Pump([&] { return Shown("LoginScreen") && !MenuShown(); }));
    ASSERT_TRUE(ButtonsReady());
    EXPECT_EQ(SignInError(), "Signed out: the session was ended. Please sign in again.");
    EXPECT_EQ(gm->userName, "");
    EXPECT_EQ(zestory::DatabaseManager::instance->SessionToken(), "");
    // Not a dead end: the same account signs in again and gets a new session.
    Reply("get_currency", "150,2.5");
    SignInToTheMenu("FBLoginButton");
    EXPECT_EQ(gm->userName, id);
    EXPECT_EQ(zestory::DatabaseManager::instance->SessionToken(), kToken);
    EXPECT_EQ(All("open_session").size(), 2u);
}

TEST_F(SessionSignIn, LogOutEndsTheSessionOnTheServer) {
    Start();
    SignIn("FBLoginButton");
    Tap("SidebarButton");
    Tap("LogOutButton");
    Tap("YesButton");
    ASSERT_TRUE(Pump([&] { return !All("close_session").empty(); }));
    auto closed = All("close_session");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Field("session"), kToken);
    EXPECT_EQ(closed[0].Field("user_id"), All("open_session")[0].Field("user_id"));
    EXPECT_EQ(zestory::DatabaseManager::instance->SessionToken(), "");
    ASSERT_TRUE(ButtonsReady());
    EXPECT_EQ(SignInError(), "");  // a log-out is no refusal
}

TEST_F(SessionSignIn, AnAccountFileFromBeforeDeviceKeysGetsOneAtItsNextSignIn) {
    std::filesystem::create_directories(zs::LocalAccounts::Folder());
    {
        std::ofstream f(AccountFile());
        f << R"({"id": "1234567890123456", "firstName": "Ann", "lastName": "Lee",)"
          << R"( "email": "ann@example.org", "picture": ""})";
    }
    Start();
    SignIn("FBLoginButton");
    EXPECT_EQ(gm->userName, "1234567890123456");
    auto account = zs::LocalAccounts::Load("facebook");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->deviceKey.size(), 64u);
    EXPECT_EQ(account->details.firstName, "Ann");
    auto opened = All("open_session");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Field("public_key"), zs::DeviceKey::PublicKey(account->deviceKey));
}

}  // namespace
}  // namespace login_test
