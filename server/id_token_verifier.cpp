/*
 * Accepts or refuses ID tokens, and keeps the provider's signing keys that this decision needs.
 * verify parses a token and looks for its key in the current set, asks refresh for another set
 * when there is none, it is too old or the key is not in it, and checks the signature before it
 * reads a claim. A set does not change once it is published and is shared by pointer, so a
 * verification under way keeps its set while another thread swaps in a new one. refresh_mutex_ is
 * held across the fetches and taken before mutex_, which guards just short reads and swaps.
 */
#include "server/id_token_verifier.h"

#include <cjose/cjose.h>

#include <nlohmann/json.hpp>

namespace zestory::server {

using nlohmann::json;

// Owns its cjose key and releases it with the last shared_ptr that holds it. A copy would release
// the same key twice, so keys are shared by pointer and not copied.
struct IdTokenVerifier::Key {
    std::string kid;  // may be empty
    std::string alg;  // "RS256" or "ES256": what the key's type allows
    cjose_jwk_t* jwk = nullptr;
    ~Key() { cjose_jwk_release(jwk); }
};

namespace {

// verify returns from many places; this frees the parsed token on each of them.
struct JwsDeleter {
    void operator()(cjose_jws_t* j) const { cjose_jws_release(j); }
};
using Jws = std::unique_ptr<cjose_jws_t, JwsDeleter>;

// A missing member and one that is not a string both give an empty string, so callers test
// required values for emptiness.
std::string text_of(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The algorithm a published key verifies: RS256 for RSA keys, ES256 for P-256 keys; empty for
// any other key, a key marked for another use, or one that names another algorithm.
std::string algorithm_of(const json& jwk) {
    std::string kty = text_of(jwk, "kty");
    std::string use = text_of(jwk, "use");
    std::string named = text_of(jwk, "alg");
    std::string alg;
    if (kty == "RSA") {
        alg = "RS256";
    } else if (kty == "EC" && text_of(jwk, "crv") == "P-256") {
        alg = "ES256";
    }
    if (alg.empty() || (!use.empty() && use != "sig") || (!named.empty() && named != alg)) {
        return "";
    }
    return alg;
}

}  // namespace

IdTokenVerifier::IdTokenVerifier(const SignInSettings& settings, const Clock& clock, Fetcher fetch)
    : settings_(settings), clock_(clock), fetch_(std::move(fetch)) {
    if (!fetch_) {
        FetchLimits limits;
        limits.timeout_ms = settings_.fetch_timeout_ms;
        limits.allow_loopback_http = settings_.allow_loopback_http;
        // The limits are captured by value, since the local ends with the constructor while the
        // function lives on in fetch_.
        fetch_ = [limits](const std::string& url) { return fetch_from_provider(url, limits); };
    }
}

IdTokenVerifier::~IdTokenVerifier() = default;

int IdTokenVerifier::key_fetches() const {
    std::lock_guard lock(mutex_);
    return fetches_;
}

int IdTokenVerifier::prefetch(std::string& error) {
    std::shared_ptr<const KeySet> set = keys();
    // Generation 0 belongs to no published set (the first gets 1). A set without keys is never
    // published, so a result of 0 means that no set could be had.
    if (!set) set = refresh(0, true, error);
    return set ? static_cast<int>(set->keys.size()) : 0;
}

std::shared_ptr<const IdTokenVerifier::KeySet> IdTokenVerifier::keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
}

bool IdTokenVerifier::issuer_matches(const std::string& iss) const {
    if (iss == settings_.oidc_issuer) return true;
    // Google's tokens may name its issuer without the scheme.
    return settings_.oidc_issuer == "https://accounts.google.com" && iss == "accounts.google.com";
}

std::shared_ptr<const IdTokenVerifier::KeySet> IdTokenVerifier::refresh(std::uint64_t seen,
                                                                        bool forced,
                                                                        std::string& error) {
    std::lock_guard one_at_a_time(refresh_mutex_);
    std::shared_ptr<const KeySet> current = keys();
    // Someone fetched while this caller waited: their keys serve.
    if (current && current->generation != seen) return current;
    const std::int64_t now = clock_.now();
    const std::int64_t interval = settings_.oidc_key_refresh_min_seconds;
    // With an interval of 60 and keys fetched at 1000, an unforced call at 1030 gets the same set
    // back. The error stays empty, so verify reports an unknown key and not a failed fetch.
    if (current && !forced && now - current->fetched_at < interval) return current;
    // A provider that just failed is not asked again at once, whoever asks.
    if (failed_at_ && now - *failed_at_ < interval) {
        error = "the sign-in provider's keys could not be fetched a moment ago";
        return current;
    }
    {
        std::lock_guard lock(mutex_);
        // Counts attempts, failed ones included; one attempt covers both the discovery document
        // and the key set.
        ++fetches_;
    }
    // Failure hands back the set held before, which is null if no fetch has succeeded yet, and
    // starts the pause checked above.
    auto failed = [&](const std::string& why) {
        failed_at_ = now;
        error = "the sign-in provider's keys could not be fetched (" + why + ")";
        return current;
    };
    std::string base = settings_.oidc_issuer;
    while (!base.empty() && base.back() == '/') base.pop_back();
    FetchResult doc = fetch_(base + "/.well-known/openid-configuration");
    if (!doc.ok()) return failed("discovery document: " + doc.error);
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which the
    // object test below refuses.
    json discovery = json::parse(doc.body, nullptr, false);
    if (!discovery.is_object()) return failed("the discovery document is not a JSON object");
    if (text_of(discovery, "issuer") != settings_.oidc_issuer) {
        return failed("the discovery document names another issuer");
    }
    std::string jwks_uri = text_of(discovery, "jwks_uri");
    if (jwks_uri.empty()) return failed("the discovery document has no jwks_uri");
    // This address comes from the fetched document and not from the settings, so it is checked
    // before it is used.
    if (!fetchable_url(jwks_uri, settings_.allow_loopback_http)) {
        return failed("the key address is not https");
    }
    FetchResult set = fetch_(jwks_uri);
    if (!set.ok()) return failed("keys: " + set.error);
    json jwks = json::parse(set.body, nullptr, false);
    if (!jwks.is_object() || !jwks.contains("keys") || !jwks["keys"].is_array()) {
        return failed("the key set is not a JWKS document");
    }
    auto fresh = std::make_shared<KeySet>();
    for (const json& k : jwks["keys"]) {
        if (!k.is_object()) continue;
        std::string alg = algorithm_of(k);
        if (alg.empty()) continue;
        std::string text = k.dump();
        cjose_err err;
        cjose_jwk_t* jwk = cjose_jwk_import(text.c_str(), text.size(), &err);
        // A key that cjose cannot import is skipped, so one odd entry does not cost the provider's
        // other keys.
        if (!jwk) continue;
        auto key = std::make_shared<Key>();
        key->jwk = jwk;
        key->kid = text_of(k, "kid");
        key->alg = alg;
        fresh->keys.push_back(std::move(key));
    }
    if (fresh->keys.empty()) return failed("the key set holds no RS256 or ES256 key");
    fresh->fetched_at = now;
    failed_at_.reset();
    // Locked only now, so that readers of the old set do not wait for the network. The generation
    // is set before the pointer is published.
    std::lock_guard lock(mutex_);
    fresh->generation = ++generation_;
    keys_ = fresh;
    return fresh;
}

std::shared_ptr<const IdTokenVerifier::Key> IdTokenVerifier::find(const KeySet& set,
                                                                  const std::string& kid,
                                                                  const std::string& alg) const {
    std::shared_ptr<const Key> only;
    int candidates = 0;
    for (const auto& key : set.keys) {
        if (key->alg != alg) continue;
        // A token that names a key id needs an exact match: otherwise candidates stays 0 and the
        // result is null, even if one key of that algorithm exists.
        if (!kid.empty() && key->kid == kid) return key;
        if (kid.empty()) {
            only = key;
            ++candidates;
        }
    }
    // A token without a key id is taken only when one key of its algorithm is published.
    return candidates == 1 ? only : nullptr;
}

IdTokenVerdict IdTokenVerifier::verify(const std::string& id_token, const std::string& nonce) {
    IdTokenVerdict v;
    auto refuse = [&](std::string why) {
        v.refusal = std::move(why);
        return v;
    };
    // An empty client id would compare equal to a missing azp below, and an empty nonce to a
    // missing nonce claim, so both are refused early.
    if (settings_.oidc_client_id.empty()) return refuse("this server takes no OpenID sign-in");
    if (id_token.empty() || id_token.size() > kMaxTokenBytes) return refuse("invalid ID token");
    if (nonce.empty()) return refuse("the sign-in has no nonce");
    cjose_err err;
    Jws jws(cjose_jws_import(id_token.c_str(), id_token.size(), &err));
    if (!jws) return refuse("invalid ID token");
    cjose_header_t* header = cjose_jws_get_protected(jws.get());
    const char* alg_c = header ? cjose_header_get(header, CJOSE_HDR_ALG, &err) : nullptr;
    const char* kid_c = header ? cjose_header_get(header, CJOSE_HDR_KID, &err) : nullptr;
    std::string alg = alg_c ? alg_c : "";
    std::string kid = kid_c ? kid_c : "";
    if (alg != "RS256" && alg != "ES256") return refuse("the ID token's algorithm is not taken");

    std::shared_ptr<const KeySet> set = keys();
    std::string fetch_error;
    const std::int64_t now = clock_.now();
    if (!set || now - set->fetched_at >= settings_.oidc_keys_max_age_seconds) {
        // No keys yet, or old ones: fetched now (old ones still serve when that fails).
        set = refresh(set ? set->generation : 0, true, fetch_error);
    }
    std::shared_ptr<const Key> key = set ? find(*set, kid, alg) : nullptr;
    // If the set was fetched just above, the refresh interval normally makes this call return it
    // again without a second fetch.
    if (!key && set) {
        // A key id not seen before: the provider may have rotated its keys.
        set = refresh(set->generation, false, fetch_error);
        key = set ? find(*set, kid, alg) : nullptr;
    }
    if (!key) {
        return refuse(!fetch_error.empty() ? fetch_error
                                           : "the ID token is signed with an unknown key");
    }
    if (!cjose_jws_verify(jws.get(), key->jwk, &err)) {
        return refuse("the ID token's signature does not verify");
    }
    // The buffer belongs to the JWS object, so it is not freed here and is valid only while jws
    // lives.
    uint8_t* plain = nullptr;
    size_t plain_len = 0;
    if (!cjose_jws_get_plaintext(jws.get(), &plain, &plain_len, &err)) {
        return refuse("invalid ID token");
    }
    json claims = json::parse(reinterpret_cast<const char*>(plain),
                              reinterpret_cast<const char*>(plain) + plain_len, nullptr, false);
    if (!claims.is_object()) return refuse("invalid ID token");

    if (!issuer_matches(text_of(claims, "iss"))) return refuse("the ID token is another issuer's");
    const std::string& client = settings_.oidc_client_id;
    bool for_us = false;
    auto aud = claims.find("aud");
    if (aud != claims.end() && aud->is_string()) {
        for_us = *aud == client;
    } else if (aud != claims.end() && aud->is_array()) {
        // With two audiences, one of them this client, the token passes only if azp names this
        // client too; an array of one needs no azp.
        for (const json& a : *aud) for_us = for_us || (a.is_string() && a == client);
        // Several audiences: the party it was issued to must be this game.
        if (aud->size() > 1 && text_of(claims, "azp") != client) for_us = false;
    }
    if (claims.contains("azp") && text_of(claims, "azp") != client) for_us = false;
    if (!for_us) return refuse("the ID token is for another client");

    auto whole = [&](const char* name) -> std::optional<std::int64_t> {
        auto it = claims.find(name);
        if (it == claims.end() || !it->is_number()) return std::nullopt;
        double d = it->get<double>();
        // The range test also rejects NaN and keeps the cast and the sums below from overflowing.
        // Fractions are cut off: 1000.9 becomes 1000.
        if (!(d > -1e15 && d < 1e15)) return std::nullopt;
        return static_cast<std::int64_t>(d);
    };
    const std::int64_t skew = settings_.oidc_clock_skew_seconds;
    std::optional<std::int64_t> exp = whole("exp");
    std::optional<std::int64_t> iat = whole("iat");
    // With now 1000 and a skew of 60, an exp of 940 is refused and 941 passes; an iat of 1060
    // passes and 1061 is refused. With a maximum age of 300, the oldest iat taken is 640.
    if (!exp || *exp + skew <= now) return refuse("the ID token has expired");
    if (!iat || *iat > now + skew) return refuse("the ID token is issued in the future");
    if (*iat + settings_.oidc_max_token_age_seconds + skew < now) {
        return refuse("the ID token was issued too long ago");
    }
    if (text_of(claims, "nonce") != nonce) return refuse("the ID token is not this sign-in's");
    std::string sub = text_of(claims, "sub");
    if (sub.empty() || sub.size() > kMaxSubjectBytes) return refuse("the ID token has no subject");

    VerifiedIdToken t;
    // The configured spelling is stored, not the token's, so both forms that issuer_matches takes
    // lead to the same player.
    t.issuer = settings_.oidc_issuer;
    t.subject = std::move(sub);
    t.expires_at = *exp;
    t.email = text_of(claims, "email");
    t.name = text_of(claims, "name");
    t.picture = text_of(claims, "picture");
    v.token = std::move(t);
    return v;
}

}  // namespace zestory::server
