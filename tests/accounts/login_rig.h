#pragma once
// The "Login" scene in a world with virtual time and a clean state, against a
// scripted loopback server (every action answered from a table, "Error! not
// scripted" otherwise); helpers press buttons through the real pointer path and
// type into input fields.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "../common/clean_state.h"
#include "../common/screen_rig.h"
#include "../common/stub_server.h"
#include "accounts/account_form.h"
#include "accounts/facebook_login.h"
#include "accounts/google_login.h"
#include "accounts/main_menu_ui.h"
#include "accounts/menu_canvas.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/net/reachability.h"
#include "platform/object/world.h"
#include "platform/services/push_service.h"
#include "platform/services/url_opener.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "scenes/login_scene.h"
#include "scenes/scratch_scene.h"
#include "scratch/ticket_parts.h"
#include "scratch/tutorial_ticket.h"
#include "shell/lobby.h"

namespace login_test {

using test_common::kFrame;

class LoginRig : public ::testing::Test, public test_common::ScreenRig {
  protected:
    void SetUp() override {
        dir_ = test_common::BeginCleanState("zestory-login-", 77);
        zs::UrlOpener::Clear();
        zs::UrlOpener::SetRecordOnly(true);
        zs::PushService::Global().Reset();
        zs::Reachability::Global().Override(std::nullopt);
        replies_ = {{"get_game_version", "1.0"},
                    {"set_login_data", "New User Login Success"},
                    {"get_user_numbers", "0,0,0,0,0,0;0,0,0,0,0,0;0,0,0,0,0,0"},
                    {"get_currency", "150,2.5"},
                    {"get_count_down", "5:4:3"},
                    {"get_user_data_scratch", "150;2.5;12"},
                    {"get_special_tickets", ""},
                    {"get_jackpot_value", "5000"},
                    {"edit_profile_data", "Success"},
                    {"set_special_tickets", "Success"},
                    {"update_tutorial_trigger", "Success"},
                    {"update_user_data_scratch", "Success"},
                    {"update_currency", "Success"}};
        server_ = std::make_unique<stub::Server>([this](const stub::Request& r) {
            std::lock_guard lock(mu_);
            if (auto st = statuses_.find(r.Action()); st != statuses_.end())
                return stub::Reply(bodies_.count(r.Action()) ? bodies_[r.Action()] : "unavailable",
                                   st->second);
            auto it = replies_.find(r.Action());
            return stub::Reply(it == replies_.end() ? "Error! not scripted" : it->second);
        });
        zs::Settings::Global().Set("serverUrl", server_->Url());
        zs::Settings::Global().Set("api_key", "test-key");
    }
    void TearDown() override {
        world_.reset();
        server_.reset();
        zs::UrlOpener::SetRecordOnly(false);
        zs::Reachability::Global().Override(std::nullopt);
        test_common::EndCleanState(dir_);
    }

    void Reply(const std::string& action, const std::string& body) {
        std::lock_guard lock(mu_);
        replies_[action] = body;
        statuses_.erase(action);
    }
    // `action` answered with an HTTP error status (a transport failure to the game).
    void ReplyStatus(const std::string& action, int status, const std::string& body = "") {
        std::lock_guard lock(mu_);
        statuses_[action] = status;
        if (body.empty())
            bodies_.erase(action);
        else
            bodies_[action] = body;
    }

    // A new process: a world with the persistent objects and the "Login" scene loaded.
    void Start() {
        world_ = std::make_unique<zs::World>();
        zestory::EnsurePersistentObjects(w());
        zestory::RegisterLoginScene(w());
        w().RegisterScene("Scratch", [this](zs::World&) { ++scratchLoads; });
        w().LoadSceneNow("Login");
        gm = zestory::GameManager::instance;
        Step();
    }

    zs::World& w() const override { return *world_; }
    bool Pump(const std::function<bool()>& done, double seconds = 10) {
        return stub::PumpUntil(w(), done, seconds);
    }
    zs::Button* FbButton() { return Named("FBLoginButton")->GetComponent<zs::Button>(); }
    zs::Button* GgButton() { return Named("GoogleLoginButton")->GetComponent<zs::Button>(); }
    zestory::AccountForm* Form() { return w().FindComponent<zestory::AccountForm>(); }
    zestory::FBLogin* Fb() {
        zs::Object* s = w().Get(w().FindComponent<zestory::MainMenuUI>()->LoginScriptsObj);
        return s->GetComponent<zestory::FBLogin>();
    }
    zestory::GoogleLogin* Gg() { return Fb()->GetObject().GetComponent<zestory::GoogleLogin>(); }
    // The loading panel's status line (the panel may be hidden).
    std::string Status() {
        zs::Object* o = w().Get(Fb()->StatusStringText.GetHandle());
        return o ? o->GetComponent<zs::Label>()->text : "";
    }
    // The text under the sign-in buttons, "" while it is hidden.
    std::string SignInError() {
        zs::Object* o = Named("SignInError");
        return o ? o->GetComponent<zs::Label>()->text : "";
    }
    bool MenuShown() { return Shown("MainMenuScreen"); }

    // Waits for the sign-in buttons, as the version check and start-up leave them.
    bool ButtonsReady() {
        return Pump([&] { return FbButton()->interactable && GgButton()->interactable; });
    }
    // Answers the first-sign-in form through its fields and button.
    void FillForm(const std::string& first, const std::string& last, const std::string& email) {
        ASSERT_TRUE(Pump([&] { return Form() && Form()->IsAsking(); }));
        auto type = [&](zs::Ref<zs::InputField> f, const std::string& text) {
            Tap(&f->GetObject());
            f->InsertText(text);
        };
        type(Form()->FirstName, first);
        type(Form()->LastName, last);
        type(Form()->Email, email);
        Tap(w().Get(Form()->Panel)->FindChild("OkButton"));
    }
    // Signs in with a button, answering the form when it asks. A new player (the
    // scripted server knows no one) then plays the tutorial ticket and closes the
    // calendar it opens, as a player does before using the menu.
    void SignIn(const std::string& button, const std::string& first = "Ann",
                const std::string& last = "Lee") {
        SignInToTheMenu(button, first, last);
        if (TutorialShown()) PlayTutorial();
    }
    // Signs in and stops when the menu opens (with the tutorial ticket up for a new player).
    void SignInToTheMenu(const std::string& button, const std::string& first = "Ann",
                         const std::string& last = "Lee") {
        ASSERT_TRUE(ButtonsReady());
        Tap(button);
        ASSERT_TRUE(Pump([&] { return MenuShown() || (Form() && Form()->IsAsking()); }));
        if (!MenuShown()) FillForm(first, last, "ann@example.org");
        ASSERT_TRUE(Pump([&] { return MenuShown(); }));
        Step();
    }

    // The tutorial ticket when it is up (it hides itself for a player who played it).
    zestory::TutorialTicket* Tutorial() {
        auto* t = w().FindComponent<zestory::TutorialTicket>();
        return t && t->GetObject().ActiveInHierarchy() ? t : nullptr;
    }
    bool TutorialShown() { return Tutorial() != nullptr; }
    // Zig-zag strokes with the pointer over the tutorial's silver, then the finger lifts.
    void ScratchTutorial() {
        zestory::TutorialTicket* t = Tutorial();
        ASSERT_NE(t, nullptr);
        zs::Rect r = zestory::CardOverlay(t->CardManager.Get())->WorldRect();
        zs::Input& in = w().GetInput();
        float left = r.Left() + 8, right = r.Right() - 8;
        in.QueuePointerDown({left, r.Top() + 8});
        Step();
        bool toRight = true;
        for (float y = r.Top() + 16; y < r.Bottom(); y += 30) {
            in.QueuePointerMove({toRight ? left : right, y});
            in.QueuePointerMove({toRight ? right : left, y});
            toRight = !toRight;
            Step();
        }
        in.QueuePointerUp({left, r.Bottom() - 8});
        Step();
    }
    // Plays the tutorial ticket: scratches it until it pays, waits for it to close and
    // closes the calendar it opens with the calendar's X.
    void PlayTutorial() {
        ASSERT_TRUE(Pump([&] { return Tutorial() && Tutorial()->isScratchAllowed; }));
        ScratchTutorial();
        ASSERT_FALSE(Tutorial()->isScratchAllowed) << "the tutorial did not finish";
        w().Advance(zestory::TutorialTicket::kCloseDelay + 0.1);
        ASSERT_FALSE(TutorialShown());
        ASSERT_TRUE(Shown("CalendarHolder"));
        Tap("CloseWindowButton");
        ASSERT_FALSE(Shown("CalendarHolder"));
    }
    std::string Requests(const std::string& action) {
        std::string out;
        for (const auto& r : server_->Requests())
            if (r.Action() == action) out += r.body + "\n";
        return out;
    }

    std::unique_ptr<zs::World> world_;
    std::unique_ptr<stub::Server> server_;
    std::mutex mu_;
    std::map<std::string, std::string> replies_;
    std::map<std::string, int> statuses_;
    std::map<std::string, std::string> bodies_;  // the bodies of those statuses
    zestory::GameManager* gm = nullptr;
    int scratchLoads = 0;
    std::filesystem::path dir_;
};

}  // namespace login_test
