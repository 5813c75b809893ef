// Checks a Facebook user access token with the Graph API's token inspection (debug_token),
// using the app's id and secret, which only the server holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "server/clock.h"
#include "server/provider_fetch.h"
#include "server/settings.h"

namespace zestory::server {

struct FacebookTokenVerdict {
    std::optional<std::string> user_id;  // the token's user, when it is valid and this app's
    std::int64_t expires_at = 0;         // 0: the token names no expiry
    std::string refusal;
};

class FacebookTokenCheck {
  public:
    static constexpr std::size_t kMaxTokenBytes = 4096;
    // The issuer the server keys Facebook players by.
    static constexpr const char* kIssuer = "https://www.facebook.com";

    FacebookTokenCheck(const SignInSettings& settings, const Clock& clock, Fetcher fetch = nullptr);
    // May block for the inspection's fetch. Never logs the secret or the token.
    FacebookTokenVerdict check(const std::string& access_token) const;

  private:
    SignInSettings settings_;
    const Clock& clock_;
    Fetcher fetch_;
};

}  // namespace zestory::server
