#pragma once
// SHA-256 (OpenSSL's libcrypto), for checking what a server publishes about its draws.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

std::array<uint8_t, 32> Sha256(std::span<const uint8_t> data);
// Lowercase hex of `bytes`.
std::string HexText(std::span<const uint8_t> bytes);
// The bytes of a hex text (either case); nothing when it is not one.
std::optional<std::vector<uint8_t>> HexBytes(std::string_view hex);

}  // namespace zs
