/*
 * Hashes a player id into the suffix of a calendar key; equal ids give equal keys, so stored days
 * are found again.
 */
#include "core/pref_keys.h"

#include <cstdint>
#include <span>

#include "platform/media/sha256.h"

namespace zestory::PrefKeys {

std::string PlayerCalendarKey(std::string_view key, int instanceId, std::string_view player) {
    auto digest =
        zs::Sha256(std::span(reinterpret_cast<const uint8_t*>(player.data()), player.size()));
    return CalendarKey(key, instanceId) + "@" + zs::HexText(std::span(digest).first(8));
}

}  // namespace zestory::PrefKeys
