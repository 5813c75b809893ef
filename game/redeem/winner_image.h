#pragma once
// The winner-screen image string: a player's photo as JPEG bytes, each written
// as its decimal value (0 to 255, no leading zeros, no sign), joined by "@*@".
// The menu canvas writes it from the player's photo; the winners board reads it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/texture.h"

namespace zestory {

inline constexpr std::string_view kImageByteSeparator = "@*@";
// The board reads no more bytes than this from one record (a server bounds them too).
inline constexpr size_t kMaxWinnerImageBytes = size_t(256) << 10;

// "255@*@216@*@0" for the bytes 255, 216, 0; "" for none.
std::string WinnerImageString(const std::vector<uint8_t>& bytes);
// The bytes of an image string; nothing when a piece is not a decimal number
// from 0 to 255 (at most three digits), or when there are more than `maxBytes`.
std::optional<std::vector<uint8_t>> ParseWinnerImageString(std::string_view text,
                                                           size_t maxBytes = kMaxWinnerImageBytes);
// The image string of a player's photo: the photo scaled to an avatar (at most
// zs::kAvatarSide pixels a side) and encoded as JPEG at quality 75.
std::string AvatarImageString(const zs::Texture& photo);

}  // namespace zestory
