// The player state: one live instance across scene loads, and what a log-out clears.
#include "core/game_manager.h"

#include <gtest/gtest.h>

#include "core/pref_keys.h"
#include "core_rig.h"
#include "platform/object/world.h"

using namespace zestory;

namespace {

class GameManagerTest : public core_test::CleanState {
  protected:
    void SetUp() override {
        // The base goes first, so preferences already point at the temp folder when the scene
        // creates a GameManager.
        CleanState::SetUp();
        GameManager::Kits() = {};
        // Each load adds a new GameManager, so a reload puts a second one beside the first, which
        // is the case the tests need.
        world.RegisterScene("Login", [&](zs::World& w) {
            ++loginLoads;
            w.Create("GameManager")->AddComponent<GameManager>();
        });
        world.LoadSceneNow("Login");
        // The load above was counted too; from 0, loginLoads holds only the loads a test causes.
        loginLoads = 0;
        gm = GameManager::instance;
    }
    void TearDown() override {
        // Kits() is shared by the whole process. Emptying it drops the lambdas a test left there,
        // whose captured locals are gone by now.
        GameManager::Kits() = {};
        CleanState::TearDown();
    }
    zs::World world;
    GameManager* gm = nullptr;
    int loginLoads = 0;
};

TEST_F(GameManagerTest, ReloadingTheSceneKeepsTheFirstPlayerStateAndItsValues) {
    ASSERT_NE(gm, nullptr);
    EXPECT_EQ(gm->jackpotValue, -1);  // so the first lobby visit asks for the jackpot
    gm->currency1 = 777;
    gm->userName = "player-1";
    world.LoadSceneNow("Login");
    // A frame passes before the count below, so that a second GameManager removed during it is not
    // counted.
    world.Step(0.016);
    EXPECT_EQ(GameManager::instance, gm);
    EXPECT_EQ(world.FindComponents<GameManager>().size(), 1u);
    EXPECT_EQ(gm->currency1, 777);
    EXPECT_EQ(gm->userName, "player-1");
}

TEST_F(GameManagerTest,
       LogoutClearsIdentityLinesBalancesPhotoTicketsAndTutorialButKeepsTheJackpot) {
    gm->userName = "u";
    gm->firstName = "Ann";
    gm->lastName = "Lee";
    gm->_email = "a@b.c";
    gm->photoUrl = "http://x";
    gm->phone_number = "555";
    gm->userImageDataForWinnerScreen = "255@*@216";
    gm->specialTicketsList = "Ticket_3;";
    gm->isTutorialPlayed = true;
    gm->jackpotValue = 1234.5f;
    // Gives the 24 slots the values 1 to 24. None is 0, so a slot that Logout missed would fail
    // the comparison with zeros.
    for (int i = 0; i < 6; ++i) {
        gm->userNumbers1[i] = i + 1;
        gm->userNumbers2[i] = i + 7;
        gm->userNumbers3[i] = i + 13;
        gm->winningNumbers[i] = i + 19;
    }
    gm->lotteryHours = gm->lotteryMinutes = gm->lotterySeconds = 3;
    gm->currency1 = 10;
    gm->currency2 = 2.5f;
    gm->tickets = 4;
    zs::Prefs::Global().SetString(PrefKeys::PreviousLogin, "Google");

    zs::LogCapture log;
    // SetUp left Kits() empty, so this also checks that Logout copes with callbacks that are not
    // set.
    gm->Logout();
    EXPECT_TRUE(log.Contains("Google Logout"));  // no Facebook session
    for (const std::string* s : {&gm->userName, &gm->firstName, &gm->lastName, &gm->_email,
                                 &gm->photoUrl, &gm->phone_number})
        EXPECT_EQ(*s, "");
    std::array<int32_t, 6> zeros{};
    EXPECT_EQ(gm->userNumbers1, zeros);
    EXPECT_EQ(gm->userNumbers2, zeros);
    EXPECT_EQ(gm->userNumbers3, zeros);
    EXPECT_EQ(gm->winningNumbers, zeros);
    EXPECT_EQ(gm->lotteryHours + gm->lotteryMinutes + gm->lotterySeconds, 0);
    EXPECT_EQ(gm->currency1, 0);
    EXPECT_EQ(gm->currency2, 0);
    EXPECT_EQ(gm->tickets, 0);
    // The next player on the device gets none of this player's photo, tickets or tutorial.
    EXPECT_EQ(gm->userImageDataForWinnerScreen, "");
    EXPECT_EQ(gm->specialTicketsList, "");
    EXPECT_FALSE(gm->isTutorialPlayed);
    EXPECT_EQ(gm->jackpotValue, 1234.5f);

    // The preferences are on disk, not only in memory.
    zs::Prefs reread(zs::Prefs::Global().Path());
    // HasKey tells a deleted key from one that was merely set to an empty string.
    EXPECT_FALSE(reread.HasKey(PrefKeys::PreviousLogin));
    EXPECT_EQ(reread.GetInt(PrefKeys::EnableLogin), 1);

    world.Step(0.016);  // the load happens at the end of the frame
    EXPECT_EQ(loginLoads, 1);
    EXPECT_EQ(GameManager::instance, gm);
}

TEST_F(GameManagerTest, LogoutSignsOutOfTheKitThatHoldsTheSession) {
    struct Case {
        bool facebookSession;
        const char* logLine;
        int fbLogOuts, googleSignOuts;
    };
    // Both cases log out of the same gm. The world is not stepped in between, so the load that a
    // log-out leaves to the end of the frame does not run here.
    for (const Case& c : {Case{true, "FB Logout", 1, 0}, Case{false, "Google Logout", 0, 1}}) {
        int fb = 0, google = 0;
        // The lambdas refer to this pass's c, fb and google, so each pass has to set all three
        // anew before it calls Logout.
        GameManager::Kits().isFacebookLoggedIn = [&] { return c.facebookSession; };
        GameManager::Kits().facebookLogOut = [&] { ++fb; };
        GameManager::Kits().googleSignOut = [&] { ++google; };
        // One capture per pass, so that the first case's line cannot satisfy the second.
        zs::LogCapture log;
        gm->Logout();
        EXPECT_TRUE(log.Contains(c.logLine)) << c.logLine;
        EXPECT_EQ(fb, c.fbLogOuts) << c.logLine;
        EXPECT_EQ(google, c.googleSignOuts) << c.logLine;
    }
}

TEST(GameManagerList, SpecialTicketsAreFoundBySubstring) {
    // Needs neither a World nor the fixture, as only the ticket string matters here.
    GameManager gm;
    struct Case {
        const char* list;
        const char* name;
        bool found;
    };
    // The last case is the edge: a plain substring search finds an empty name in any list, yet the
    // answer must be false.
    for (const Case& c :
         {Case{"Ticket_12;", "Ticket_12", true}, Case{"Ticket_12;", "Ticket_3", false},
          Case{"", "Ticket_3", false}, Case{"Ticket_3;Ticket_FB;", "Ticket_FB", true},
          Case{"Ticket_3;", "", false}}) {
        gm.specialTicketsList = c.list;
        EXPECT_EQ(gm.HasSpecialTicket(c.name), c.found) << c.list << " / " << c.name;
    }
}

}  // namespace
