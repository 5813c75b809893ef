// The local-notification stand-in: channels, scheduling, cancel, delivery on the
// device clock and the refused permission.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/object/log.h"
#include "platform/object/time.h"
#include "platform/object/world.h"
#include "platform/services/notifications.h"
#include "platform/storage/settings.h"

using namespace zs;
using namespace std::chrono_literals;

namespace {

// Drives the process-wide notification list with a device clock that the tests move by hand, so
// hours pass without waiting. Each test starts from an emptied list with one channel, "ch",
// schedules what At() builds and then advances the clock. Moving the clock shows nothing by
// itself: due entries fall only when DeliverDue() runs, called directly or from the steps of a
// world the list is attached to. The list and the clock outlive a test, so the teardown resets the
// one and gives the other back to the system.
class LocalNotificationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Log::SetQuiet(true);
        DeviceClock::Set(DeviceClock::TimePoint{} + 1000h);
        n.Reset();
        n.RegisterChannel({.id = "ch", .name = "Channel", .importance = 4});
    }
    void TearDown() override {
        n.Reset();
        DeviceClock::UseSystem();
    }
    // The fire time is fixed at the moment of this call, so a later Advance() brings it nearer.
    LocalNotification At(std::chrono::system_clock::duration in, std::string title = "T") {
        return {.title = std::move(title), .text = "x", .fireTime = DeviceClock::Now() + in};
    }
    LocalNotifications& n = LocalNotifications::Global();
};

TEST_F(LocalNotificationsTest, FiresOnceWhenTheDeviceClockReachesItsTime) {
    int id = n.Schedule(At(72h), "ch");
    ASSERT_GT(id, 0);
    int shown = 0;
    n.onShown = [&](const ScheduledNotification& s) {
        EXPECT_EQ(s.id, id);
        ++shown;
    };
    // One second short of 72 h is not yet due. The second added below makes the clock equal to the
    // fire time, and equal already counts as due.
    DeviceClock::Advance(72h - 1s);
    EXPECT_TRUE(n.DeliverDue().empty());
    EXPECT_EQ(n.Pending().size(), 1u);
    DeviceClock::Advance(1s);
    EXPECT_EQ(n.DeliverDue().size(), 1u);
    EXPECT_TRUE(n.DeliverDue().empty());
    EXPECT_TRUE(n.Pending().empty());
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(n.Shown().size(), 1u);
    EXPECT_EQ(n.Shown()[0].channelId, "ch");
}

TEST_F(LocalNotificationsTest, UnknownChannelIsRefusedAndLogged) {
    LogCapture log;
    // Real ids are above 0, so 0 can stand for the refusal.
    EXPECT_EQ(n.Schedule(At(1h), "nope"), 0);
    EXPECT_TRUE(n.Pending().empty());
    EXPECT_TRUE(log.Contains("no channel nope"));
}

TEST_F(LocalNotificationsTest, RegisteringAnIdAgainReplacesIt) {
    n.RegisterChannel({.id = "ch", .name = "Renamed", .importance = 2});
    ASSERT_EQ(n.Channels().size(), 1u);
    EXPECT_EQ(n.Channel("ch")->name, "Renamed");
    EXPECT_EQ(n.Channel("ch")->importance, 2);
    EXPECT_EQ(n.Channel("other"), nullptr);
}

TEST_F(LocalNotificationsTest, CancelOneAndCancelAll) {
    int a = n.Schedule(At(1h, "a"), "ch");
    n.Schedule(At(2h, "b"), "ch");
    n.Schedule(At(3h, "c"), "ch");
    n.Cancel(a);
    n.Cancel(9999);  // unknown: nothing
    ASSERT_EQ(n.Pending().size(), 2u);
    EXPECT_EQ(n.Pending()[0].notification.title, "b");
    n.CancelAll();
    n.CancelAll();  // twice is harmless
    DeviceClock::Advance(5h);
    EXPECT_TRUE(n.DeliverDue().empty());
    EXPECT_TRUE(n.Shown().empty());
}

TEST_F(LocalNotificationsTest, RefusedPermissionDropsWhatFalls) {
    Settings s;
    ASSERT_TRUE(s.LoadText(R"({"localNotificationsPermission": false})"));
    n.Configure(s);
    EXPECT_FALSE(n.PermissionGranted());
    n.Schedule(At(1h), "ch");
    DeviceClock::Advance(2h);
    EXPECT_TRUE(n.DeliverDue().empty());
    EXPECT_TRUE(n.Pending().empty());  // it fell; it was just not shown
    EXPECT_TRUE(n.Shown().empty());
}

TEST_F(LocalNotificationsTest, RepeatingOneMovesOnPastNowAndShowsOnce) {
    auto r = At(1h);
    r.repeatInterval = 24h;
    n.Schedule(r, "ch");
    auto first = n.Pending()[0].notification.fireTime;
    DeviceClock::Advance(1h + 3 * 24h);  // slept through several intervals
    EXPECT_EQ(n.DeliverDue().size(), 1u);
    ASSERT_EQ(n.Pending().size(), 1u);
    // The clock now stands exactly on first + 3 * 24h, and the next time must lie after now, which
    // gives first + 4 * 24h. The times slept through make one showing, not four.
    EXPECT_EQ(n.Pending()[0].notification.fireTime, first + 4 * 24h);
}

TEST_F(LocalNotificationsTest, AttachedToAWorldItDeliversFromTheFrameLoop) {
    World w;
    n.Attach(w);
    n.Schedule(At(1h), "ch");
    // Delivery follows the device clock, not world time: the two steps add up to 1/30 s, and
    // Advance() supplies the whole hour.
    w.Step(1.0 / 60);
    EXPECT_TRUE(n.Shown().empty());
    DeviceClock::Advance(1h);
    w.Step(1.0 / 60);
    EXPECT_EQ(n.Shown().size(), 1u);
}

}  // namespace
