#pragma once
// Every key the game keeps in the device's preference store, in one place.
#include <string>
#include <string_view>

namespace zestory::PrefKeys {

inline constexpr std::string_view PreviousLogin = "PreviousLogin";      // text: "FB" or "Google"
inline constexpr std::string_view EnableLogin = "EnableLogin";          // int 1 after a log-out
inline constexpr std::string_view MainMenu = "MainMenu";                // int 1: return to the menu
inline constexpr std::string_view TwoTicketsPlayed = "2TicketsPlayed";  // int: plays since popup
inline constexpr std::string_view SpecialTicketCurrency = "SpecialTicketCurrency";      // float
inline constexpr std::string_view FbTicketPlayed = "FbTicketPlayed";                    // int 1
inline constexpr std::string_view IgTicketPlayed = "IgTicketPlayed";                    // int 1
inline constexpr std::string_view ExtraLineHint = "Extra line hint";                    // int 1
inline constexpr std::string_view TogglePushNotifications = "TogglePushNotifications";  // 0/1
inline constexpr std::string_view Ticket3 = "Ticket_3";  // int 1: premium ticket unlocked
inline constexpr std::string_view Ticket6 = "Ticket_6";
inline constexpr std::string_view Ticket9 = "Ticket_9";
inline constexpr std::string_view Ticket12 = "Ticket_12";
inline constexpr std::string_view OpenedOnceSuffix = "OpenedOnce";  // ticket object name + this
inline constexpr std::string_view AdsToBeShownCount = "AdsToBeShownCount";  // int counter
inline constexpr std::string_view RateUsPanel = "RateUsPanel";              // int 1
inline constexpr std::string_view LastReward = "LastReward";                // int: last claimed day
inline constexpr std::string_view LastRewardTime = "LastRewardTime";        // text, round-trip date
inline constexpr std::string_view DebugTime = "DebugTime";  // int: calendar offset in hours
inline constexpr std::string_view DeviceId = "DeviceId";    // text: this device for the server

// The calendar keys carry "_" + the calendar's instance id when that id is not 0.
inline std::string CalendarKey(std::string_view key, int instanceId) {
    std::string k(key);
    if (instanceId != 0) k += "_" + std::to_string(instanceId);
    return k;
}

// A calendar key of one player: the calendar key, "@" and the first 16 hex digits of the
// SHA-256 of the player's id, so that players sharing a device keep their own days (and
// the file holds no ids, whatever their length or characters).
std::string PlayerCalendarKey(std::string_view key, int instanceId, std::string_view player);

// The preference that records a ticket's first opening.
inline std::string OpenedOnceKey(std::string_view ticketObjectName) {
    return std::string(ticketObjectName) + std::string(OpenedOnceSuffix);
}

}  // namespace zestory::PrefKeys
