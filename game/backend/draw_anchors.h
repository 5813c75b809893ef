#pragma once
// The server's seed chains, as a player checks them: every draw of a chain hashes forward to
// the chain's anchor, published before the chain's first draw. The first anchors seen of a
// server are kept; a draw is checked against those, never against what the server says later.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zestory {

struct DrawAnchor {
    int64_t chain = 0;
    int64_t firstDraw = 0;
    int64_t length = 0;
    std::string hash;  // 64 lowercase hex digits
    int64_t publishedAt = 0;
};

// The anchors of a "get_draw_anchors" reply (CHAIN;FIRST_DRAW;LENGTH;ANCHOR;PUBLISHED_AT, one a
// line); nothing when the reply is not one (an error reply: a server that keeps no chain).
std::optional<std::vector<DrawAnchor>> ReadDrawAnchors(std::string_view reply);

// The first anchor seen of each chain of one server.
class AnchorBook {
  public:
    // Keeps the chains not seen before; false when a chain's anchor differs from the kept one
    // (the server showed another end of a chain it had published).
    bool Keep(const std::vector<DrawAnchor>& anchors);
    // The kept anchor whose chain holds draw `drawId`, or null.
    const DrawAnchor* Covering(int64_t drawId) const;
    size_t size() const { return kept_.size(); }
    // The kept anchors in the reply's form (ReadDrawAnchors reads it back); "" when none.
    std::string Text() const;

  private:
    std::map<int64_t, DrawAnchor> kept_;
};

// "verified" when `proof` (a "get_draw_proof" reply of draw `drawId`) has a seed that hashes
// forward (drawId - first draw + 1 times) to `anchor`, published before the draw time, whose
// SHA-256 is the proof's commitment, and whose numbers are the proof's and `winning`;
// "failed" otherwise.
std::string CheckChainProof(std::string_view proof, int64_t drawId, const DrawAnchor& anchor,
                            const std::array<int32_t, 6>& winning);

// The five numbers and the lucky number of a 64-digit hex seed; nothing when it is not one.
// Block i is SHA-256(seed bytes || i as 4 bytes big-endian); its eight big-endian words in
// order form the stream; a word from 4294967274 on is passed over, any other gives the ball
// w mod 54 + 1; the first five different balls, then the next ball (the lucky number).
std::optional<std::array<int32_t, 6>> NumbersFromSeed(std::string_view seedHex);

// Whether a proof's numbers ("N1,N2,N3,N4,N5,LUCKY") are the ones its seed gives and the ones
// the game was shown.
bool ProofNumbersMatch(std::string_view seedHex, std::string_view numbers,
                       const std::array<int32_t, 6>& winning);

}  // namespace zestory
