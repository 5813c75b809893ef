// The menu canvas (name, balances, photo string, notification toggle, links), the
// profile editor and push messaging.
#include <fstream>

#include "accounts/edit_profile.h"
#include "accounts/push_notifications_service.h"
#include "login_rig.h"
#include "platform/media/image_io.h"
#include "platform/object/log.h"
#include "platform/services/notifications.h"

namespace login_test {
namespace {

using zestory::MenuCanvas;

// The strings are compared byte for byte, so an initial cut after its first byte fails: Ö is two
// bytes in UTF-8, and O with its combining mark is three.
TEST(MenuCanvasText, NameShowsTheFirstNameAndTheLastNamesWholeFirstCharacter) {
    struct Case {
        const char *first, *last, *shown;
    } cases[] = {
        {"Ann", "Lee", "Ann L."},
        {"Zoë", "Ölçer", "Zoë Ö."},                    // two-byte initial, kept whole
        {"Ann", "\xE6\x9D\x8E", "Ann \xE6\x9D\x8E."},  // a three-byte one
        {"Ann", "O\xCC\x88zil", "Ann O\xCC\x88."},     // with its combining mark
        {"Cher", "", "Cher"},                          // one word: the first name alone
    };
    for (const Case& c : cases) EXPECT_EQ(MenuCanvas::DisplayName(c.first, c.last), c.shown);
    // A display name is split at blanks; a third word is dropped, a missing one is empty.
    using zestory::GoogleLogin;
    EXPECT_EQ(GoogleLogin::SplitDisplayName("Ann Marie Lee"),
              std::make_pair(std::string("Ann"), std::string("Marie")));
    EXPECT_EQ(GoogleLogin::SplitDisplayName("Cher"),
              std::make_pair(std::string("Cher"), std::string()));
    EXPECT_EQ(GoogleLogin::SplitDisplayName(""), std::make_pair(std::string(), std::string()));
}

TEST(MenuCanvasText, ImageStringJoinsTheBytesInDecimal) {
    // The separator stands between bytes and never after the last, so three bytes give two
    // separators, one byte gives none and no bytes give an empty string.
    EXPECT_EQ(MenuCanvas::ImageString({255, 216, 0}), "255@*@216@*@0");
    EXPECT_EQ(MenuCanvas::ImageString({7}), "7");
    EXPECT_EQ(MenuCanvas::ImageString({}), "");
}

TEST_F(LoginRig, APictureFileBecomesThePhotoAndItsJpegString) {
    // A small PNG written by the art code's own encoder stands for the player's picture.
    zs::Texture t(8, 8, {200, 40, 40, 255});
    std::string path = (dir_ / "me.png").string();
    ASSERT_TRUE(zs::SavePng(t, path));
    // Stored before Start so that the sign-in finds a picture path; the form that SignIn can fill
    // in has no field for one.
    zs::LocalAccounts::Account a{"", {"Ann", "Lee", "ann@example.org", path}};
    ASSERT_TRUE(zs::LocalAccounts::Save("facebook", a));
    Start();
    SignIn("FBLoginButton");
    // The string may be filled some frames after the menu opens, so the test pumps until it is
    // there before checking the photo.
    ASSERT_TRUE(Pump([&] { return !gm->userImageDataForWinnerScreen.empty(); }));
    EXPECT_EQ(gm->photoUrl, "file://" + path);
    // rfind with position 0 matches only at the start. The file on disk is a PNG, whose first byte
    // is 137, so a leading 255 and 216 show that the picture was encoded again.
    EXPECT_EQ(gm->userImageDataForWinnerScreen.rfind("255@*@216@*@", 0), 0u);  // a JPEG
    auto* photo = Named("UserImage")->GetComponent<zs::Image>();
    ASSERT_TRUE(photo->sprite);
    EXPECT_EQ(photo->sprite.texture->width, 8);
}

TEST_F(LoginRig, NotificationToggleWritesItsKeyAndCancelsWhatIsScheduled) {
    // The key has an inverted sense: 1 means notifications are off and 0 means on. It is set
    // before Start because the toggle's first frame reads it.
    zs::Prefs::Global().SetInt(zestory::PrefKeys::TogglePushNotifications, 1);
    Start();
    SignIn("FBLoginButton");
    zs::Object* toggle = w().Get(MenuCanvas::instance->NotificationsToggleButton);
    zs::Object* off = toggle->Child(0);
    EXPECT_TRUE(off->ActiveSelf());  // shown from the key on the first frame

    Tap("SidebarButton");
    Tap(off);  // switch on
    EXPECT_FALSE(off->ActiveSelf());
    // A second Prefs object opened on the same path checks what was stored, not just the values
    // held by the global one.
    EXPECT_EQ(
        zs::Prefs(zs::Prefs::Global().Path()).GetInt(zestory::PrefKeys::TogglePushNotifications),
        0);
    // Round 0 switches off and then on again through the marker; round 1 switches off and stays
    // there, which is why the key ends as 1.
    for (int i = 0; i < 2; ++i) {
        zs::LocalNotifications::Global().RegisterChannel({"channel", "Reminders"});
        zs::LocalNotification n;
        n.title = "Reminder";
        // An hour ahead, so the notification is still waiting when the toggle is tapped and an
        // empty list can only come from the cancelling.
        n.fireTime = zs::DeviceClock::Now() + std::chrono::hours(1);
        ASSERT_GT(zs::LocalNotifications::Global().Schedule(n, "channel"), 0);
        Tap(toggle);  // switch off: shows the marker, cancels everything scheduled
        EXPECT_TRUE(off->ActiveSelf());
        EXPECT_TRUE(zs::LocalNotifications::Global().Pending().empty());
        if (i == 0) Tap(off);
    }
    EXPECT_EQ(
        zs::Prefs(zs::Prefs::Global().Path()).GetInt(zestory::PrefKeys::TogglePushNotifications),
        1);
}

TEST_F(LoginRig, SideBarLinksOpenThroughTheUrlOpener) {
    zs::Settings::Global().Set("facebookPageUrl", "https://facebook.example/zestory");
    Start();
    SignIn("FBLoginButton");
    Tap("SidebarButton");
    Tap("FacebookLink");
    // SetUp clears the opener and makes it record only, so the single entry is this tap's and no
    // browser starts.
    ASSERT_EQ(zs::UrlOpener::Opened().size(), 1u);
    EXPECT_EQ(zs::UrlOpener::Opened()[0], "https://facebook.example/zestory");
}

TEST_F(LoginRig, ProfileEditorRefusesEmptyFieldsThenSavesThroughTheServer) {
    Start();
    SignIn("FBLoginButton");
    Tap("SidebarButton");
    Tap("EditProfileButton");
    auto* editor = w().FindComponent<zestory::EditProfile>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->UserFirstName->text, "Ann");
    EXPECT_EQ(editor->UserContactNumber->text, "");  // a new player has no phone number

    // The phone number is the empty field here, and the refusal must come before any request is
    // sent.
    Tap("SaveButton");
    EXPECT_TRUE(Shown(w().Get(editor->ErrorScreen)));
    EXPECT_EQ(w().Get(editor->ErrorText)->GetComponent<zs::Label>()->text,
              "Error! Input Field(s) can not be empty.");
    EXPECT_TRUE(Requests("edit_profile_data").empty());
    // Taps take the real pointer path, so the error screen is put away before SaveButton is
    // pressed again.
    w().Get(editor->ErrorScreen)->Hide();

    editor->UserContactNumber->text = "+1 555 0100";
    editor->UserLastName->text = "Ölçer";
    Tap("SaveButton");
    EXPECT_EQ(gm->phone_number, "+1 555 0100");  // written before the server answers
    EXPECT_TRUE(Shown(w().Get(editor->StatusScreen)));
    ASSERT_TRUE(Pump([&] { return Shown(w().Get(editor->SuccessDialogue)); }));
    EXPECT_FALSE(Shown(w().Get(editor->StatusText)));
    // The body is form-encoded: the plus sign becomes %2B and each blank becomes a plus.
    EXPECT_NE(Requests("edit_profile_data").find("phone_number=%2B1+555+0100"), std::string::npos);
    EXPECT_EQ(Named("UserDisplayName")->GetComponent<zs::Label>()->text, "Ann Ö.");
}

TEST_F(LoginRig, PushLogsTokenAndMessagesButNeverTheTokenItself) {
    // Capturing begins before Start, so the token logged during start-up is counted too.
    zs::LogCapture log;
    Start();
    Step(2);
    zs::PushService::Global().DeliverToken("secret-token-123");
    zs::PushService::Global().Deliver({"news@zestory", "Jackpot tonight"});
    EXPECT_GE(log.Count("Received Registration Token: "), 2u);  // its own, then the new one
    EXPECT_TRUE(log.Contains("Received a new message from: news@zestory"));
    // The search uses only the front part of the token, so a shortened token in a log line would
    // fail as well.
    for (const auto& l : log.Lines()) EXPECT_EQ(l.text.find("secret-token"), std::string::npos);

    // The local inbox: whole lines only.
    std::string inbox = (dir_ / "inbox.txt").string();
    zs::Settings::Global().Set("pushInbox", inbox);
    {
        std::ofstream out(inbox);
        // A tab parts sender from text. The second line has no line end yet, so it must be held
        // back. The stream closes with this block, which flushes the file before the next frames
        // read it.
        out << "server\tYour ticket is ready\nhalf";
    }
    Step(2);
    EXPECT_TRUE(log.Contains("Received a new message from: server"));
    EXPECT_FALSE(log.Contains("from: half"));
}

}  // namespace
}  // namespace login_test
