// The actions' sign-in and sessions: the proof a login brings (a provider's token), the session a
// request carries, and the opening of one with a device's signature or a provider's token.
#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "server/backend.h"
#include "server/backend_detail.h"
#include "server/sessions.h"
#include "server/values.h"

namespace zestory::server {

namespace backend_detail {

// The key a used nonce is recorded by: SHA-256 of the issuer and the nonce, in hex.
std::string nonce_key(const std::string& issuer, const std::string& nonce) {
    std::string text = issuer + "\n" + nonce;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace backend_detail

namespace {

using backend_detail::error;
using backend_detail::nonce_key;
using protocol::Action;

// A refused session: nothing changes, and the game goes back to its sign-in screen.
Reply signed_out(std::string_view reason) {
    return Reply(protocol::kSignedOutStatus,
                 std::string(protocol::kSignedOutPrefix) + std::string(reason));
}

// A session's last use is written at most this often (by writes only: reads write nothing).
constexpr std::int64_t kTouchSeconds = 60;

}  // namespace

void Backend::use_sign_in_fetcher(Fetcher fetch) {
    id_tokens_ = std::make_unique<IdTokenVerifier>(settings_.sign_in, clock_, fetch);
    facebook_ = std::make_unique<FacebookTokenCheck>(settings_.sign_in, clock_, fetch);
}

std::optional<Reply> Backend::check_sign_in(Action action, const Fields& f, SignInProof& proof) {
    if (action != Action::set_login_data && action != Action::open_session) return std::nullopt;
    // Where sessions are required the login's session is the proof: a token beside it is not
    // looked at (and without a session the login is refused as signed out).
    if (action == Action::set_login_data && settings_.require_sessions) return std::nullopt;
    const std::string* id_token = f.find("id_token");
    const std::string* fb_token = f.find("facebook_access_token");
    if (!id_token && !fb_token) return std::nullopt;
    if (id_token && fb_token) return Reply(error("one sign-in token at a time"));
    if (id_token) {
        const std::string& nonce = field(f, "nonce");
        IdTokenVerdict v = id_tokens_->verify(*id_token, nonce);
        if (!v.token) return Reply(error(v.refusal));
        proof.present = true;
        proof.issuer = v.token->issuer;
        proof.subject = v.token->subject;
        proof.nonce_key = nonce_key(proof.issuer, nonce);
        // Kept as long as the token could still be taken.
        proof.nonce_until = v.token->expires_at + settings_.sign_in.oidc_clock_skew_seconds;
        return std::nullopt;
    }
    FacebookTokenVerdict v = facebook_->check(*fb_token);
    if (!v.user_id) return Reply(error(v.refusal));
    proof.present = true;
    proof.issuer = FacebookTokenCheck::kIssuer;
    proof.subject = *v.user_id;
    return std::nullopt;
}

std::optional<Reply> Backend::check_session(Action action, const Fields& f,
                                            const std::string& user_id, std::int64_t now,
                                            std::optional<StoredSession>& out) {
    const std::string* token = f.find(protocol::kSessionField);
    if (!token) {
        if (settings_.require_sessions) return signed_out("no session");
        return std::nullopt;  // the bare protocol
    }
    // A session that is sent is checked, required or not.
    std::string hash = session_token_hash(*token);
    std::optional<StoredSession> s;
    if (!hash.empty()) s = storage_.find_session(hash);
    if (!s) return signed_out("the session is not known");
    if (s->user_id != user_id) return signed_out("the session is another player's");
    if (s->revoked_at) return signed_out("the session was ended");
    if (now >= s->expires_at) return signed_out("the session has expired");
    if (protocol::action_info(action).access == protocol::Access::write &&
        now - s->last_used_at >= kTouchSeconds) {
        storage_.touch_session(s->id, now);
    }
    out = std::move(s);
    return std::nullopt;
}

Reply Backend::open_session(const Fields& f, const std::string& user_id, std::int64_t now,
                            const std::string& peer, const SignInProof& proof) {
    const std::string& device = field(f, "device_id");
    if (!valid_device_id(device)) return error("invalid device id");
    if (proof.present) {
        // A provider's token in place of the device's signature.
        if (user_id != proof.subject) return error("the sign-in is another player's");
        if (!proof.nonce_key.empty() &&
            !storage_.use_sign_in_nonce(proof.nonce_key, proof.nonce_until, now)) {
            return error("this sign-in was used already");
        }
        if (limits_ && !storage_.find_player(user_id) && !limits_->take_creation(peer)) {
            return Reply(429, "too many new players from this address");
        }
        if (storage_.link_identity(proof.issuer, proof.subject, user_id, now) ==
            IdentityLink::other_player) {
            return error("this user id belongs to another sign-in");
        }
        return new_session(user_id, device, now);
    }
    // A provider's player opens sessions with the provider's token only.
    if (storage_.has_identity(user_id)) return error("this player signs in with their provider");
    const std::string* challenge = f.find("challenge");
    const std::string* signature = f.find("signature");
    if (!challenge || !signature) return error("a signed challenge is needed");
    // Taken whatever follows: a challenge is answered once, right or wrong.
    if (!storage_.take_challenge(SessionChallenge{user_id, device, *challenge, 0}, now)) {
        return error("the challenge is not open (used, expired or never given)");
    }
    const std::string message = protocol::session_proof_message(*challenge, user_id, device);
    std::optional<std::string> key = storage_.device_key(user_id);
    if (!key) {
        // The player's first device key: whoever answers first with a key of their own.
        const std::string* offered = f.find("public_key");
        if (!offered) return error("no device key is registered for this player");
        if (!verify_device_signature(*offered, message, *signature)) {
            return error("the signature does not verify");
        }
        if (limits_ && !storage_.find_player(user_id) && !limits_->take_creation(peer)) {
            return Reply(429, "too many new players from this address");
        }
        key = storage_.register_device_key(user_id, *offered, now);
    }
    if (!verify_device_signature(*key, message, *signature)) {
        return error("the signature does not verify");
    }
    return new_session(user_id, device, now);
}

Reply Backend::new_session(const std::string& user_id, const std::string& device,
                           std::int64_t now) {
    const std::string token = new_session_token();
    storage_.open_session(StoredSession{0, session_token_hash(token), user_id, device, now,
                                        now + settings_.session_lifetime_seconds, now,
                                        std::nullopt});
    return token + std::string(protocol::kRecordSeparator) +
           std::to_string(now + settings_.session_lifetime_seconds);
}

}  // namespace zestory::server
