#pragma once
// Checks a draw's published proof as any player could: the seed's SHA-256 is the
// commitment seen while the draw was open, the seed was fixed before the draw time,
// and the numbers follow from the seed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zestory {

// The five numbers and the lucky number of a 64-digit hex seed; nothing when it is not one.
// Block i is SHA-256(seed bytes || i as 4 bytes big-endian); its eight big-endian words in
// order form the stream; a word from 4294967274 on is passed over, any other gives the ball
// w mod 54 + 1; the first five different balls, then the next ball (the lucky number).
std::optional<std::array<int32_t, 6>> NumbersFromSeed(std::string_view seedHex);

// "checked" or "failed": `proof` is a "get_draw_proof" reply of draw `drawId` whose
// commitment was `commitment` before the draw and whose numbers were `winning`.
std::string CheckDrawProof(std::string_view proof, int64_t drawId, std::string_view commitment,
                           const std::array<int32_t, 6>& winning);

}  // namespace zestory
