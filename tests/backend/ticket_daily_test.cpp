// The free-ticket timer: reading the server's remaining time, the once-a-second
// tick with its 60-second minute, the grant and the restart of the period.
#include "rewards/ticket_daily.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "rig.h"

namespace {

using backend_test::Rig;

constexpr double kTick = 1.01;  // a little over a second: exactly one tick per frame

struct TimerRig {
    TimerRig(const std::string& url, int tickets) : rig(url) {
        rig.gm->tickets = tickets;
        zs::World& w = rig.world;
        sound = w.Create("PageSound")->AddComponent<zs::SoundSource>();
        panel = w.Create("TimerPanel");
        zs::Object* row = w.Create("Row", panel);
        label = w.Create("TimeLeft", row)->AddComponent<zs::Label>();
        button = w.Create("FreeTicketsButton", nullptr, /*active=*/false);
        timer = w.Create("TicketDaily")->AddComponent<zestory::TicketDaily>();
        timer->FreeTicketsButton = button->GetHandle();
        timer->TicketsTimeLeftStatus = label;
    }
    // First frame sends "get_tickets_time"; frames until its reply is handled.
    bool Start() {
        rig.world.Step(1.0 / 60);
        return rig.Settle();
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) rig.world.Step(kTick);
    }
    std::string Shown() const { return label->text; }

    Rig rig;
    zs::SoundSource* sound;
    zs::Object* panel;
    zs::Label* label;
    zs::Object* button;
    zestory::TicketDaily* timer;
};

constexpr const char* kPrefix = "You will get free tickets after: ";

stub::Server::Handler Answer(std::string remaining, int status = 200) {
    return [=](const stub::Request& r) {
        if (r.Action() == "get_tickets_time") return stub::Reply(remaining, status);
        return stub::Reply("ok");
    };
}

TEST(TicketDaily, CountdownEndsInAGrantWhenNineOrFewerAreHeld) {
    stub::Server server(Answer("0:0:5"));
    TimerRig t(server.Url(), 3);
    ASSERT_TRUE(t.Start());
    EXPECT_TRUE(t.timer->_isCountDownStarted);
    t.Tick(4);
    EXPECT_EQ(t.Shown(), std::string(kPrefix) + "0:0:1");
    EXPECT_EQ(t.rig.gm->tickets, 3);
    EXPECT_TRUE(t.panel->ActiveSelf());
    t.Tick();
    EXPECT_FALSE(t.panel->ActiveSelf());
    EXPECT_EQ(t.rig.gm->tickets, 13);
    EXPECT_EQ(t.sound->PlayCount(), 1);
    EXPECT_EQ(t.Shown(), std::string(kPrefix) + "0:0:0");
    EXPECT_FALSE(t.timer->_isCountDownStarted);
    // The grant restarts the period on the server and fetches the new time.
    ASSERT_TRUE(t.rig.Settle());
    // The timer's own requests, in order (the catalogue's save runs beside them).
    std::vector<std::string> timer;
    for (auto& a : server.Actions())
        if (a != "update_user_data_scratch") timer.push_back(a);
    EXPECT_EQ(timer, (std::vector<std::string>{"get_tickets_time", "update_tickets_time_stamp",
                                               "get_tickets_time"}));
    EXPECT_EQ(server.Requests().front().FieldNames(),
              (std::vector<std::string>{"api_key", "get_tickets_time", "user_id"}));
    EXPECT_TRUE(t.timer->_isCountDownStarted);
}

TEST(TicketDaily, MoreThanNineHeldWaitsForALaterAsk) {
    stub::Server server(Answer("0:0:5"));
    TimerRig t(server.Url(), 12);
    ASSERT_TRUE(t.Start());
    t.Tick(5);
    EXPECT_FALSE(t.timer->_isCountDownStarted);
    EXPECT_EQ(t.timer->_hours, 0);
    EXPECT_EQ(t.timer->_seconds, 0);
    EXPECT_EQ(t.rig.gm->tickets, 12);
    EXPECT_TRUE(t.panel->ActiveSelf());
    t.rig.gm->tickets = 9;
    t.timer->OnClickGetFreeTickets();
    EXPECT_EQ(t.rig.gm->tickets, 19);
    EXPECT_FALSE(t.button->ActiveSelf());
    t.timer->OnClickGetFreeTickets();  // already raised above 9: no second batch
    EXPECT_EQ(t.rig.gm->tickets, 19);
}

// Label after each tick for a given reply.
TEST(TicketDaily, TickTable) {
    struct Case {
        const char* reply;
        std::vector<std::string> shown;  // after ticks 1, 2, ...
    };
    const Case cases[] = {
        // the borrowed minute (0:59:60 inside) is shown carried: never a 60
        {"1:0:0", {"1:0:0", "0:59:59"}},
        {"0:1:0", {"0:1:0", "0:0:59"}},
        {"2:0:0", {"2:0:0", "1:59:59"}},
        {"0:0:2", {"0:0:1", "0:0:0"}},
        {"-1:3:5", {"-1:3:5", "-1:3:5", "-1:3:5"}},  // hours -1 freezes the seconds
    };
    for (const Case& c : cases) {
        stub::Server server(Answer(c.reply));
        TimerRig t(server.Url(), 20);
        ASSERT_TRUE(t.Start()) << c.reply;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            t.Tick();
            EXPECT_EQ(t.Shown(), kPrefix + c.shown[i]) << c.reply << " tick " << i + 1;
        }
    }
}

// What each reply leaves in the timer, and whether the first tick grants.
TEST(TicketDaily, ReplyTable) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* name;
        const char* reply;
        int status;
        int hours, minutes;
        float seconds;
        bool started;
        int ticketsAfterFirstTick;
    };
    const Case cases[] = {
        {"remaining time", "23:59:10", 200, 23, 59, 10, true, 3},
        {"Error: due at once", "Error", 200, 0, 0, 0, true, 13},
        {"frozen hours with nothing left ends at once", "-1:0:0", 200, -1, 0, 0, true, 13},
        // The smallest 32-bit numbers: time long past, so the countdown ends at once.
        {"smallest hours", "-2147483648:0:0", 200, kMin, 0, 0, true, 13},
        {"smallest minutes", "0:-2147483648:0", 200, 0, kMin, 0, true, 13},
        {"smallest of all", "-2147483648:-2147483648:-2147483648", 200, kMin, kMin, float(kMin),
         true, 13},
        {"bad minutes stop after the hours", "2:x:5", 200, 2, 0, 0, false, 3},
        {"two pieces stop before the seconds", "2:30", 200, 2, 30, 0, false, 3},
        {"transport failure changes nothing", "", 500, 1, 0, 0, false, 3},
    };
    for (const Case& c : cases) {
        stub::Server server(Answer(c.reply, c.status));
        TimerRig t(server.Url(), 3);
        ASSERT_TRUE(t.Start()) << c.name;
        EXPECT_EQ(t.timer->_hours, c.hours) << c.name;
        EXPECT_EQ(t.timer->_minutes, c.minutes) << c.name;
        EXPECT_EQ(t.timer->_seconds, c.seconds) << c.name;
        EXPECT_EQ(t.timer->_isCountDownStarted, c.started) << c.name;
        if (!c.started) {
            EXPECT_EQ(t.timer->_timeStamp, 0) << c.name;
        }
        t.Tick();
        EXPECT_EQ(t.rig.gm->tickets, c.ticketsAfterFirstTick) << c.name;
    }
}

TEST(TicketDaily, NoGrantWhileTimeRemainsOrTheButtonShows) {
    stub::Server server(Answer("0:0:1"));
    TimerRig t(server.Url(), 3);
    ASSERT_TRUE(t.Start());
    t.timer->OnClickGetFreeTickets();
    EXPECT_EQ(t.rig.gm->tickets, 3);
    EXPECT_EQ(t.sound->PlayCount(), 0);
    t.button->Show();
    t.Tick(3);
    EXPECT_EQ(t.timer->_seconds, 1);  // the countdown does not run while the button shows
    EXPECT_EQ(t.rig.gm->tickets, 3);
}

TEST(TicketDaily, FailedRestartDoesNotFetchTheTimeAgain) {
    stub::Server server([](const stub::Request& r) {
        if (r.Action() == "get_tickets_time") return stub::Reply("0:0:1");
        if (r.Action() == "update_tickets_time_stamp") return stub::Reply("", 500);
        return stub::Reply("ok");
    });
    TimerRig t(server.Url(), 0);
    ASSERT_TRUE(t.Start());
    t.Tick();
    ASSERT_TRUE(t.rig.Settle());
    EXPECT_EQ(t.rig.gm->tickets, 10);
    auto actions = server.Actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "get_tickets_time"), 1);
    EXPECT_FALSE(t.timer->_isCountDownStarted);
    EXPECT_TRUE(t.rig.log.Contains("500"));
}

}  // namespace
