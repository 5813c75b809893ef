/*
 * Holds notifications in memory until the device clock reaches their fire time. Schedule puts them
 * on a pending list, and DeliverDue, called directly or by the poller that Attach adds, splits
 * that list into due and not yet due, then records and announces the due ones. A channel has to be
 * registered before anything is scheduled on it.
 */
#include "platform/services/notifications.h"

#include <algorithm>

#include "platform/object/log.h"
#include "platform/object/world.h"
#include "platform/storage/settings.h"

namespace zs {

LocalNotifications& LocalNotifications::Global() {
    static LocalNotifications global;
    return global;
}

void LocalNotifications::RegisterChannel(NotificationChannel channel) {
    for (auto& c : channels_)
        if (c.id == channel.id) {
            c = std::move(channel);
            return;
        }
    channels_.push_back(std::move(channel));
}

// The pointer leads into the channel list, so registering another channel or calling Reset can
// invalidate it.
const NotificationChannel* LocalNotifications::Channel(std::string_view id) const {
    for (const auto& c : channels_)
        if (c.id == id) return &c;
    return nullptr;
}

int LocalNotifications::Schedule(LocalNotification n, std::string_view channelId) {
    if (!Channel(channelId)) {
        // The phone drops a notification posted on a channel it does not know.
        Log::Error("notification not scheduled: no channel " + std::string(channelId));
        return 0;
    }
    int id = nextId_++;
    pending_.push_back({id, std::string(channelId), std::move(n)});
    return id;
}

void LocalNotifications::Cancel(int id) {
    std::erase_if(pending_, [id](const ScheduledNotification& s) { return s.id == id; });
}

void LocalNotifications::CancelAll() {
    pending_.clear();
}

std::vector<ScheduledNotification> LocalNotifications::DeliverDue() {
    auto now = DeviceClock::Now();
    std::vector<ScheduledNotification> fired;
    std::vector<ScheduledNotification> keep;
    for (auto& s : pending_) {
        if (s.notification.fireTime > now) {
            keep.push_back(std::move(s));
            continue;
        }
        // Copied before the fire time moves on, so observers see the time at which this showing
        // was due.
        fired.push_back(s);
        auto step = s.notification.repeatInterval;
        if (step.count() > 0) {
            // A device that slept through several intervals shows the notification once.
            auto behind = now - s.notification.fireTime;
            // Due at 100 s, repeating every 60 s, now 250 s: 150 / 60 gives 2, plus 1 is 3
            // intervals, so the next time is 280 s. The plus 1 keeps the result later than now
            // even when nothing is late.
            s.notification.fireTime += (behind / step + 1) * step;
            keep.push_back(std::move(s));
        }
    }
    // Stored before observers run, so one that schedules or cancels from onShown changes the new
    // list, not the one being walked.
    pending_ = std::move(keep);
    std::vector<ScheduledNotification> shownNow;
    if (!permission_) return shownNow;  // refused: nothing reaches the screen
    for (auto& s : fired) {
        if (!Channel(s.channelId)) continue;
        Log::Info("notification: " + s.notification.title + ": " + s.notification.text);
        shown_.push_back(s);
        if (onShown) onShown(s);
        shownNow.push_back(std::move(s));
    }
    return shownNow;
}

void LocalNotifications::Attach(World& world) {
    // Scheduled on the device clock in seconds at the finest: an idle window looks once a
    // second.
    world.AddPoller(
        [this] {
            if (!pending_.empty()) DeliverDue();
        },
        1.0);
}

void LocalNotifications::Configure(const Settings& settings) {
    permission_ = settings.GetBool("localNotificationsPermission", true);
}

// The id counter runs on, so an id from before the reset cannot cancel a later notification.
void LocalNotifications::Reset() {
    channels_.clear();
    pending_.clear();
    shown_.clear();
    onShown = nullptr;
    permission_ = true;
}

}  // namespace zs
