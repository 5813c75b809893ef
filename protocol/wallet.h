// The wallet's bounds as the server stores it: coins, dollars and the ticket count are
// each from 0 to the largest value here. The server refuses a push outside them, and
// the game takes no balance or count outside them from a reply.
#pragma once

#include <cstdint>
#include <limits>

namespace zestory::protocol {

inline constexpr std::int32_t kMaxCoins = std::numeric_limits<std::int32_t>::max();
inline constexpr double kMaxDollars = 1e9;
inline constexpr std::int32_t kMaxTickets = std::numeric_limits<std::int32_t>::max();

}  // namespace zestory::protocol
