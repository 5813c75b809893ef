// A request of the "Login" scene that fails leaves the player a visible way on: the
// version check asks again from its own button, the profile editor says why and its
// close button returns to the menu with the profile as it was.
#include "accounts/edit_profile.h"
#include "login_rig.h"

namespace login_test {
namespace {

using zestory::EditProfile;

// The version request refused or unanswered: the progress text gives way to the retry
// panel, whose button (with the server answering again) lets sign-in start.
TEST_F(LoginRig, AFailedVersionCheckOffersToTryAgain) {
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "unanswered");
        if (refused)
            Reply("get_game_version", "Error! the version is not known");
        else
            ReplyStatus("get_game_version", 503);
        Start();
        ASSERT_TRUE(Pump([&] { return Shown("RetryPanel"); }));
        EXPECT_FALSE(Shown("Checking"));
        EXPECT_TRUE(Shown("GameVersionCheck"));
        EXPECT_FALSE(FbButton()->interactable);

        Reply("get_game_version", "1.0");
        Tap(Named("RetryPanel")->FindChild("RetryButton"));
        EXPECT_FALSE(Shown("RetryPanel"));
        ASSERT_TRUE(ButtonsReady());
        EXPECT_FALSE(Shown("GameVersionCheck"));
        world_.reset();
    }
}

// The profile save refused by the server or never answered: the saving overlay goes,
// the error overlay says which, the player state and the menu keep the profile they had,
// and OK then CLOSE return to the menu.
TEST_F(LoginRig, AFailedProfileSaveShowsWhyAndClosesBackToTheMenu) {
    struct Case {
        const char* what;
        int status;  // 0: the server's own refusal
        const char* text;
    } cases[] = {
        {"refused", 0, EditProfile::kRefusedText},
        {"unanswered", 502, EditProfile::kUnreachableText},
    };
    Start();
    SignIn("FBLoginButton");
    auto* menu = w().FindComponent<zestory::MenuCanvas>();
    auto* editor = w().Get(menu->_editProfileObj)->GetComponent<EditProfile>();
    ASSERT_NE(editor, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.status)
            ReplyStatus("edit_profile_data", c.status);
        else
            Reply("edit_profile_data", "Error! a name holds ';'");
        size_t sent = Requests("edit_profile_data").size();
        Tap("SidebarButton");
        Tap("EditProfileButton");
        ASSERT_TRUE(Shown(&editor->GetObject()));
        Tap(&editor->UserFirstName->GetObject());
        editor->UserFirstName->InsertText(";Lee");
        editor->UserContactNumber->text = "+1 555 0100";
        Tap("SaveButton");
        ASSERT_TRUE(Pump([&] { return Shown(w().Get(editor->ErrorScreen)); }));
        EXPECT_GT(Requests("edit_profile_data").size(), sent);
        EXPECT_FALSE(Shown(w().Get(editor->StatusScreen)));
        EXPECT_EQ(w().Get(editor->ErrorText)->GetComponent<zs::Label>()->text, c.text);
        EXPECT_EQ(gm->firstName, "Ann");
        EXPECT_EQ(gm->phone_number, "");
        EXPECT_EQ(Named("UserDisplayName")->GetComponent<zs::Label>()->text, "Ann L.");
        // The form keeps what was typed, to be corrected.
        EXPECT_EQ(editor->UserFirstName->text, "Ann;Lee");

        Tap(w().Get(editor->ErrorScreen)->FindChild("OkButton"));
        EXPECT_FALSE(Shown(w().Get(editor->ErrorScreen)));
        Tap(editor->GetObject().FindChild("CloseButton"));
        EXPECT_FALSE(Shown(&editor->GetObject()));
        EXPECT_TRUE(MenuShown());
    }

    // A save that goes through afterwards keeps what it sent.
    Reply("edit_profile_data", "Success");
    Tap("SidebarButton");
    Tap("EditProfileButton");
    EXPECT_EQ(editor->UserFirstName->text, "Ann");
    editor->UserFirstName->text = "Bea";
    editor->UserContactNumber->text = "+1 555 0100";
    Tap("SaveButton");
    ASSERT_TRUE(Pump([&] { return Shown(w().Get(editor->SuccessDialogue)); }));
    EXPECT_EQ(gm->firstName, "Bea");
    EXPECT_EQ(Named("UserDisplayName")->GetComponent<zs::Label>()->text, "Bea L.");
}

// The side bar's HOME on the main menu itself only puts the bar away.
TEST_F(LoginRig, HomeInTheSideBarOnTheMainMenuClosesTheBar) {
    Start();
    SignIn("FBLoginButton");
    Tap("SidebarButton");
    ASSERT_TRUE(Shown("Sidebar"));
    Tap("SidebarHomeButton");
    EXPECT_FALSE(Shown("Sidebar"));
    EXPECT_FALSE(Shown("SidebarDim"));
    EXPECT_TRUE(MenuShown());
    EXPECT_EQ(w().ActiveSceneName(), "Login");
}

}  // namespace
}  // namespace login_test
