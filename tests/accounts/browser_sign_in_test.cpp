// Sign-in in the browser against real providers run here: a certified OpenID Connect provider
// (the npm package oidc-provider) and a stand-in of Facebook's dialog and Graph endpoints,
// with the real zestory-server verifying what the game sends. The player's part in the browser
// (the provider's login and consent pages) is played by tests/node/browser_step.mjs over HTTP.
#include "accounts/browser_sign_in.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>

#include "../backend/live_server.h"
#include "../backend/rig.h"
#include "../common/clean_state.h"
#include "../common/stub_server.h"
#include "accounts/facebook_login.h"
#include "accounts/google_login.h"
#include "backend/database_manager.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "node_process.h"
#include "platform/net/loopback_listener.h"
#include "platform/object/log.h"
#include "platform/services/url_opener.h"
#include "platform/storage/settings.h"
#include "protocol/actions.h"
#include "protocol/form.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"

namespace {

using sign_in_test::NodeProcess;
using zestory::protocol::Action;

constexpr const char* kClientId = "zestory-game";

class BrowserSignIn : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef ZESTORY_SERVER_BIN
        GTEST_SKIP() << "no server binary in this build";
#endif
        ASSERT_TRUE(sign_in_test::NodePackagesInstalled())
            << "the tests' Node packages are missing: run scripts/install-deps";
        dir_ = test_common::BeginCleanState("zestory-browser-sign-in-", 8);
        zs::UrlOpener::Clear();
        zs::UrlOpener::SetRecordOnly(true);
    }
    void TearDown() override {
        // The kits first: their requests and pollers belong to the world.
        zs::SignInKit::Install("google", nullptr);
        zs::SignInKit::Install("facebook", nullptr);
        world_.reset();
        zs::UrlOpener::SetRecordOnly(false);
        test_common::EndCleanState(dir_);
    }

    // The game's settings for `server`, with the providers' own.
    void UseServer(const std::string& url, const std::map<std::string, std::string>& providers) {
        backend_test::UseServer(url);
        for (const auto& [k, v] : providers) zs::Settings::Global().Set(k, v);
    }
    // A new process of the game on the "Login" scene, signing in through the browser.
    void NewProcess() {
        zs::SignInKit::Install("google", nullptr);
        zs::SignInKit::Install("facebook", nullptr);
        world_.reset();
        zestory::LotteryController::instance.reset();
        world_ = std::make_unique<zs::World>();
        zestory::EnsurePersistentObjects(*world_);
        zestory::RegisterGameScenes(*world_);
        zestory::InstallBrowserSignIn();
        world_->LoadSceneNow("Login");
    }
    bool Pump(const std::function<bool()>& done, double seconds = 30) {
        return stub::PumpUntil(*world_, done, seconds);
    }
    template <class Screen>
    bool MenuShown() {
        auto* s = world_->FindComponent<Screen>();
        zs::Object* m = s ? world_->Get(s->MainMenuScreen) : nullptr;
        return m && m->ActiveInHierarchy();
    }

    // Presses the screen's button (unless start-up signed in again by itself), plays the
    // browser step as `login` and waits for the sign-in to end: "" once the main menu shows,
    // else the text the screen shows.
    template <class Screen>
    std::string SignIn(const std::string& login) {
        // The sign-in screen comes up once the version check has passed.
        Screen* screen = nullptr;
        if (!Pump([&] { return (screen = world_->FindComponent<Screen>()) != nullptr; }))
            return "no sign-in screen";
        zs::Ref<Screen> ref(screen);
        size_t opened = zs::UrlOpener::Opened().size();
        auto button = [&] {
            if constexpr (std::is_same_v<Screen, zestory::GoogleLogin>)
                return ref->GoogleLoginButton.Get();
            else
                return ref->FBLoginButton.Get();
        };
        if (!Pump([&] {
                return zs::UrlOpener::Opened().size() > opened ||
                       (ref && button() && button()->interactable);
            }))
            return "the sign-in screen never took presses";
        if (zs::UrlOpener::Opened().size() == opened) button()->Click();
        if (!Pump([&] { return zs::UrlOpener::Opened().size() > opened; }))
            return "the browser was never opened";
        lastUrl_ = zs::UrlOpener::Opened().back();
        NodeProcess browser("browser_step.mjs", {lastUrl_, login});
        int status = -1;
        bool ended = Pump([&] {
            return browser.Exited(&status) &&
                   (MenuShown<Screen>() ||
                    (ref && !ref->loadNextSceneCalls.empty() && ref->loadNextSceneCalls.back()));
        });
        browserOutput_ = browser.Output();
        if (!ended) return "the sign-in did not end; browser: " + browserOutput_;
        if (MenuShown<Screen>()) return "";
        return ref->loadNextSceneCalls.back().value_or("(no text)");
    }

    // The server's answer to a form of the game's (api_key and flag first).
    std::string Post(Action action, zestory::protocol::Form fields, bool tableFieldsOnly = false) {
        auto* db = zestory::DatabaseManager::instance;
        zestory::protocol::Form extra;
        if (!tableFieldsOnly) {
            const auto& info = zestory::protocol::action_info(action);
            for (auto it = fields.begin(); it != fields.end();) {
                bool listed = std::find(info.fields.begin(), info.fields.end(), it->first) !=
                              info.fields.end();
                if (listed) {
                    ++it;
                } else {
                    extra.push_back(*it);
                    it = fields.erase(it);
                }
            }
        }
        zestory::protocol::Form form = db->BuildForm(action, fields);
        form.insert(form.end(), extra.begin(), extra.end());
        auto req = zs::Http::PostForm(db->serverUrl, zestory::protocol::encode_form(form));
        EXPECT_TRUE(Pump([&] { return req->IsDone(); }));
        return req->Ok() ? req->Body() : "(failed: " + req->Error() + ")";
    }
    std::string Record(const std::string& user) {
        return Post(Action::get_all_user_data, {{"user_id", user}});
    }
    // The proof the kit gave the last sign-in.
    zestory::protocol::Form LastProof(zs::SignInKit& kit) {
        auto u = kit.CurrentUser();
        return u ? zestory::protocol::Form(u->serverProof.begin(), u->serverProof.end())
                 : zestory::protocol::Form{};
    }
    // "open_session" of `user` on a device of the test's, with `proof` after its own fields.
    std::string OpenSession(const std::string& user, const zestory::protocol::Form& proof) {
        zestory::protocol::Form f = {{"user_id", user}, {"device_id", "test-device"}};
        f.insert(f.end(), proof.begin(), proof.end());
        return Post(Action::open_session, f);
    }

    std::filesystem::path dir_;
    std::unique_ptr<zs::World> world_;
    std::string lastUrl_, browserOutput_;
};

std::string ServerSettings(const nlohmann::json& extra) {
    nlohmann::json s = {{"api_key", backend_test::kApiKey},
                        {"access_log", false},
                        {"sign_in_allow_loopback_http", true},
                        {"require_sessions", true},
                        {"oidc_key_refresh_min_seconds", 0}};
    s.update(extra);
    return s.dump();
}

TEST_F(BrowserSignIn, OpenIdFromTheButtonToTheServerAcrossAKeyRotation) {
    NodeProcess provider("oidc_provider.mjs", {kClientId});
    std::optional<std::string> issuer = provider.LineStartingWith("issuer ");
    ASSERT_TRUE(issuer) << provider.Output();
    backend_test::LiveServer server(
        ServerSettings({{"oidc_issuer", *issuer}, {"oidc_client_id", kClientId}}));
    ASSERT_FALSE(server.url().empty());
    UseServer(server.url(), {{"oidcIssuer", *issuer}, {"oidcClientId", kClientId}});

    NewProcess();
    ASSERT_EQ(SignIn<zestory::GoogleLogin>("alice"), "") << browserOutput_;
    // The authorization request: PKCE, a state and a nonce, back to the loopback listener.
    for (const char* part : {"code_challenge_method=S256", "code_challenge=", "state=", "nonce=",
                             "redirect_uri=http%3A%2F%2F127.0.0.1%3A"})
        EXPECT_NE(lastUrl_.find(part), std::string::npos) << part << " in " << lastUrl_;
    EXPECT_NE(browserOutput_.find("return to Zestory"), std::string::npos) << browserOutput_;
    EXPECT_EQ(zestory::GameManager::instance->userName, "alice");
    EXPECT_EQ(zestory::GameManager::instance->firstName, "alice");
    EXPECT_TRUE(zestory::GameManager::instance->signInProof.empty());
    EXPECT_EQ(Record("alice").rfind("alice@example.test;alice;Tester;", 0), 0u) << Record("alice");

    // The token that signed in cannot sign in again, nor with another nonce, nor altered.
    zestory::protocol::Form proof = LastProof(zs::SignInKit::Google());
    ASSERT_EQ(proof.size(), 2u);
    EXPECT_EQ(OpenSession("alice", proof), "Error! this sign-in was used already");
    EXPECT_EQ(OpenSession("alice", {proof[0], {"nonce", "another"}}),
              "Error! the ID token is not this sign-in's");
    std::string altered = proof[0].second;
    altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(OpenSession("alice", {{"id_token", altered}, proof[1]}).rfind("Error! ", 0), 0u);
    // And no device key opens a session of the provider's player.
    EXPECT_EQ(OpenSession("alice", {{"challenge", std::string(64, 'a')},
                                    {"signature", std::string(128, 'b')}}),
              "Error! this player signs in with their provider");

    // A new process signs in again by itself (the method used last), as the same player.
    NewProcess();
    ASSERT_EQ(SignIn<zestory::GoogleLogin>("alice"), "") << browserOutput_;

    // The provider rotates to a key of the other kind; the server has not seen its id.
    provider.WriteLine("rotate");
    ASSERT_TRUE(provider.LineStartingWith("rotated ")) << provider.Output();
    NewProcess();
    ASSERT_EQ(SignIn<zestory::GoogleLogin>("bob"), "") << browserOutput_;
    EXPECT_EQ(zestory::GameManager::instance->userName, "bob");
    EXPECT_EQ(Record("bob").rfind("bob@example.test;", 0), 0u);
}

TEST_F(BrowserSignIn, AServerThatIsNotTheTokensAudienceChangesNothing) {
    NodeProcess provider("oidc_provider.mjs", {kClientId});
    std::optional<std::string> issuer = provider.LineStartingWith("issuer ");
    ASSERT_TRUE(issuer) << provider.Output();
    backend_test::LiveServer server(
        // Without sessions, so that the test may ask for the player's record unsigned.
        ServerSettings({{"oidc_issuer", *issuer},
                        {"oidc_client_id", "another-game"},
                        {"require_sessions", false}}));
    ASSERT_FALSE(server.url().empty());
    UseServer(server.url(), {{"oidcIssuer", *issuer}, {"oidcClientId", kClientId}});
    NewProcess();
    EXPECT_EQ(SignIn<zestory::GoogleLogin>("carol"), "Error! the ID token is for another client");
    EXPECT_EQ(Record("carol"), "Error! unknown player");
    auto* g = world_->FindComponent<zestory::GoogleLogin>();
    EXPECT_TRUE(g->GoogleLoginButton->interactable);
}

TEST_F(BrowserSignIn, FacebookDialogThenTheServersTokenInspection) {
    NodeProcess graph("facebook_stand_in.mjs", {"4242", "app-secret", "1001"});
    std::optional<std::string> base = graph.LineStartingWith("graph ");
    ASSERT_TRUE(base) << graph.Output();
    backend_test::LiveServer server(ServerSettings({{"facebook_app_id", "4242"},
                                                    {"facebook_app_secret", "app-secret"},
                                                    {"facebook_graph_url", *base}}));
    ASSERT_FALSE(server.url().empty());
    UseServer(server.url(), {{"facebookAppId", "4242"},
                             {"facebookDialogUrl", *base + "/dialog/oauth"},
                             {"facebookGraphUrl", *base}});
    NewProcess();
    ASSERT_EQ(SignIn<zestory::FBLogin>("-"), "") << browserOutput_;
    EXPECT_NE(lastUrl_.find("scope=public_profile%2Cemail"), std::string::npos) << lastUrl_;
    EXPECT_EQ(zestory::GameManager::instance->userName, "1001");
    EXPECT_EQ(Record("1001").rfind("1001@example.test;Fay;Book;", 0), 0u) << Record("1001");

    // Once Facebook says the token is no longer valid, it signs no one in.
    zestory::protocol::Form proof = LastProof(zs::SignInKit::Facebook());
    ASSERT_EQ(proof.size(), 1u);
    graph.WriteLine("revoke");
    ASSERT_TRUE(graph.LineStartingWith("revoked"));
    EXPECT_EQ(OpenSession("1001", proof), "Error! the Facebook token is not valid");
}

}  // namespace

namespace {

// A GET of `target` on 127.0.0.1:`port` from another thread (the listener answers from the
// frame loop): the reply's status line, once it comes.
std::future<std::string> GetLater(uint16_t port, std::string target) {
    return std::async(std::launch::async, [port, target] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            if (send(fd, req.data(), req.size(), 0) > 0) {
                char buf[4096];
                ssize_t n;
                while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, size_t(n));
            }
        }
        close(fd);
        return reply.substr(0, reply.find("\r\n"));
    });
}

std::string QueryValue(const std::string& url, const std::string& name) {
    zestory::protocol::Form fields;
    std::string why;
    zestory::protocol::decode_form(url.substr(url.find('?') + 1), fields, why);
    for (auto& [k, v] : fields)
        if (k == name) return v;
    return "";
}

class BrowserStep : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test_common::BeginCleanState("zestory-browser-step-", 9);
        zs::UrlOpener::Clear();
        zs::UrlOpener::SetRecordOnly(true);
        zs::Settings::Global().Set("facebookAppId", "4242");
        // Never reached: the test is the browser, and no code gets as far as an exchange.
        zs::Settings::Global().Set("facebookDialogUrl", "http://127.0.0.1:9/dialog/oauth");
        zs::Settings::Global().Set("facebookGraphUrl", "http://127.0.0.1:9");
    }
    void TearDown() override {
        kit_.reset();
        zs::UrlOpener::SetRecordOnly(false);
        test_common::EndCleanState(dir_);
    }
    // Starts a Facebook sign-in; the port and state of its redirect address.
    void Start() {
        kit_ = zestory::MakeBrowserSignInKit("facebook");
        kit_->LogIn({"public_profile"}, [this](const zs::KitResult& r) { result_ = r; });
        ASSERT_TRUE(stub::PumpUntil(world_, [] { return !zs::UrlOpener::Opened().empty(); }));
        std::string url = zs::UrlOpener::Opened().back();
        std::string redirect = QueryValue(url, "redirect_uri");
        port_ = uint16_t(std::stoi(redirect.substr(std::string("http://127.0.0.1:").size())));
        state_ = QueryValue(url, "state");
        ASSERT_FALSE(state_.empty());
        ASSERT_EQ(QueryValue(url, "code_challenge_method"), "S256");
    }
    std::string Visit(const std::string& target) {
        auto reply = GetLater(port_, target);
        EXPECT_TRUE(stub::PumpUntil(world_, [&] {
            return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        world_.Step(1.0 / 60);
        return reply.get();
    }

    std::filesystem::path dir_;
    zs::World world_;
    std::unique_ptr<zs::SignInKit> kit_;
    std::optional<zs::KitResult> result_;
    uint16_t port_ = 0;
    std::string state_;
};

TEST_F(BrowserStep, OnlyThisSignInsStateEndsItAndARefusalIsACancel) {
    zs::LogCapture log;
    Start();
    // The log names the provider's page but keeps the sign-in's state out of it.
    EXPECT_TRUE(log.Contains("Link (not opened): http://127.0.0.1:9/dialog/oauth"));
    EXPECT_FALSE(log.Contains(state_));
    // Another page, another state, no state: refused, and the sign-in waits on.
    EXPECT_EQ(Visit("/favicon.ico"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(Visit("/callback?code=x&state=someone-else"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(Visit("/callback?code=x"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(Visit("/callback?code=" + std::string(zs::LoopbackListener::kMaxHeadBytes, 'x') +
                    "&state=" + state_),
              "HTTP/1.1 400 Bad Request");
    EXPECT_FALSE(result_);
    // The player said no at the provider: the sign-in is cancelled, nothing logged in.
    EXPECT_EQ(Visit("/callback?error=access_denied&state=" + state_), "HTTP/1.1 200 OK");
    ASSERT_TRUE(stub::PumpUntil(world_, [&] { return result_.has_value(); }));
    EXPECT_EQ(result_->status, zs::KitStatus::Cancelled);
    EXPECT_FALSE(kit_->IsLoggedIn());
}

TEST_F(BrowserStep, ABrowserThatNeverComesBackEndsTheSignIn) {
    zs::Settings::Global().Set("signInTimeoutSeconds", 0.3);
    Start();
    ASSERT_TRUE(stub::PumpUntil(
        world_, [&] { return result_.has_value(); }, 5));
    EXPECT_EQ(result_->status, zs::KitStatus::Faulted);
    EXPECT_NE(result_->error.find("in time"), std::string::npos) << result_->error;
}

}  // namespace
