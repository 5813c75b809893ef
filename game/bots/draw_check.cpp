/*
 * Judges a lottery draw from the server's text replies and paces the wait before one.
 * ReadCommitment sorts the reply taken before the draw, and ProofVerdict combines that result with
 * the later proof, calling CheckDrawProof only when a commitment was offered. DrawRoom is separate
 * and carries state from one countdown reading to the next.
 */
#include "bots/draw_check.h"

#include <algorithm>
#include <vector>

#include "backend/reply_text.h"
#include "platform/media/sha256.h"

namespace zestory {
using reply::ParseInt64;

std::string CheckDrawProof(std::string_view proof, int64_t drawId, std::string_view commitment,
                           const std::array<int32_t, 6>& winning) {
    // DRAW_ID;DRAW_TIME;COMMITMENT;FIXED_AT;SEED;N1,N2,N3,N4,N5,LUCKY
    std::vector<std::string> p = reply::Split(proof, ";");
    if (p.size() != 6) return "failed";
    std::optional<int64_t> id = ParseInt64(p[0]), time = ParseInt64(p[1]),
                           fixedAt = ParseInt64(p[3]);
    std::optional<std::vector<uint8_t>> seed = zs::HexBytes(p[4]);
    if (!id || !time || !fixedAt || !seed || seed->size() != 32) return "failed";
    // The commitment is compared as text, so letter case counts. A seed fixed at the very draw
    // time fails too: 99 against 100 passes, 100 against 100 does not.
    if (*id != drawId || p[2] != commitment || *fixedAt >= *time) return "failed";
    // The hash covers the 32 decoded bytes, not the 64 hex digits.
    if (zs::HexText(zs::Sha256(*seed)) != commitment) return "failed";
    if (!ProofNumbersMatch(p[4], p[5], winning)) return "failed";
    return "checked";
}

Commitment ReadCommitment(const std::optional<std::string>& reply) {
    Commitment c;
    if (!reply || reply->starts_with("Error")) return c;  // no proof kept, or none offered
    // DRAW_ID;DRAW_TIME;COMMITMENT;FIXED_AT
    std::vector<std::string> p = reply::Split(*reply, ";");
    // `id` stays empty unless there are four fields, so the test below stops at `!id` before it
    // reaches p[1] or p[3].
    std::optional<int64_t> id = p.size() == 4 ? ParseInt64(p[0]) : std::nullopt;
    std::optional<std::vector<uint8_t>> hash =
        p.size() == 4 ? zs::HexBytes(p[2]) : std::optional<std::vector<uint8_t>>{};
    if (!id || *id < 0 || !hash || hash->size() != 32 || !ParseInt64(p[1]) || !ParseInt64(p[3])) {
        c.kind = Commitment::Kind::malformed;
        return c;
    }
    c.kind = Commitment::Kind::offered;
    c.drawId = *id;
    c.hash = p[2];
    return c;
}

std::string ProofVerdict(const Commitment& commitment, const std::optional<std::string>& proof,
                         const std::array<int32_t, 6>& winning) {
    switch (commitment.kind) {
        case Commitment::Kind::none:
            return "unavailable";
        case Commitment::Kind::malformed:
            return "failed";
        case Commitment::Kind::offered:
            break;
    }
    if (!proof) return "failed";
    return CheckDrawProof(*proof, commitment.drawId, commitment.hash, winning);
}

// With room 20, a reading of 8 waits 8.3 s; if the next reads 10, the room shrinks to 5 and 10 is
// enough, giving 0. The room never grows back.
double DrawRoom::Next(std::optional<double> left) {
    // The negated comparison also catches NaN. Clearing the flag keeps a later reading from being
    // taken for the whole interval.
    if (!left || !(*left >= 0)) {  // not a time: ask again shortly
        afterDraw_ = false;
        return kPollSeconds;
    }
    // Just after a draw the countdown reads the whole interval: half of it is the room.
    if (afterDraw_ && *left > 0) room_ = std::min(room_, *left / 2);
    afterDraw_ = false;
    if (*left >= room_) return 0;
    afterDraw_ = true;  // too near: wait past this draw
    return std::max(kPollSeconds, *left + 0.3);
}

}  // namespace zestory
