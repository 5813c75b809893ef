// The daily reward calendar and its fortune wheel, decided on the server: which day a player
// may claim now by the server's clock, the wheel's sector drawn with the server's own random
// source, the claim's credit, and the replies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/settings.h"
#include "server/storage/storage.h"

namespace zestory::server {

inline constexpr std::int64_t kCalendarDaySeconds = 24 * 3600;

// Where a player's calendar stands at `now`.
struct CalendarState {
    std::int32_t available = 0;     // the day that can be claimed now; 0: none
    std::int32_t last = 0;          // the last claimed day of the running cycle; 0: none
    std::int64_t seconds_left = 0;  // until the next day can be claimed; 0 while one can
    bool operator==(const CalendarState&) const = default;
};

// From the player's last claim: never claimed, day 1; within a day of the last claim, nothing
// (a claim the clock puts in the future counts as just made); the next day, the day after the
// last (day 1 after the last day of the row); two days or more, day 1 again.
CalendarState calendar_state(const std::optional<DailyClaim>& last, std::int64_t now,
                             std::size_t days);

// The sector a draw x in 1 .. total − 1 picks: the first whose running weight reaches x; -1
// when none does.
int choose_sector(const std::vector<WheelSector>& sectors, std::int64_t x);
// A uniform draw from 1 to total − 1 (total at least 2) from the operating system's random
// source.
std::int64_t wheel_draw(std::int64_t total);

// The claim of the day `view`'s calendar offers at `now`: its coins or dollars, or on the wheel
// day the sector that `draw` (given the weights' total) picks; credited up to the wallet's
// bounds. Refused when no day can be claimed now.
ClaimDecision decide_claim(const ClaimView& view, std::int64_t now,
                           const std::vector<CalendarDay>& days,
                           const std::vector<WheelSector>& sectors,
                           const std::function<std::int64_t(std::int64_t)>& draw);

// The claim id a claim's ledger cause names ("calendar claim ID: ..."), if it names one.
std::optional<std::int64_t> claim_id_of(std::string_view cause);
// Why ledger row `e` is not what claim `claim` paid (empty: it is): its prize added to the
// balances the row starts from, up to the wallet's bounds, the tickets untouched, and the claim's
// answer the row's balances.
std::string unexplained_claim_move(const LedgerEntry& e, const DailyClaim& claim);

// The replies (protocol/actions.h).
std::string calendar_reply(const CalendarState& state);
std::string claim_reply(const DailyClaim& claim);

}  // namespace zestory::server
