// The lobby (countdown, routes, page tickets), the version check, the
// connectivity watcher and reachability, and screen fitting.
#include "../accounts/login_rig.h"
#include "platform/net/http.h"
#include "platform/object/log.h"
#include "platform/storage/screen_info.h"
#include "platform/widgets/scratch_surface.h"
#include "shell/check_internet.h"
#include "shell/game_version_check.h"
#include "shell/screen_fitting.h"

namespace login_test {
namespace {

using zestory::UIHandler;

// ---------------------------------------------------------------- countdown

TEST(LobbyCountdown, TicksDownBorrowsAsSixtyAndStopsAtZero) {
    zs::World w;
    zs::Object* o = w.Create("Lobby", nullptr, false);
    auto* lobby = o->AddComponent<UIHandler>();
    lobby->LottoTime = w.Create("LottoTime", o)->AddComponent<zs::Label>();
    struct Case {
        float h, m, s;
        std::vector<std::string> shown;  // after each second
    } cases[] = {
        {0, 0, 1, {"DRAWN", "DRAWN"}},  // run out: the draw shows as drawn
        {1, 0, 0, {"0:59:60", "0:59:59"}},
        {2, 5, 10, {"2:5:9", "2:5:8"}},
        {-1, 3, 5, {"-1:3:5", "-1:3:5", "-1:3:5"}},  // hours -1 stands still
        {-1, -1, -1, {"DRAWN"}},                     // borrows through to the stop
    };
    for (const Case& c : cases) {
        lobby->_hours = c.h, lobby->_minutes = c.m, lobby->_seconds = c.s;
        lobby->_isCountDownStarted = true;
        lobby->_timeStamp = float(w.GetTime().timeSinceLevelLoad);
        for (size_t i = 0; i < c.shown.size(); ++i) {
            w.Advance(1.0, 0.25);  // four frames: one tick when the second is up
            lobby->OnFrame();      // (the object is inactive: the test drives the tick)
            EXPECT_EQ(lobby->LottoTime->text, c.shown[i]) << c.h << ":" << c.m << ":" << c.s;
        }
    }
    EXPECT_FALSE(lobby->_isCountDownStarted);
    EXPECT_EQ(UIHandler::CountdownText(2, 5, 9), "2:5:9");
}

// An idle window sleeps between frames in which nothing changes: the running countdown
// asks for the frame of its next tick, so it neither lags nor drifts.
TEST(LobbyCountdown, AsksTheIdleWindowForTheFrameOfItsNextTick) {
    zs::World w;
    zs::Object* o = w.Create("Lobby");
    auto* lobby = o->AddComponent<UIHandler>();
    lobby->LottoTime = w.Create("LottoTime", o)->AddComponent<zs::Label>();
    w.Step(0.1);
    lobby->_hours = 0, lobby->_minutes = 1, lobby->_seconds = 30;
    lobby->_isCountDownStarted = true;
    lobby->_timeStamp = float(w.GetTime().timeSinceLevelLoad);
    w.Step(0.3);
    EXPECT_NEAR(w.IdleSeconds(5), 0.7, 1e-4);
    w.Step(0.7);  // the tick
    EXPECT_EQ(lobby->LottoTime->text, "0:1:29");
    w.Step(0.2);
    EXPECT_NEAR(w.IdleSeconds(5), 0.8, 1e-4);
    lobby->_isCountDownStarted = false;
    w.Step(0.2);
    EXPECT_NEAR(w.IdleSeconds(5), 5, 1e-4) << "a stopped countdown asks for nothing";
}

// A draw that passes while the menu is open: the countdown shows it drawn and asks the
// server for the next draw's time, at once and then at growing gaps (never every frame),
// until the server has one; then it counts down to that draw.
TEST_F(LoginRig, LobbyCountdownMovesOnToTheNextDraw) {
    Reply("get_count_down", "0:0:2");
    Start();
    SignInToTheMenu("FBLoginButton");
    auto* lobby = w().FindComponent<UIHandler>();
    auto asks = [&] {
        size_t n = 0;
        for (const std::string& a : server_->Actions()) n += a == "get_count_down";
        return n;
    };
    size_t before = asks();
    Reply("get_count_down", "0:0:0");  // drawn; the next draw's time not out yet
    ASSERT_TRUE(Pump([&] { return lobby->LottoTime->text == UIHandler::kDrawnText; }));
    // About eight seconds of frames: asked at once, after 2 s and after 5 s more.
    for (int i = 0; i < 8 * 60; ++i) {
        zs::Http::WaitForActivity(1);
        Step();
    }
    EXPECT_EQ(lobby->LottoTime->text, UIHandler::kDrawnText);
    EXPECT_GE(asks() - before, 2u);
    EXPECT_LE(asks() - before, 4u);
    Reply("get_count_down", "0:5:0");
    ASSERT_TRUE(Pump([&] { return lobby->LottoTime->text.rfind("0:4:", 0) == 0; }, 20));
    // Counting again: no more asks.
    size_t counting = asks();
    for (int i = 0; i < 3 * 60; ++i) Step();
    EXPECT_EQ(asks(), counting);
}

TEST(LobbyJackpot, ReadsAsTheLotteryShowsItAndNothingBeforeItIsLoaded) {
    struct Case {
        float value;
        const char* shown;
    } cases[] = {{-1, ""},
                 {0, "$0"},
                 {5000, "$5 000"},
                 {1000000, "$1 000 000"},
                 {250000.5f, "$250 000"},
                 {3e38f, "$1 000 000 000 000 000"}};
    for (const Case& c : cases)
        EXPECT_EQ(UIHandler::JackpotAmountText(c.value), c.shown) << c.value;
}

// ---------------------------------------------------------------- lobby

TEST_F(LoginRig, LobbyRoutesByTheFirstLineAndUnregisteredScenesFailLoudly) {
    Start();
    SignInToTheMenu("FBLoginButton");
    auto* lobby = w().FindComponent<UIHandler>();
    EXPECT_EQ(lobby->LottoTime->text, "5:4:3");  // the countdown of the login chain
    PlayTutorial();
    ASSERT_TRUE(Pump([&] { return gm->jackpotValue == 5000; }));
    Step();
    EXPECT_EQ(lobby->JackpotText->text, "$5 000");  // as the lottery's screens show it

    // The menu's daily-reward button is up with the main menu, and goes when it does
    // (the canvas lies over every scene).
    zs::Object* daily = zestory::MenuCanvas::instance->TopLevelPanel()->Child(1);
    EXPECT_EQ(daily->Name(), "DailyRewardButton");
    EXPECT_TRUE(Shown(daily));
    Tap("ScratchButton");
    Step();
    EXPECT_EQ(scratchLoads, 1);
    EXPECT_FALSE(daily->ActiveSelf());

    // The lottery scenes come with their own screens: until they are registered the
    // buttons say so in the log and nothing loads.
    for (int first : {0, 7}) {
        w().LoadSceneNow("Login");
        zs::Prefs::Global().SetInt(zestory::PrefKeys::MainMenu, 1);
        w().LoadSceneNow("Login");
        Step(2);
        gm->userNumbers1[0] = first;
        zs::LogCapture log;
        Tap("LotteryButton");
        Step();
        const char* scene = first ? "WinningNumbers" : "LottoMachine";
        EXPECT_FALSE(w().HasScene(scene));
        EXPECT_TRUE(log.Contains(std::string("Scene '") + scene + "' is not registered")) << scene;
        EXPECT_EQ(w().ActiveSceneName(), "Login");
    }
}

TEST_F(LoginRig, PageButtonsGrantOneTicketOnTheFirstFocusChangeAndOpenTheWebWhenNotLeft) {
    Start();
    SignIn("FBLoginButton");
    auto* lobby = w().FindComponent<UIHandler>();
    Tap("FbTicketButton");
    Tap("IgTicketButton");  // before the focus changes: only Facebook is granted
    ASSERT_EQ(zs::UrlOpener::Opened().size(), 2u);
    EXPECT_EQ(zs::UrlOpener::Opened()[0], zestory::SocialLinks::FacebookApp());
    w().SetFocused(false);
    EXPECT_EQ(gm->specialTicketsList, "Ticket_FB;");
    EXPECT_EQ(zs::Prefs::Global().GetInt(zestory::PrefKeys::FbTicketPlayed), 1);
    EXPECT_FALSE(Shown(w().Get(lobby->FbTicketButton)));
    EXPECT_TRUE(Shown(w().Get(lobby->FbTicketObj)));
    EXPECT_TRUE(Shown(w().Get(lobby->IgTicketButton)));
    EXPECT_FALSE(lobby->isOpeningFB || lobby->isOpeningIG);
    w().SetFocused(true);  // neither flag set: nothing more
    EXPECT_EQ(gm->specialTicketsList, "Ticket_FB;");
    ASSERT_TRUE(Pump([&] { return Requests("set_special_tickets").size() > 0; }));
    EXPECT_NE(Requests("set_special_tickets").find("Ticket_FB"), std::string::npos);
    // Not left for the app within a second: the web pages open too.
    w().Advance(1.1);
    EXPECT_EQ(zs::UrlOpener::Opened().size(), 4u);

    // A pause while a visit is under way means the page's app took over: no web page.
    // The unlocked ticket put away (its play is in tests/scratch/social_test.cpp).
    w().Get(lobby->FbTicketObj)->Hide();
    w().Get(lobby->FbTicketObj)->Parent()->Hide();
    EXPECT_FALSE(Shown("SocialTickets"));
    zs::UrlOpener::Clear();
    Tap("IgTicketButton");
    w().SetPaused(true);
    w().Advance(1.1);
    ASSERT_EQ(zs::UrlOpener::Opened().size(), 1u);
    EXPECT_EQ(zs::UrlOpener::Opened()[0], zestory::SocialLinks::InstagramApp());
    w().SetFocused(true);  // back in the game
    EXPECT_EQ(gm->specialTicketsList, "Ticket_FB;Ticket_IG;");

    // A new lobby hides what the list already holds.
    w().LoadSceneNow("Login");
    zs::Prefs::Global().SetInt(zestory::PrefKeys::MainMenu, 1);
    w().LoadSceneNow("Login");
    Step(2);
    lobby = w().FindComponent<UIHandler>();
    EXPECT_FALSE(Shown(w().Get(lobby->FbTicketButton)));
    EXPECT_FALSE(Shown(w().Get(lobby->IgTicketButton)));
}

// ---------------------------------------------------------------- version check

TEST_F(LoginRig, VersionCheckStartsSignInOnlyOnAnExactMatch) {
    for (const char* reply : {"1.0\n", "1.0 ", "V1.0", "2.0"}) {
        SCOPED_TRACE(reply);
        Reply("get_game_version", reply);
        Start();
        zs::Object* check = Named("GameVersionCheck");
        ASSERT_TRUE(Pump([&] { return Shown("UpdateDialogue"); }));
        Step(30);
        EXPECT_FALSE(FbButton()->interactable);
        EXPECT_FALSE(check->Child(1)->ActiveSelf());
        Tap("UpdateButton");
        ASSERT_FALSE(zs::UrlOpener::Opened().empty());
        EXPECT_EQ(zs::UrlOpener::Opened().back(), "market://details?id=com.zestory.game");
        world_.reset();
    }
    // A failed request: nothing after the log line, no sign-in.
    Reply("get_game_version", "Error! down");
    Start();
    Step(60);
    ASSERT_TRUE(Pump([&] { return w().RunningTaskCount() == 0; }));
    EXPECT_TRUE(Shown("GameVersionCheck"));
    EXPECT_FALSE(Shown("UpdateDialogue"));
    EXPECT_FALSE(FbButton()->interactable);
    world_.reset();

    // A match starts sign-in; the next "Login" of the process skips the check.
    Reply("get_game_version", "1.0");
    Start();
    ASSERT_TRUE(ButtonsReady());
    EXPECT_FALSE(Shown("GameVersionCheck"));
    size_t asked = server_->Count();
    w().LoadSceneNow("Login");
    Step(3);
    EXPECT_FALSE(Shown("GameVersionCheck"));
    ASSERT_TRUE(Pump([&] { return w().RunningTaskCount() == 0; }));
    for (size_t i = asked; i < server_->Count(); ++i)
        EXPECT_NE(server_->Actions()[i], "get_game_version");
}

// ---------------------------------------------------------------- connectivity

TEST_F(LoginRig, NoInternetPanelCoversTheGameAndHidesTheScratchSurfaceOnce) {
    Start();
    zs::Object* surface = w().Create("CardManager");
    surface->AddComponent<zs::ScratchCardManager>();
    auto* watcher = zestory::CheckInternet::instance;
    ASSERT_NE(watcher, nullptr);
    zs::Reachability::Global().Override(zs::NetworkReachability::NotReachable);
    Step();
    EXPECT_TRUE(Shown(watcher->Panel()));
    EXPECT_FALSE(surface->ActiveSelf());
    // Drawn over the scene: the last root.
    EXPECT_EQ(w().Roots().back(), &watcher->GetObject());
    surface->Show();  // something shows it again: a second loss does not hide it twice
    Step(3);
    EXPECT_TRUE(surface->ActiveSelf());

    Tap("ReconnectButton");  // still offline: nothing
    EXPECT_TRUE(Shown(watcher->Panel()));
    surface->Hide();
    zs::Reachability::Global().Override(zs::NetworkReachability::ReachableViaLocalAreaNetwork);
    Tap("ReconnectButton");
    EXPECT_FALSE(Shown(watcher->Panel()));
    EXPECT_TRUE(surface->ActiveSelf());
    EXPECT_FALSE(watcher->ObjectToBeHidden);

    // Offline in a scene without a scratch surface: the panel alone, and a log line.
    w().Destroy(surface);
    Step();
    zs::LogCapture log;
    zs::Reachability::Global().Override(zs::NetworkReachability::NotReachable);
    Step();
    EXPECT_TRUE(Shown(watcher->Panel()));
    EXPECT_TRUE(log.Contains("no scratch surface"));
}

TEST(Reachability, ProbesTheServersPortInTheBackgroundWithBackoff) {
    using zs::Reachability;
    EXPECT_EQ(Reachability::HostOf("http://127.0.0.1:8080/x"),
              std::make_pair(std::string("127.0.0.1"), 8080));
    EXPECT_EQ(Reachability::HostOf("https://example.org/"),
              std::make_pair(std::string("example.org"), 443));
    EXPECT_EQ(Reachability::HostOf("http://[::1]:99/"), std::make_pair(std::string("::1"), 99));
    EXPECT_EQ(Reachability::HostOf("http://user@host:1/"), std::make_pair(std::string("host"), 1));
    for (const char* bad :
         {"ftp://h/", "http://:80/", "http://h:0/", "http://h:99999/", "http://h:x/", ""})
        EXPECT_FALSE(Reachability::HostOf(bad)) << bad;

    Reachability::Timing t{std::chrono::milliseconds(3000), std::chrono::milliseconds(500),
                           std::chrono::milliseconds(8000), std::chrono::milliseconds(200)};
    EXPECT_EQ(Reachability::NextWait(0, t).count(), 3000);
    EXPECT_EQ(Reachability::NextWait(1, t).count(), 500);
    EXPECT_EQ(Reachability::NextWait(2, t).count(), 1000);
    EXPECT_EQ(Reachability::NextWait(5, t).count(), 8000);
    EXPECT_EQ(Reachability::NextWait(50, t).count(), 8000);

    stub::Server server([](const stub::Request&) { return stub::Reply("ok"); });
    Reachability up, down;
    t.okInterval = t.retryMin = std::chrono::milliseconds(20);
    up.Start(server.Url(), t);
    down.Start(stub::UnreachableUrl(), t);
    auto until = [](const std::function<bool()>& f) {
        for (int i = 0; i < 500 && !f(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return f();
    };
    EXPECT_TRUE(until([&] { return down.Status() == zs::NetworkReachability::NotReachable; }));
    EXPECT_TRUE(until([&] { return up.Probes() >= 2; }));
    EXPECT_EQ(up.Status(), zs::NetworkReachability::ReachableViaLocalAreaNetwork);
    up.Stop();
    down.Stop();
}

// ---------------------------------------------------------------- screen fitting

TEST(ScreenFitting, CameraSizeFollowsTheWindowAndTheLayoutInterpolatesOnce) {
    EXPECT_NEAR(zestory::CameraResize::OrthographicSize(1080, 0.0031470156f, 1080, 1920), 6.04,
                0.01);
    zs::World w;
    zs::ScreenInfo::Set(1080, 1920);
    auto* cam = w.Create("Camera")->AddComponent<zestory::CameraResize>();
    w.Step(1.0 / 60);
    EXPECT_NEAR(cam->orthographicSize, 6.04, 0.01);
    zs::ScreenInfo::Set(1920, 1080);  // the window turned landscape
    w.Step(1.0 / 60);
    EXPECT_NEAR(cam->orthographicSize, 1080.0 / 1920 * 1080 * 0.0031470156, 0.001);

    struct Case {
        int w, h;
        float k, fight, header, headerScale;
    } cases[] = {
        {768, 1024, 0, 679, -865, 0.68f},                 // 3:4, the widest layout
        {900, 1900, 1, 256, -660, 1},                     // 9:19, the tallest
        {1080, 1920, 0.6792f, 391.7f, -725.8f, 0.8973f},  // 9:16
    };
    for (const Case& c : cases) {
        zs::ScreenInfo::Set(c.w, c.h);
        zs::Object* screen = w.Create("Screen", nullptr, false);
        auto* adj = screen->AddComponent<zestory::SelectCharacterScreenElmntsAdj>();
        zs::Object* fight = w.Create("Fight", screen);
        zs::Object* header = w.Create("Header", screen);
        fight->position.x = 12;
        adj->fightButtonT = fight->GetHandle();
        adj->headerTxtT = header->GetHandle();
        screen->Show();
        EXPECT_NEAR(adj->K(adj->scrRatio), c.k, 0.001) << c.w << "x" << c.h;
        EXPECT_NEAR(fight->position.y, c.fight, 0.5);
        EXPECT_EQ(fight->position.x, 12);  // only the vertical moves
        EXPECT_NEAR(header->position.y, c.header, 0.5);
        EXPECT_NEAR(header->scale.x, c.headerScale, 0.001);
        fight->position.y = 5;
        screen->Hide();
        screen->Show();  // a second enable changes nothing
        EXPECT_EQ(fight->position.y, 5);
    }
    zs::ScreenInfo::Set(1080, 1920);
}

}  // namespace
}  // namespace login_test
