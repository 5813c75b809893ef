#pragma once
// Local notifications: channels, notifications scheduled for a moment on the
// device clock, and cancelling them.
//
// This is our own stand-in for the phone's notification scheduler. It keeps the
// channels and the pending notifications in memory and "shows" a notification
// (records it, tells the observer, writes a log line) once the device clock has
// reached its fire time and DeliverDue() runs. Tests script it: refuse the
// permission, move DeviceClock, read Pending() and Shown().
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object/time.h"

namespace zs {

class Settings;
class World;

// A channel groups notifications; a notification posted on an unknown channel is dropped.
struct NotificationChannel {
    std::string id;
    std::string name;
    std::string description;
    int importance = 0;  // 0 none, 1 min, 2 low, 3 default, 4 high
    bool enableLights = false;
    bool enableVibration = false;
    bool canBypassDnd = false;
    bool canShowBadge = false;
    int lockScreenVisibility = 0;
};

struct LocalNotification {
    std::string title;
    std::string text;
    std::string smallIcon;
    std::string largeIcon;
    DeviceClock::TimePoint fireTime;
    std::chrono::seconds repeatInterval{0};  // 0: fires once
};

struct ScheduledNotification {
    int id = 0;
    std::string channelId;
    LocalNotification notification;
};

class LocalNotifications {
  public:
    // The scheduler of this process.
    static LocalNotifications& Global();

    // Registers a channel; registering an id again replaces its settings.
    void RegisterChannel(NotificationChannel channel);
    // The channel with this id, or nullptr.
    const NotificationChannel* Channel(std::string_view id) const;
    const std::vector<NotificationChannel>& Channels() const { return channels_; }

    // Schedules `n` on `channelId`; returns its id (> 0), or 0 (and an error line)
    // when the channel was never registered.
    int Schedule(LocalNotification n, std::string_view channelId);
    // Cancels one scheduled notification; an unknown id does nothing.
    void Cancel(int id);
    // Cancels every scheduled notification of the app.
    void CancelAll();
    const std::vector<ScheduledNotification>& Pending() const { return pending_; }

    // Fires every pending notification whose time has come on the device clock:
    // shown when the permission is granted, dropped otherwise. A repeating one is
    // moved on by whole intervals past now. Returns what was shown by this call.
    std::vector<ScheduledNotification> DeliverDue();
    const std::vector<ScheduledNotification>& Shown() const { return shown_; }
    // Runs DeliverDue() from `world`'s frame loop (a poller), so a running game shows
    // what falls due; tests call DeliverDue() themselves instead.
    void Attach(World& world);

    // The player's answer to the permission prompt (granted unless refused).
    void SetPermissionGranted(bool granted) { permission_ = granted; }
    bool PermissionGranted() const { return permission_; }
    // Reads "localNotificationsPermission" (bool, default true).
    void Configure(const Settings& settings);

    // Called for each notification shown (the window puts up a toast).
    std::function<void(const ScheduledNotification&)> onShown;

    // Forgets channels, pending and shown notifications, observer and permission (tests).
    void Reset();

  private:
    std::vector<NotificationChannel> channels_;
    std::vector<ScheduledNotification> pending_;
    std::vector<ScheduledNotification> shown_;
    int nextId_ = 1;
    bool permission_ = true;
};

}  // namespace zs
