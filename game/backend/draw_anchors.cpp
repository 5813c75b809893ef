/*
 * Checks lottery draws against hash chains the server committed to beforehand. ReadDrawAnchors
 * turns a reply into anchors, AnchorBook::Keep compares and stores them by chain, Covering picks
 * the one for a draw, and CheckChainProof tests a proof against it. The proof's seed is used twice
 * there: hashed forward it must reach the anchor, and expanded by NumbersFromSeed it must give the
 * six numbers.
 */
#include "backend/draw_anchors.h"

#include <algorithm>

#include "backend/reply_text.h"
#include "platform/media/sha256.h"

namespace zestory {
using reply::ParseInt64;
namespace {

// Upper-case digits are refused because hashes are later compared as text.
bool IsHash(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

// One bad line discards the whole reply. A newline at the end counts as a bad line, since Split
// then yields a last, empty piece.
std::optional<std::vector<DrawAnchor>> ReadDrawAnchors(std::string_view reply) {
    if (reply.empty() || reply.starts_with("Error")) return std::nullopt;
    std::vector<DrawAnchor> out;
    for (const std::string& line : reply::Split(reply, "\n")) {
        std::vector<std::string> p = reply::Split(line, ";");
        if (p.size() != 5 || !IsHash(p[3])) return std::nullopt;
        std::optional<int64_t> chain = ParseInt64(p[0]), first = ParseInt64(p[1]),
                               length = ParseInt64(p[2]), at = ParseInt64(p[4]);
        // A chain of more than a million draws is not one a server makes.
        if (!chain || !first || !length || !at || *length < 1 || *length > 1000000)
            return std::nullopt;
        out.push_back({*chain, *first, *length, p[3], *at});
    }
    return out;
}

// Two passes, so that a conflict in any line leaves the book unchanged. The publishing time takes
// no part in the comparison; the one first kept stays.
bool AnchorBook::Keep(const std::vector<DrawAnchor>& anchors) {
    for (const DrawAnchor& a : anchors) {
        auto it = kept_.find(a.chain);
        if (it == kept_.end()) continue;
        const DrawAnchor& k = it->second;
        if (k.firstDraw != a.firstDraw || k.length != a.length || k.hash != a.hash) return false;
    }
    for (const DrawAnchor& a : anchors) kept_.emplace(a.chain, a);
    return true;
}

// The pointer leads into the map and survives later Keep calls, which only add entries and do not
// move the old ones.
const DrawAnchor* AnchorBook::Covering(int64_t drawId) const {
    for (const auto& [chain, a] : kept_) {
        // With firstDraw 100 and length 10 this covers draws 100 to 109. Taking the difference
        // avoids firstDraw + length, which could overflow.
        if (drawId >= a.firstDraw && drawId - a.firstDraw < a.length) return &a;
    }
    return nullptr;
}

std::string AnchorBook::Text() const {
    std::string out;
    for (const auto& [chain, a] : kept_) {
        // The newline goes before each line but the first, as ReadDrawAnchors would refuse one at
        // the end.
        if (!out.empty()) out += "\n";
        out += std::to_string(a.chain) + ";" + std::to_string(a.firstDraw) + ";" +
               std::to_string(a.length) + ";" + a.hash + ";" + std::to_string(a.publishedAt);
    }
    return out;
}

std::string CheckChainProof(std::string_view proof, int64_t drawId, const DrawAnchor& anchor,
                            const std::array<int32_t, 6>& winning) {
    // DRAW_ID;DRAW_TIME;COMMITMENT;FIXED_AT;SEED;N1,N2,N3,N4,N5,LUCKY
    std::vector<std::string> p = reply::Split(proof, ";");
    if (p.size() != 6) return "failed";
    std::optional<int64_t> id = ParseInt64(p[0]), time = ParseInt64(p[1]);
    std::optional<std::vector<uint8_t>> seed = zs::HexBytes(p[4]);
    // The size must be checked before the copy below, which fills exactly 32 bytes.
    if (!id || !time || !seed || seed->size() != 32 || *id != drawId) return "failed";
    if (drawId < anchor.firstDraw || drawId - anchor.firstDraw >= anchor.length) return "failed";
    if (anchor.publishedAt >= *time) return "failed";
    std::array<uint8_t, 32> h{};
    std::copy(seed->begin(), seed->end(), h.begin());
    // For firstDraw 100 and draw 102 this hashes three times: the first result must be the
    // commitment, the third the anchor.
    for (int64_t i = 0; i <= drawId - anchor.firstDraw; ++i) {
        h = zs::Sha256(h);
        if (i == 0 && zs::HexText(h) != p[2]) return "failed";
    }
    if (zs::HexText(h) != anchor.hash) return "failed";
    if (!ProofNumbersMatch(p[4], p[5], winning)) return "failed";
    return "verified";
}

bool ProofNumbersMatch(std::string_view seedHex, std::string_view numbers,
                       const std::array<int32_t, 6>& winning) {
    std::optional<std::array<int32_t, 6>> derived = NumbersFromSeed(seedHex);
    std::vector<std::string> n = reply::Split(numbers, ",");
    if (!derived || n.size() != 6) return false;
    // Compared slot by slot, so the same balls in another order do not match.
    for (size_t i = 0; i < 6; ++i) {
        std::optional<int32_t> v = reply::ParseInt(n[i]);
        if (!v || *v != (*derived)[i] || winning[i] != (*derived)[i]) return false;
    }
    return true;
}

std::optional<std::array<int32_t, 6>> NumbersFromSeed(std::string_view seedHex) {
    std::optional<std::vector<uint8_t>> seed = zs::HexBytes(seedHex);
    if (!seed || seed->size() != 32) return std::nullopt;
    constexpr uint32_t kLimit = 4294967274u;  // 54 * 79536431: the last whole multiple of 54
    std::array<int32_t, 6> out{};
    size_t have = 0;
    std::vector<uint8_t> input = *seed;
    // The four added bytes hold the block number, rewritten for each hash; the seed before them
    // stays.
    input.resize(36);
    for (uint32_t block = 0; have < 6 && block < 1000; ++block) {
        for (int k = 0; k < 4; ++k) input[32 + size_t(k)] = uint8_t(block >> (24 - 8 * k));
        std::array<uint8_t, 32> h = zs::Sha256(input);
        for (size_t i = 0; i < 32 && have < 6; i += 4) {
            uint32_t w = uint32_t(h[i]) << 24 | uint32_t(h[i + 1]) << 16 | uint32_t(h[i + 2]) << 8 |
                         uint32_t(h[i + 3]);
            // Taking the 22 words from kLimit up would make balls 1 to 22 slightly likelier than
            // the rest.
            if (w >= kLimit) continue;
            int32_t ball = int32_t(w % 54 + 1);
            // Only the first five must differ; the lucky number may repeat one of them. Words 6,
            // 60 and 11 give 7, 7 and 12, and the second 7 is dropped.
            if (have < 5 &&
                std::find(out.begin(), out.begin() + long(have), ball) != out.begin() + long(have))
                continue;
            out[have++] = ball;
        }
    }
    if (have < 6) return std::nullopt;
    return out;
}

}  // namespace zestory
