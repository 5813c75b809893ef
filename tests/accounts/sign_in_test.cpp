// Sign-in through the "Login" scene's buttons with the desktop kits, automatic
// sign-in, the kits' failure paths, log-out and what it leaves behind.
#include <fstream>

#include "backend/database_manager.h"
#include "login_rig.h"
#include "platform/object/log.h"
#include "platform/services/sign_in_kit.h"

namespace login_test {
namespace {

using zestory::PrefKeys::EnableLogin;
using zestory::PrefKeys::PreviousLogin;

// The steps build on each other in one world: the second Facebook sign-in is silent because the
// first one stored an account, and fbId from the first pass is what both later sign-ins are
// compared with. Moving a block changes what the ones after it prove.
TEST_F(LoginRig, FirstSignInAsksOnceLaterOnesAreSilentAndEachProviderKeepsItsOwnId) {
    Start();
    EXPECT_TRUE(Shown("LoginScreen"));
    ASSERT_TRUE(ButtonsReady());
    EXPECT_FALSE(MenuShown());

    Tap("FBLoginButton");
    EXPECT_TRUE(Shown("LoadingPanel"));
    EXPECT_EQ(Status(), "Loading...");
    EXPECT_FALSE(FbButton()->interactable);
    FillForm("Ann", "Lee", "ann@example.org");
    ASSERT_TRUE(Pump([&] { return MenuShown(); }));
    EXPECT_FALSE(Shown("LoginScreen"));

    // The identity is the kit's: `userName` is its stable id, never a display name.
    const std::string fbId = gm->userName;
    // The account is read back from LocalAccounts, so the id in gm is checked against a second
    // source.
    auto stored = zs::LocalAccounts::Load("facebook");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, fbId);
    EXPECT_EQ(gm->firstName, "Ann");
    EXPECT_EQ(gm->lastName, "Lee");
    EXPECT_EQ(zs::Prefs::Global().GetString(PreviousLogin), "FB");
    // The whole chain ran and the menu shows what the server gave.
    EXPECT_NE(Requests("set_login_data").find("user_id=" + fbId), std::string::npos);
    EXPECT_EQ(Named("UserDisplayName")->GetComponent<zs::Label>()->text, "Ann L.");
    EXPECT_EQ(Named("CoinsCurrency")->GetComponent<zs::Label>()->text, "150");
    EXPECT_EQ(Named("DollarCurrency")->GetComponent<zs::Label>()->text, "$2.5");
    EXPECT_EQ(Named("TicketLeft")->GetComponent<zs::Label>()->text, "12");
    // A new player first plays the tutorial ticket (half a dollar), then uses the menu.
    PlayTutorial();
    // $2.5 plus the tutorial's 0.5 makes 3, and the label shows it without a decimal part.
    EXPECT_EQ(Named("DollarCurrency")->GetComponent<zs::Label>()->text, "$3");

    // Log out from the side bar; the scene comes back with the buttons usable.
    gm->userImageDataForWinnerScreen = "255@*@216";
    // Together with the image data above and the flag below, this plants leftovers by hand.
    // Without them the empty values checked after the log-out could also come from fields that
    // were never set.
    gm->specialTicketsList = "Ticket_3;";
    gm->isTutorialPlayed = true;
    Tap("SidebarButton");
    Tap("LogOutButton");
    Tap("YesButton");
    Step(2);
    EXPECT_TRUE(Shown("LoginScreen"));
    EXPECT_FALSE(MenuShown());
    EXPECT_FALSE(zs::Prefs::Global().HasKey(PreviousLogin));
    EXPECT_FALSE(zs::Prefs::Global().HasKey(EnableLogin));  // consumed by the menu screen
    EXPECT_TRUE(FbButton()->interactable);
    EXPECT_TRUE(GgButton()->interactable);
    EXPECT_FALSE(zs::SignInKit::Facebook().IsLoggedIn());
    EXPECT_EQ(gm->userName, "");
    EXPECT_EQ(gm->userImageDataForWinnerScreen, "");
    EXPECT_EQ(gm->specialTicketsList, "");
    EXPECT_FALSE(gm->isTutorialPlayed);
    EXPECT_FALSE(Shown("FrontPanel"));  // no one's balances on the sign-in screen

    // The same provider again: no form, the same player.
    Tap("FBLoginButton");
    ASSERT_TRUE(Pump([&] { return MenuShown(); }));
    EXPECT_FALSE(Form()->IsAsking());
    EXPECT_EQ(gm->userName, fbId);
    PlayTutorial();  // the scripted server keeps no tutorial flag

    // Someone else on the other provider gets another id.
    Tap("SidebarButton");
    Tap("LogOutButton");
    Tap("YesButton");
    Step(2);
    SignIn("GoogleLoginButton", "Bob", "Ray");
    EXPECT_NE(gm->userName, fbId);
    EXPECT_EQ(gm->firstName, "Bob");
    EXPECT_EQ(zs::Prefs::Global().GetString(PreviousLogin), "Google");
}

// The first-sign-in form: Tab goes from field to field in order and round; a refusal
// stays while what it asks for is missing and goes as soon as it is fixed.
TEST_F(LoginRig, TheFormWalksItsFieldsAndDropsARefusalOnceFixed) {
    Start();
    ASSERT_TRUE(ButtonsReady());
    Tap("FBLoginButton");
    ASSERT_TRUE(Pump([&] { return Form() && Form()->IsAsking(); }));
    zestory::AccountForm* form = Form();
    zs::InputField* fields[] = {form->FirstName.Get(), form->LastName.Get(), form->Email.Get(),
                                form->Picture.Get()};
    Tap(&fields[0]->GetObject());
    for (int i = 1; i <= 4; ++i) {
        zs::InputField::FocusNext();
        EXPECT_TRUE(fields[i % 4]->IsFocused()) << i;
    }
    zs::InputField::FocusNext(true);
    EXPECT_TRUE(fields[3]->IsFocused());

    auto type = [&](zs::InputField* f, const std::string& text) {
        Tap(&f->GetObject());
        f->InsertText(text);
    };
    auto error = [&] { return form->Error->text; };
    zs::Object* ok = w().Get(form->Panel)->FindChild("OkButton");
    type(fields[2], "ann");
    Tap(ok);
    EXPECT_EQ(error(), "Please enter your first name.");
    type(fields[1], "Lee");  // not what was asked: the refusal stays
    EXPECT_EQ(error(), "Please enter your first name.");
    type(fields[0], "A");  // fixed: it goes, though the e-mail is still wrong
    EXPECT_EQ(error(), "");
    Tap(ok);
    EXPECT_EQ(error(), "Please enter your e-mail address.");
    type(fields[2], "@");
    EXPECT_EQ(error(), "Please enter your e-mail address.");
    fields[2]->InsertText("example.org");
    EXPECT_EQ(error(), "");
    fields[0]->Backspace();  // emptied again: said at the next press, not while typing
    EXPECT_EQ(error(), "");
    fields[0]->InsertText("Ann");
    Tap(ok);
    ASSERT_TRUE(Pump([&] { return MenuShown(); }));
    EXPECT_EQ(gm->firstName, "Ann");
}

TEST_F(LoginRig, StartUpSignsInAgainWithTheMethodUsedLast) {
    // Each pass builds its own world, but the preference, the stored accounts and the kits live
    // outside it, so every pass sets its own before calling Start.
    for (const char* method : {"FB", "Google"}) {
        SCOPED_TRACE(method);
        std::string provider = std::string(method) == "FB" ? "facebook" : "google";
        zs::LocalAccounts::Account a{"", {"Cy", "Day", "cy@example.org", ""}};
        ASSERT_TRUE(zs::LocalAccounts::Save(provider, a));
        zs::Prefs::Global().SetString(PreviousLogin, method);
        zs::SignInKit::ResetAll();
        // This is static state that destroying the world does not clear, so it is dropped by hand
        // to make the next start look like a new process.
        zestory::GoogleLogin::_auth = nullptr;
        Start();
        ASSERT_TRUE(Pump([&] { return MenuShown(); }));  // no button pressed
        EXPECT_EQ(gm->userName, a.id);
        world_.reset();
    }
    // Any other value leaves both buttons waiting.
    zs::Prefs::Global().SetString(PreviousLogin, "Twitter");
    zs::SignInKit::ResetAll();
    Start();
    ASSERT_TRUE(ButtonsReady());
    // Thirty more frames give an unwanted automatic sign-in time to show itself; checked right
    // after ButtonsReady, the two expectations below could pass too early.
    Step(30);
    EXPECT_FALSE(MenuShown());
    EXPECT_FALSE(Shown("LoadingPanel"));
}

// Every step of a sign-in that can fail, pressed through the real buttons: the loading
// panel goes, the text under the buttons says why, both buttons take presses again and
// nothing of the player is kept; a second press (the kit answering now) signs in.
TEST_F(LoginRig, EveryFailedSignInStepLeavesBothButtonsForAnotherTry) {
    struct Case {
        const char* button;
        const char* setting;  // the kit's mode setting, "" for none
        const char* mode;
        const char* text;  // under the buttons
    } cases[] = {
        {"GoogleLoginButton", "googleKitMode", "cancel", "G Signin canceled. Try again."},
        {"GoogleLoginButton", "googleKitMode", "fail", "G Signin is faulted. Try again."},
        {"GoogleLoginButton", "googleKitMode", "cancel-exchange", "G Login canceled. Try again."},
        {"GoogleLoginButton", "googleKitMode", "fail-exchange", "G Login is faulted. Try again."},
        {"GoogleLoginButton", "googleKitMode", "unfinished-exchange",
         "G Login FAULTED. Try again."},
        {"FBLoginButton", "facebookKitMode", "cancel", zestory::FBLogin::kCancelledText},
        {"FBLoginButton", "facebookKitMode", "fail", zestory::FBLogin::kFaultedText},
        {"FBLoginButton", "facebookKitMode", "fail-identity", zestory::FBLogin::kFaultedText},
        // The first-sign-in form put away with its own CANCEL.
        {"FBLoginButton", "", "form-cancel", zestory::FBLogin::kCancelledText},
        // The server refuses the login: its reply, for either provider.
        {"FBLoginButton", "", "server", "Error! the server said no"},
        {"GoogleLoginButton", "", "server", "Error! the server said no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.mode);
        zs::LocalAccounts::Forget("facebook");
        zs::LocalAccounts::Forget("google");
        std::string mode = c.mode;
        if (mode != "form-cancel") {
            zs::LocalAccounts::Account a{"", {"Cy", "Day", "cy@example.org", ""}};
            ASSERT_TRUE(zs::LocalAccounts::Save("facebook", a));
            ASSERT_TRUE(zs::LocalAccounts::Save("google", a));
        }
        if (*c.setting) zs::Settings::Global().Set(c.setting, c.mode);
        if (mode == "server") Reply("set_login_data", "Error! the server said no");
        zs::SignInKit::ResetAll();
        std::string loginsBefore = Requests("set_login_data");
        Start();
        ASSERT_TRUE(ButtonsReady());
        Tap(c.button);
        if (mode == "form-cancel") {
            ASSERT_TRUE(Pump([&] { return Form() && Form()->IsAsking(); }));
            Tap(w().Get(Form()->Panel)->FindChild("CancelButton"));
        }
        ASSERT_TRUE(Pump([&] { return SignInError() == c.text; })) << SignInError();
        Step(30);
        EXPECT_EQ(Status(), c.text);
        EXPECT_FALSE(Shown("LoadingPanel"));
        EXPECT_TRUE(FbButton()->interactable);
        EXPECT_TRUE(GgButton()->interactable);
        EXPECT_FALSE(MenuShown());
        if (mode != "server") {
            EXPECT_EQ(gm->userName, "");
            EXPECT_EQ(Requests("set_login_data"), loginsBefore);
        }

        // The way on: the same button again, with the kit and the server answering.
        if (*c.setting) zs::Settings::Global().Set(c.setting, "ok");
        Reply("set_login_data", "New User Login Success");
        Tap(c.button);
        EXPECT_EQ(SignInError(), "");
        ASSERT_TRUE(Pump([&] { return MenuShown() || (Form() && Form()->IsAsking()); }));
        if (!MenuShown()) FillForm("Cy", "Day", "cy@example.org");
        ASSERT_TRUE(Pump([&] { return MenuShown(); }));
        EXPECT_EQ(gm->firstName, "Cy");
        world_.reset();
        zs::Prefs::Global().DeleteKey(PreviousLogin);
        zs::Prefs::Global().Save();
    }
}

TEST_F(LoginRig, TheBarCreepsToAPartialTargetAndOpensTheMenuOnlyAfterTheChain) {
    zs::LocalAccounts::Account a{"", {"Cy", "Day", "cy@example.org", ""}};
    ASSERT_TRUE(zs::LocalAccounts::Save("facebook", a));
    // Declared before the server whose handler waits on it, so the gate is destroyed after that
    // server.
    stub::Gate gate;
    Start();
    ASSERT_TRUE(ButtonsReady());
    // The login request hangs: the bar stops at its partial target, the menu stays shut.
    server_ = nullptr;
    auto hanging = std::make_unique<stub::Server>([&](const stub::Request& r) {
        if (r.Action() == "set_login_data") gate.Wait();
        return stub::Reply(r.Action() == "set_login_data" ? "New User Login Success" : "");
    });
    // The client already holds the address of the fixture's server, so it is pointed at the
    // hanging one before the button is pressed.
    zestory::DatabaseManager::instance->serverUrl = hanging->Url();
    Tap("FBLoginButton");
    ASSERT_TRUE(Pump([&] { return Fb()->BarFill() > 0.2f; }));
    // The wait above only proves that the bar moves. These frames give a bar that does not stop
    // time to run past its target.
    Step(120);
    float partial = Fb()->BarFill();
    // The exact stopping point is left open: 0.29 to 0.81 passes, well clear of the 1.0 that is
    // expected once the gate is open.
    EXPECT_GE(partial, 0.29f);
    EXPECT_LE(partial, 0.81f);
    EXPECT_FALSE(MenuShown());
    gate.Open();
    ASSERT_TRUE(Pump([&] { return MenuShown(); }));
    EXPECT_EQ(Fb()->BarFill(), 1.0f);
    // The world belongs to the fixture and would outlive the local server and gate, so it is
    // destroyed while both still exist.
    world_.reset();
}

TEST_F(LoginRig, NamesWithRecordSeparatorsOrOneWordStillLetThePlayerIn) {
    Start();
    // The name holds ";", which parts the fields of a record, and "@#$%^", which parts the records
    // of the winners list.
    SignIn("GoogleLoginButton", "Ann;Marie@#$%^", "");
    // The form accepted them and the login carried them to the server.
    EXPECT_EQ(gm->firstName, "Ann;Marie@#$%^");
    EXPECT_EQ(gm->lastName, "");
    // The ";" must travel as %3B. Only the start of the value is compared, so the encoding of the
    // other characters is not pinned here.
    EXPECT_NE(Requests("set_login_data").find("first_name=Ann%3BMarie"), std::string::npos);
    // With no last name the label is the first name alone, without the initial and dot seen in
    // "Ann L.".
    EXPECT_EQ(Named("UserDisplayName")->GetComponent<zs::Label>()->text, "Ann;Marie@#$%^");
}

TEST_F(LoginRig, ReturningFromAGameSceneShowsTheMenuWithoutSigningInAgain) {
    Start();
    SignIn("FBLoginButton");
    // Marks where the old requests end: the loop below starts at this index and so looks only at
    // what was sent after the scene was loaded again.
    size_t logins = server_->Actions().size();
    zs::Prefs::Global().SetInt(zestory::PrefKeys::MainMenu, 1);
    w().LoadSceneNow("Login");
    Step(2);
    EXPECT_TRUE(MenuShown());
    EXPECT_FALSE(Shown("LoginScreen"));
    EXPECT_TRUE(Shown("FrontPanel"));
    EXPECT_FALSE(zs::Prefs::Global().HasKey(zestory::PrefKeys::MainMenu));  // the lobby took it
    // A request sent late by a task still running would escape the loop, so every task must have
    // ended first.
    ASSERT_TRUE(Pump([&] { return w().RunningTaskCount() == 0; }));
    for (size_t i = logins; i < server_->Actions().size(); ++i) {
        EXPECT_NE(server_->Actions()[i], "set_login_data");
        EXPECT_NE(server_->Actions()[i], "get_game_version");  // once per process
    }
    EXPECT_EQ(Named("CoinsCurrency")->GetComponent<zs::Label>()->text, "150");
}

}  // namespace
}  // namespace login_test
