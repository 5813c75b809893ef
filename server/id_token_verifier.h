// Verifies OpenID Connect ID tokens itself: the provider's discovery document and keys (JWKS)
// are fetched from its issuer and kept; a key id it does not know fetches them again, at most
// once per refresh interval however many sign-ins ask at once. RS256 and ES256 (P-256) only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/clock.h"
#include "server/provider_fetch.h"
#include "server/settings.h"

namespace zestory::server {

// Who an ID token says signed in, once every check passed.
struct VerifiedIdToken {
    std::string issuer;   // the configured issuer (the player's key with the subject)
    std::string subject;  // "sub"
    std::int64_t expires_at = 0;
    std::string email, name, picture;  // optional claims, as the provider gave them
};

struct IdTokenVerdict {
    std::optional<VerifiedIdToken> token;
    std::string refusal;  // why not, when token is empty (for the reply; never the token)
};

class IdTokenVerifier {
  public:
    static constexpr std::size_t kMaxTokenBytes = 16 * 1024;
    static constexpr std::size_t kMaxSubjectBytes = 255;

    // `fetch` null: the real fetch with the settings' bounds.
    IdTokenVerifier(const SignInSettings& settings, const Clock& clock, Fetcher fetch = nullptr);
    ~IdTokenVerifier();
    IdTokenVerifier(const IdTokenVerifier&) = delete;
    IdTokenVerifier& operator=(const IdTokenVerifier&) = delete;

    // Checks the signature, iss, aud (and azp), exp, iat and that the token's nonce is `nonce`.
    // Thread-safe; may block for a fetch of the keys.
    IdTokenVerdict verify(const std::string& id_token, const std::string& nonce);

    // Fetches the keys unless they are at hand; how many there are (0 with `error` set).
    int prefetch(std::string& error);
    // How many times the keys were fetched (tests; the figure in the log).
    int key_fetches() const;

  private:
    struct Key;
    struct KeySet {
        std::vector<std::shared_ptr<const Key>> keys;
        std::int64_t fetched_at = 0;  // the clock's seconds
        std::uint64_t generation = 0;
    };
    std::shared_ptr<const KeySet> keys() const;
    // Fetches the discovery document and the keys unless another caller fetched them since
    // `seen` or the last fetch is more recent than the refresh interval (then the keys as they
    // are). `error` says why a fetch failed.
    std::shared_ptr<const KeySet> refresh(std::uint64_t seen, bool forced, std::string& error);
    std::shared_ptr<const Key> find(const KeySet& set, const std::string& kid,
                                    const std::string& alg) const;
    bool issuer_matches(const std::string& iss) const;

    SignInSettings settings_;
    const Clock& clock_;
    Fetcher fetch_;
    mutable std::mutex mutex_;  // keys_ and fetch count
    std::mutex refresh_mutex_;  // one fetch at a time
    std::shared_ptr<const KeySet> keys_;
    int fetches_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<std::int64_t> failed_at_;  // the last fetch that failed (refresh_mutex_)
};

}  // namespace zestory::server
