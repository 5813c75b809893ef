// The backend client against the real zestory-server on loopback: the login
// chain for new and known players, each action's happy path from the game's
// side, and a whole lottery cycle on a one-second draw schedule.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "live_server.h"
#include "rewards/ticket_daily.h"
#include "rig.h"

namespace {

using backend_test::LiveServer;
using backend_test::Rig;

std::string Settings() {
    return std::string(R"({"api_key": ")") + backend_test::kApiKey + R"(",
        "access_log": false, "jackpot": 250000.5, "game_version": "1.0",
        "free_tickets_period_seconds": 3600,
        "draw_interval_seconds": 1, "draw_offset_seconds": 0,
        "collection_window_seconds": 600, "cash_redeem_min_account_days": 0,
        "mail_support_mailbox": "support@zestory.test",
        "mail_community_mailbox": "community@zestory.test",
        "mail_cash_host": "localhost", "mail_cash_port": 9, "mail_cash_admin": "payouts@zestory.test",
        "mail_gift_host": "localhost", "mail_gift_port": 9, "mail_gift_admin": "gifts@zestory.test",
        "mail_gift_sender": "prizes@zestory.test",
        "gift_cards": {"Gift card": {"currency": "dollars", "cost": 10, "prize_value": 10}}})";
}

class LiveTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new LiveServer(Settings()); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (server_->url().empty()) GTEST_SKIP() << "zestory-server did not start";
    }
    // A fresh device (player state and client) for player `id`, signed in.
    std::unique_ptr<Rig> SignIn(const std::string& id) {
        auto rig = std::make_unique<Rig>(server_->url());
        rig->gm->userName = id;
        rig->db->Login(rig->fb, nullptr);
        EXPECT_TRUE(rig->Settle());
        return rig;
    }
    static LiveServer* server_;
};
LiveServer* LiveTest::server_ = nullptr;

bool Settled(Rig& rig, const std::function<void()>& start) {
    start();
    return rig.Settle();
}

TEST_F(LiveTest, LoginChainForANewPlayer) {
    auto rig = SignIn("live-new");
    Rig& r = *rig;
    EXPECT_TRUE(r.log.Contains("New User Login Success"));
    EXPECT_EQ(r.fb->loadNextSceneCalls, std::vector<std::optional<std::string>>{std::nullopt});
    // Nothing stored yet: the sign-in's identity stays and the wallet keeps its values.
    EXPECT_EQ(r.gm->firstName, "Ann");
    EXPECT_EQ(r.gm->phone_number, "");
    EXPECT_FALSE(r.gm->isTutorialPlayed);
    EXPECT_EQ(r.gm->currency1, 0);
    EXPECT_EQ(r.gm->specialTicketsList, "");
    EXPECT_EQ(r.gm->userNumbers1, (std::array<int32_t, 6>{}));
    // The countdown to the next draw came in (at most the one-second interval).
    EXPECT_LE(r.gm->lotteryHours + r.gm->lotteryMinutes + r.gm->lotterySeconds, 1);
}

TEST_F(LiveTest, LoginChainForAKnownPlayerLoadsEverything) {
    {
        auto rig = SignIn("live-known");
        Rig& r = *rig;
        auto& gm = *r.gm;
        gm.firstName = "Annabel";
        gm.phone_number = "555-0100";
        gm.currency1 = 1500;
        gm.currency2 = 12.5f;
        gm.tickets = 7;
        gm.userNumbers1 = {5, 12, 23, 34, 45, 7};
        r.world.RegisterScene("WinningNumbers", [](zs::World&) {});
        r.log.Clear();
        ASSERT_TRUE(Settled(r, [&] {
            r.db->EditUserProfile();
            r.db->SaveUserDataForScratch();
            r.db->SetSpecialTicketsList("Ticket_3");
            r.db->UpdateTutorialPlayed();
            r.db->SaveUserNumbers("WinningNumbers");
        }));
        EXPECT_EQ(r.log.Count("Success"), 4u);
        EXPECT_TRUE(r.log.Contains("User numbers upload complete!"));
    }
    // The same player on a fresh device.
    auto rig = SignIn("live-known");
    auto& gm = *rig->gm;
    EXPECT_TRUE(rig->log.Contains("Existing User Login Success"));
    EXPECT_EQ(gm.firstName, "Annabel");
    EXPECT_EQ(gm.lastName, "Lee");
    EXPECT_EQ(gm._email, "ann@example.org");
    EXPECT_EQ(gm.phone_number, "555-0100");
    EXPECT_TRUE(gm.isTutorialPlayed);
    EXPECT_EQ(gm.currency1, 1500);
    EXPECT_EQ(gm.currency2, 12.5f);
    EXPECT_EQ(gm.tickets, 7);
    EXPECT_EQ(gm.specialTicketsList, "Ticket_3;");
    EXPECT_EQ(gm.userNumbers1, (std::array<int32_t, 6>{5, 12, 23, 34, 45, 7}));
    EXPECT_EQ(gm.userNumbers2, (std::array<int32_t, 6>{}));
    EXPECT_EQ(rig->fb->loadNextSceneCalls, std::vector<std::optional<std::string>>{std::nullopt});
}

// The commitment read while a draw is open is the one its proof names once it is drawn.
TEST_F(LiveTest, DrawProofFollowsItsCommitment) {
    auto rig = SignIn("live-proof");
    Rig& r = *rig;
    ASSERT_TRUE(Settled(r, [&] { r.db->GetDrawCommitment(r.proof); }));
    ASSERT_EQ(r.proof->proofs.size(), 1u);
    const zestory::DrawProof open = r.proof->proofs[0];
    EXPECT_EQ(open.commitment.size(), 64u);
    EXPECT_LT(open.fixedAt, open.drawTime);
    // Draws come every second here.
    while (std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) <=
           open.drawTime) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(Settled(r, [&] { r.db->GetDrawProof(open.drawId, r.proof); }));
    ASSERT_EQ(r.proof->proofs.size(), 2u);
    const zestory::DrawProof& past = r.proof->proofs[1];
    EXPECT_EQ(past.drawId, open.drawId);
    EXPECT_EQ(past.commitment, open.commitment);
    EXPECT_EQ(past.seed.size(), 64u);
    EXPECT_NE(past.numbers[0], 0);
}

TEST_F(LiveTest, EveryActionFromTheGamesSide) {
    auto rig = SignIn("live-actions");
    Rig& r = *rig;
    auto& gm = *r.gm;
    gm.currency2 = 40;
    gm.userImageDataForWinnerScreen = "255@*@216@*@255";
    auto* scratchLobby = r.world.Create("ScratchLobby")->AddComponent<zestory::MyScratcher>();
    // A winners entry needs the balance stored on the server.
    ASSERT_TRUE(Settled(r, [&] { r.db->UpdateUserCurrencies(); }));
    ASSERT_TRUE(Settled(r, [&] {
        r.db->GetUserTime(r.cash);
        r.db->GetGameVersion();
        r.db->GetJackpot();
        r.db->UpdateScratchCount();
        r.db->UpdateLotteryCount();
        r.db->SetTwoDayTicketTimeToServer("2026-12-20 10:00:00");
        r.db->RedeemCash(r.cash, "ann@example.test");
    }));
    // The server took the balance: the player state has what it left.
    EXPECT_EQ(gm.currency2, 0);
    gm.currency2 = 10;
    ASSERT_TRUE(Settled(r, [&] { r.db->UpdateUserCurrencies(); }));
    ASSERT_TRUE(Settled(r, [&] {
        r.db->RedeemGiftCard(r.prizes, "Gift card - Dollars", "10", "ann@example.test");
        r.db->GetTwoDayTicketTimeFromServer();
    }));
    ASSERT_TRUE(Settled(r, [&] { r.db->GetAllWinners(r.board); }));
    ASSERT_TRUE(Settled(r, [&] { r.db->GetUserCurrencies(); }));

    EXPECT_EQ(r.cash->userTimes, std::vector<std::string>{"0"});
    EXPECT_EQ(r.version->dialogueCalls, std::vector<bool>{false});
    EXPECT_EQ(gm.jackpotValue, 250000.5f);
    EXPECT_EQ(r.cash->addedCalls, 1);
    EXPECT_EQ(r.prizes->addedCalls, 1);
    EXPECT_EQ(scratchLobby->SpecialTicketLastOpenTime, "2026-12-20 10:00:00");
    EXPECT_EQ(r.menu->CoinsCurrency->text, "0");
    ASSERT_EQ(r.board->received.size(), 1u);
    std::vector<std::string> records = r.board->received[0];
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0], "Ann;Lee;Gift card - Dollars;10;0;255@*@216@*@255");
    EXPECT_EQ(records[1], "Ann;Lee;;0;40;255@*@216@*@255");
    EXPECT_EQ(gm.currency2, 0);

    // The free-ticket timer reads the same server.
    auto* timer = r.world.Create("TicketDaily")->AddComponent<zestory::TicketDaily>();
    r.world.Step(1.0 / 60);
    ASSERT_TRUE(r.Settle());
    EXPECT_TRUE(timer->_isCountDownStarted);
    // A new player's first free batch is due at once.
    EXPECT_EQ(timer->_hours * 3600 + timer->_minutes * 60 + int(timer->_seconds), 0);
    // Restarting the period fetches the time again.
    timer->_isCountDownStarted = false;
    r.log.Clear();
    timer->StartTask(timer->UpdateTicketsTimeStamp());
    ASSERT_TRUE(r.Settle());
    EXPECT_TRUE(r.log.Contains("Success"));
    EXPECT_TRUE(timer->_isCountDownStarted);
    EXPECT_GT(timer->_minutes + timer->_hours, 0);
}

TEST_F(LiveTest, AWholeLotteryCycle) {
    auto rig = SignIn("live-lottery");
    Rig& r = *rig;
    auto& gm = *r.gm;
    r.world.RegisterScene("WinningNumbers", [](zs::World&) {});
    gm.currency1 = 100;
    gm.userNumbers1 = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(Settled(r, [&] { r.db->SaveUserNumbers("WinningNumbers"); }));
    r.world.Step(1.0 / 60);
    EXPECT_EQ(r.world.ActiveSceneName(), "WinningNumbers");

    // The scene load removed the old screens; the countdown scene brings its own.
    auto* results = r.world.Create("Results")->AddComponent<backend_test::FakeResults>();
    // The countdown screen asks until the draw time has come (one-second schedule).
    auto* screen = r.world.Create("Countdown")->AddComponent<backend_test::FakeCountdown>();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(Settled(r, [&] { r.db->GetCountDownTime(screen, nullptr); }));
        if (screen->countDownReplies.back() == "0:0:0") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(screen->countDownReplies.back(), "0:0:0");

    ASSERT_TRUE(Settled(r, [&] {
        r.db->DrawLottery(screen, nullptr);
        r.db->GetUserCurrencies();
    }));
    EXPECT_EQ(screen->drawLotteryCalls, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(gm.winningNumbers[i] >= 1 && gm.winningNumbers[i] <= 54);
    EXPECT_TRUE(gm.winningNumbers[5] >= 1 && gm.winningNumbers[5] <= 54);

    gm.currency1 += 500;  // the results screen credits a prize
    ASSERT_TRUE(Settled(r, [&] {
        r.db->UpdateUserDataAfterLottery(results);
        r.db->UpdateLotteryCount();
    }));
    EXPECT_EQ(results->playAgainCalls, 1);
    EXPECT_TRUE(r.log.Contains("User data deleted after lottery opened!"));

    // The server now holds the new balance and no lines.
    gm.currency1 = -1;
    gm.userNumbers1.fill(9);
    ASSERT_TRUE(Settled(r, [&] { r.db->GetUserCurrencies(); }));
    ASSERT_TRUE(Settled(r, [&] { r.db->GetUserNumbers(); }));
    EXPECT_EQ(gm.currency1, 600);
    EXPECT_NE(gm.userNumbers1[0], 1);
}

}  // namespace
