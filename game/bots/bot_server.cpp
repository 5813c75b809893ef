#include "bots/bot_server.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <random>

#include "backend/database_manager.h"
#include "backend/reply_reader.h"
#include "backend/reply_text.h"
#include "backend/screens.h"
#include "core/game_manager.h"
#include "platform/http.h"
#include "platform/log.h"
#include "protocol/actions.h"

namespace zestory {
namespace {

constexpr double kFrame = 1.0 / 60;
// Wall-clock limit on waiting for the server; generous, it only stops a dead run.
constexpr auto kPatience = std::chrono::seconds(60);

std::string FreshPlayerId() {
    std::random_device rd;
    char buf[32];
    std::snprintf(buf, sizeof buf, "bot-%08x%08x", rd(), rd());
    return buf;
}

// Stands where a sign-in screen would: hears the end of the login chain.
class BotSignIn : public zs::Component, public SignInScreen {
    ZS_COMPONENT(BotSignIn)
  public:
    void LoadNextScene(std::optional<std::string> _error) override {
        told = true;
        error = std::move(_error);
    }
    bool told = false;
    std::optional<std::string> error;
};

}  // namespace

BotServerSession::BotServerSession(zs::World& world, std::string url, std::string playerId)
    : world_(world), url_(std::move(url)), playerId_(std::move(playerId)) {
    if (playerId_.empty()) playerId_ = FreshPlayerId();
}

bool BotServerSession::Pump(const std::function<bool()>& done) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > kPatience) return false;
        zs::Http::WaitForActivity(5);
        world_.Step(kFrame);
    }
    return true;
}

bool BotServerSession::SignIn(std::string& error) {
    DatabaseManager* client = DatabaseManager::instance;
    GameManager* gm = GameManager::instance;
    if (!client || !gm) {
        error = "no backend client or player state";
        return false;
    }
    client->serverUrl = url_;
    // The identity a sign-in kit would hand over.
    gm->userName = playerId_;
    gm->firstName = "Bot";
    gm->lastName = "Player";
    gm->_email = playerId_ + "@bots.invalid";
    gm->photoUrl = "";

    zs::Object* screen = world_.Create("BotSignIn");
    screen->MarkPersistent();  // outlives the scene loads the bot makes afterwards
    zs::Ref<BotSignIn> login = screen->AddComponent<BotSignIn>();
    client->Login(login.Get(), nullptr);
    bool told = Pump([&] { return login && login->told; });
    std::optional<std::string> outcome;
    if (told) outcome = login->error;
    world_.Destroy(screen);
    if (!told) {
        error = "the login chain did not finish";
        return false;
    }
    if (outcome) {
        error = "login failed: " + *outcome;
        return false;
    }
    zs::Log::Info("Bot: signed in as " + playerId_);
    return true;
}

bool BotServerSession::CheckWallet(std::ostream& out, std::string& error) {
    DatabaseManager* client = DatabaseManager::instance;
    GameManager* gm = GameManager::instance;
    if (!client || !gm) {
        error = "no backend client or player state";
        return false;
    }
    // Every save of the play must have been answered before the server is asked.
    if (!Pump([&] { return zs::Http::InFlight() == 0 && client->PendingWalletPushes() == 0; })) {
        error = "requests still in flight";
        return false;
    }
    auto req = client->Post(protocol::Action::get_user_data_scratch,
                            {{std::string(protocol::kUserIdField), gm->userName}});
    if (!Pump([&] { return req->done(); }) || !req->ok()) {
        error = "wallet check failed: " + (req->done() ? req->error() : "no answer");
        return false;
    }
    int32_t serverCoins = 0, serverTickets = 0;
    float serverDollars = 0;
    ReplyReader in(protocol::Action::get_user_data_scratch, req->body(),
                   protocol::kRecordSeparator);
    if (!in.Int(serverCoins, "coins")
             .Float(serverDollars, "dollars")
             .Int(serverTickets, "tickets")
             .ok()) {
        error = "wallet check: unreadable reply \"" + req->body() + "\"";
        return false;
    }
    // The client sends dollars with seven significant digits; compare what the wire carried.
    const float sentDollars =
        reply::ParseFloat(reply::FloatText(gm->currency2)).value_or(gm->currency2);
    bool match = serverCoins == gm->currency1 && serverTickets == gm->tickets &&
                 serverDollars == sentDollars;
    nlohmann::ordered_json line = {
        {"server",
         {{"coins", serverCoins}, {"dollars", serverDollars}, {"tickets", serverTickets}}},
        {"client",
         {{"coins", gm->currency1}, {"dollars", gm->currency2}, {"tickets", gm->tickets}}},
        {"match", match}};
    out << line.dump() << "\n" << std::flush;
    if (!match) error = "the server's wallet differs from the game's";
    return match;
}

}  // namespace zestory
