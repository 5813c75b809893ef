// The scratch scene against a scripted server: what a purchase and a play send,
// and the special-ticket time the lobby reads back.
#include <cstdlib>
#include <set>

#include "../common/stub_server.h"
#include "scene_rig.h"

using namespace zestory;
using scratch_test::SceneRig;

namespace {

class ServerFlowTest : public SceneRig {
  protected:
    void SetUp() override {
        SceneRig::SetUp();
        unsetenv("ZESTORY_API_KEY");
        zs::Settings::Global().Set("serverUrl", server.Url("/api.php"));
        zs::Settings::Global().Set("api_key", "0123456789abcdefghij0123456789abcdefghij");
    }
    std::vector<stub::Request> Sent(const std::string& action) {
        std::vector<stub::Request> out;
        for (auto& r : server.Requests())
            if (r.Action() == action) out.push_back(r);
        return out;
    }
    bool WaitFor(const std::string& action, size_t count) {
        return stub::PumpUntil(w(), [&] { return Sent(action).size() >= count; });
    }

    stub::Server server{[](const stub::Request& r) {
        if (r.Action() == "get_two_day_tciket_time") return stub::Reply("2026-03-10 12:00:00");
        return stub::Reply("OK");
    }};
};

TEST_F(ServerFlowTest, PurchaseAndPlaySendTheWalletOfEachMoment) {
    Load([](GameManager& g) {
        g.tickets = 3;
        g.currency1 = 50000;
        g.currency2 = 1.5f;
    });
    ASSERT_TRUE(stub::PumpUntil(
        w(), [&] { return lobby->SpecialTicketLastOpenTime == "2026-03-10 12:00:00"; }));

    LotteryController::Instance().ticketInfo[5].payouts = {{1, 40}};
    Open(6);  // buys ticket 6 and opens it: two saves and the list update
    ASSERT_TRUE(WaitFor("update_user_data_scratch", 2));
    ASSERT_TRUE(WaitFor("set_special_tickets", 1));
    auto list = Sent("set_special_tickets");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Field("special_ticket"), "Ticket_6");
    EXPECT_EQ(list[0].Field("user_id"), "player-1");
    // Requests in flight together may arrive in either order: compare as a set.
    auto wallets = [&] {
        std::multiset<std::string> out;
        for (auto& r : Sent("update_user_data_scratch"))
            out.insert(r.Field("currency1") + ";" + r.Field("currency2") + ";" +
                       r.Field("tickets"));
        return out;
    };
    // The purchase's save, then the charge of the play.
    EXPECT_EQ(wallets(), (std::multiset<std::string>{"0;1.5;3", "0;1.5;2"}));

    SingleLineSymbolsScratch* t = Ticket(6);
    ScratchAll(t);
    ASSERT_EQ(ResultText(t), "40 Coins");
    ASSERT_TRUE(WaitFor("update_user_data_scratch", 3));
    ASSERT_TRUE(WaitFor("update_scratch_count", 1));
    EXPECT_EQ(wallets(), (std::multiset<std::string>{"0;1.5;3", "0;1.5;2", "40;1.5;2"}));
    EXPECT_EQ(Sent("update_scratch_count").size(), 1u);
}

}  // namespace
