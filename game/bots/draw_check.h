#pragma once
// Checks a draw's published proof as any player could: the seed's SHA-256 is the
// commitment seen while the draw was open, the seed was fixed before the draw time,
// and the numbers follow from the seed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/draw_anchors.h"

namespace zestory {

// "checked" or "failed": `proof` is a "get_draw_proof" reply of draw `drawId` whose
// commitment was `commitment` before the draw and whose numbers were `winning`.
std::string CheckDrawProof(std::string_view proof, int64_t drawId, std::string_view commitment,
                           const std::array<int32_t, 6>& winning);

// What a "get_draw_commitment" reply offers: no proof (no reply, an error reply: a server
// that keeps none), the draw's id and its 64-digit commitment, or a reply that is neither
// (a proof offered that cannot be checked).
struct Commitment {
    enum class Kind { none, offered, malformed } kind = Kind::none;
    int64_t drawId = 0;
    std::string hash;
};
// `reply` is the body when the transfer succeeded, nothing when it failed.
Commitment ReadCommitment(const std::optional<std::string>& reply);

// The proof's verdict for a draw: "unavailable" when no proof was offered, "checked" when
// the "get_draw_proof" reply (nothing when its transfer failed) agrees with the commitment
// and the numbers, "failed" otherwise: a malformed commitment, a proof refused or missing
// after a commitment, or one that does not agree.
std::string ProofVerdict(const Commitment& commitment, const std::optional<std::string>& proof,
                         const std::array<int32_t, 6>& winning);

// How the lottery bot waits for room before a draw, so that all its lines are stored before
// the draw's time. Fed each reading of the server's countdown (seconds left; nothing when
// the reply is not a time, as "-1:-1:-1"), it says whether there is room now or how long to
// wait before asking again: never less than kPollSeconds (a few requests a second at most),
// past the draw when it is too near. The room asked for shrinks to half the draw interval,
// measured by the reading just after a draw, so short intervals leave room too.
class DrawRoom {
  public:
    static constexpr double kPollSeconds = 0.25;
    explicit DrawRoom(double room) : room_(room) {}
    // 0: room now; else the seconds to wait before the next reading.
    double Next(std::optional<double> left);
    double room() const { return room_; }

  private:
    double room_;
    bool afterDraw_ = false;  // the last wait went past a draw
};

}  // namespace zestory
