#pragma once
// The bound on a player's name and e-mail as the game keeps them: the server stores
// no more than 256 bytes of each, so a longer text from a reply, a sign-in kit or an
// account file is cut there (on a character boundary) when it is read.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/object/safe_text.h"

namespace zestory {

inline constexpr size_t kMaxDisplayNameBytes = 256;

inline std::string CapDisplayName(std::string_view text) {
    return std::string(zs::CutUtf8(text, kMaxDisplayNameBytes));
}

}  // namespace zestory
