#include "bots/bot_server.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "accounts/account_form.h"
#include "accounts/facebook_login.h"
#include "accounts/main_menu_ui.h"
#include "backend/database_manager.h"
#include "backend/reply_reader.h"
#include "backend/reply_text.h"
#include "backend/screens.h"
#include "bots/bot_kit.h"
#include "core/game_manager.h"
#include "core/scene_names.h"
#include "platform/net/http.h"
#include "platform/object/log.h"
#include "platform/services/sign_in_kit.h"
#include "platform/widgets/widgets.h"
#include "protocol/actions.h"
#include "scenes/login_scene.h"
#include "shell/game_version_check.h"

namespace zestory {
namespace {

constexpr double kFrame = 1.0 / 60;
// Wall-clock limit on waiting for the server; generous, it only stops a dead run.
constexpr auto kPatience = std::chrono::seconds(60);

}  // namespace

BotServerSession::BotServerSession(zs::World& world, std::string url, std::string playerId)
    : world_(world), url_(std::move(url)), playerId_(std::move(playerId)) {}

// Tests `done` before the first frame, so a condition that already holds costs no step. Each round
// steps one fixed frame however long the network wait took, so game time and wall time drift
// apart; the limit counts wall time only.
bool BotServerSession::Pump(const std::function<bool()>& done) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > kPatience) return false;
        zs::Http::WaitForActivity(5);
        world_.Step(kFrame);
    }
    return true;
}

namespace {
// A press and release on the middle of an object, one frame each.
void Tap(zs::World& w, zs::Object* o) {
    zs::Vec2 p = o->WorldRect().center;
    w.GetInput().QueuePointerDown(p);
    w.Step(kFrame);
    w.GetInput().QueuePointerUp(p);
    w.Step(kFrame);
}

void Type(zs::World& w, zs::InputField* f, const std::string& text) {
    if (!f) return;
    Tap(w, &f->GetObject());
    f->InsertText(text);
}
}  // namespace

bool BotServerSession::SignIn(std::string& error) {
    DatabaseManager* client = DatabaseManager::instance;
    GameManager* gm = GameManager::instance;
    if (!client || !gm) {
        error = "no backend client or player state";
        return false;
    }
    client->serverUrl = url_;
    // Each session starts signed out of the kits (an earlier session of this process
    // may still hold one).
    zs::SignInKit::Facebook().LogOut();
    zs::SignInKit::Google().LogOut();
    // A bot player known by id signs in silently, as a returning player does; a
    // fresh one answers the first-sign-in form like a new player. The account file of
    // that id, when this device has it, is kept as it is: its device key is what the
    // server knows the player by (a new one would not be taken for an id it knows).
    auto kept = zs::LocalAccounts::Load("facebook");
    if (!playerId_.empty() && !(kept && kept->id == playerId_)) {
        zs::LocalAccounts::Account a{playerId_, {"Bot", "Player", playerId_ + "@bots.invalid", ""}};
        if (!zs::LocalAccounts::Save("facebook", a)) {
            error = "cannot keep the bot's account";
            return false;
        }
    }
    RegisterLoginScene(world_);
    world_.LoadSceneNow(SceneNames::Login);
    auto* fb = world_.FindComponent<MainMenuUI>();
    zs::Object* button = fb ? world_.Get(fb->FB_Login_Button.GetHandle()) : nullptr;
    if (!button) {
        error = "no sign-in screen";
        return false;
    }
    auto* fbButton = button->GetComponent<zs::Button>();
    // The version check passes and start-up enables the buttons. A check whose
    // request has ended while it still shows did not pass: sign-in never starts.
    auto* check = world_.FindComponent<GameVersionCheck>();
    zs::Handle checkObj = check ? check->GetObject().GetHandle() : zs::Handle{};
    int frames = 0;
    auto checkStuck = [&] {
        zs::Object* c = world_.Get(checkObj);
        return ++frames > 30 && zs::Http::InFlight() == 0 && c && c->ActiveInHierarchy();
    };
    zs::Handle menuScreen = fb->MainMenuScreen;
    auto menuShown = [&] {
        zs::Object* m = world_.Get(menuScreen);
        return m && m->ActiveInHierarchy();
    };
    // (Start-up may sign in again by itself with the method used last.)
    auto ready = [&] { return fbButton->interactable && button->ActiveInHierarchy(); };
    if (!Pump([&] { return ready() || menuShown() || checkStuck(); }) ||
        !(ready() || menuShown())) {
        error =
            "the version check did not pass (the server is unreachable or wants another version)";
        return false;
    }
    if (!menuShown()) Tap(world_, button);
    AccountForm* form = world_.FindComponent<AccountForm>();
    zs::Ref<FBLogin> early(world_.FindComponent<FBLogin>());
    auto refused = [&] {
        return early && !early->loadNextSceneCalls.empty() && early->loadNextSceneCalls.back();
    };
    if (!Pump([&] { return menuShown() || (form && form->IsAsking()) || refused(); })) {
        error = "the sign-in did not go on";
        return false;
    }
    if (refused()) {
        error = "login failed: " + *early->loadNextSceneCalls.back();
        return false;
    }
    if (!menuShown() && form && form->IsAsking()) {
        Type(world_, form->FirstName.Get(), "Bot");
        Type(world_, form->LastName.Get(), "Player");
        Type(world_, form->Email.Get(), "bot@bots.invalid");
        if (zs::Object* ok = world_.Get(form->Panel))
            if (zs::Object* okButton = ok->FindChild("OkButton")) Tap(world_, okButton);
    }
    auto* login = world_.FindComponent<FBLogin>();
    zs::Ref<FBLogin> loginRef(login);
    if (!Pump([&] {
            return menuShown() || (loginRef && !loginRef->loadNextSceneCalls.empty() &&
                                   loginRef->loadNextSceneCalls.back());
        })) {
        error = "the main menu did not open";
        return false;
    }
    if (!menuShown()) {
        error = "login failed: " + *loginRef->loadNextSceneCalls.back();
        return false;
    }
    playerId_ = gm->userName;
    zs::Log::Info("Bot: signed in as " + playerId_);
    return true;
}

bool BotServerSession::AskAsPlayer(protocol::Action action, std::string_view what,
                                   std::string& body, std::string& error) {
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
    auto req = client->Post(action, {{std::string(protocol::kUserIdField), gm->userName}});
    if (!Pump([&] { return req->IsDone(); }) || !req->Ok()) {
        error = std::string(what) + " failed: " + (req->IsDone() ? req->Error() : "no answer");
        return false;
    }
    body = req->Body();
    return true;
}

bool BotServerSession::CheckWallet(std::ostream& out, std::string& error) {
    std::string body;
    if (!AskAsPlayer(protocol::Action::get_user_data_scratch, "wallet check", body, error))
        return false;
    GameManager* gm = GameManager::instance;
    int32_t serverCoins = 0, serverTickets = 0;
    float serverDollars = 0;
    ReplyReader in(protocol::Action::get_user_data_scratch, body, protocol::kRecordSeparator);
    if (!in.Int(serverCoins, "coins")
             .Float(serverDollars, "dollars")
             .Int(serverTickets, "tickets")
             .ok()) {
        error = "wallet check: unreadable reply \"" + body + "\"";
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
    out << JsonLine(line) << "\n" << std::flush;
    if (!match) error = "the server's wallet differs from the game's";
    return match;
}

bool BotServerSession::ServerTutorialFlag(bool& played, std::string& error) {
    std::string body;
    if (!AskAsPlayer(protocol::Action::get_all_user_data, "player record", body, error))
        return false;
    std::string ignored;
    ReplyReader in(protocol::Action::get_all_user_data, body, protocol::kRecordSeparator);
    // The reader moves through the record in order, so each field before the flag must be
    // consumed. Counting from 0, the four texts are fields 0 to 3 and the skip covers 4 to 13,
    // which leaves the reader at 14.
    in.Text(ignored, "e-mail")
        .Text(ignored, "first name")
        .Text(ignored, "last name")
        .Text(ignored, "phone number")
        .Skip(10, "fields 4 to 13")
        .Flag(played, "1", "tutorial flag (field 14)");
    if (!in.ok()) {
        // The record is long, so only its first 200 characters go into the message.
        error = "player record: unreadable reply \"" + body.substr(0, 200) + "\"";
        return false;
    }
    return true;
}

}  // namespace zestory
