// What the files of the actions (backend*.cpp) share, for them only.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zestory::server::backend_detail {

// "Error! " and the reason: the game reads any reply that starts so as a refusal.
std::string error(std::string_view reason);
// A draw's five numbers and lucky number, as the lines are written.
std::string numbers_text(const std::array<int, 6>& numbers);
// The key a used sign-in nonce is recorded by: SHA-256 of the issuer and the nonce, in hex.
std::string nonce_key(const std::string& issuer, const std::string& nonce);

}  // namespace zestory::server::backend_detail
