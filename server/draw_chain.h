// The seed chain: every draw's seed fixed ahead by one secret kept outside the database.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zestory::server {

// The key file's contents. Chain n covers draws origin + n * length to origin + (n+1) * length - 1.
// Its secret start is HMAC-SHA256(secret, "zestory draw chain " + n in decimal); the chain's
// elements are the start hashed 1, 2, ... times (SHA-256 of the 32 bytes); its anchor is the start
// hashed `length` times. The seed of the chain's draw j (j = 0 the first) is the start hashed
// length - 1 - j times, so that SHA-256 of draw j's seed is draw j-1's seed (or the anchor for
// j = 0): publishing the anchor fixes every seed of the chain, and a seed revealed proves itself by
// hashing forward j + 1 times to the anchor.
class DrawKey {
  public:
    // Reads the key file at `path`. A missing file is created (mode 0600, never replaced) with a
    // new secret, `origin` and `length`. A file that group or others may read or write, or that
    // is not a key file, is refused: empty result and `error` set (never containing the secret).
    static std::optional<DrawKey> load_or_create(const std::string& path, std::int64_t origin,
                                                 std::int64_t length, std::string& error);
    // For tests: a key held in memory only.
    DrawKey(const std::array<unsigned char, 32>& secret, std::int64_t origin, std::int64_t length);

    std::int64_t origin() const { return origin_; }
    std::int64_t length() const { return length_; }
    // True when draw `draw_id` takes its seed from the chain (draws before the origin keep the
    // seed stored when they opened).
    bool covers(std::int64_t draw_id) const { return draw_id >= origin_; }
    // The chain of a covered draw, and that chain's first draw.
    std::int64_t chain_of(std::int64_t draw_id) const { return (draw_id - origin_) / length_; }
    std::int64_t first_draw(std::int64_t chain) const { return origin_ + chain * length_; }
    // Chain `chain`'s anchor, 64 lowercase hex digits.
    std::string anchor(std::int64_t chain) const;
    // The seed of a covered draw, 64 lowercase hex digits.
    std::string seed(std::int64_t draw_id) const;

  private:
    std::array<unsigned char, 32> start(std::int64_t chain) const;

    std::array<unsigned char, 32> secret_{};
    std::int64_t origin_ = 0;
    std::int64_t length_ = 1;
};

// The seed `seed_hex` hashed `times` times, as hex; empty when it is not 64 hex digits. The
// verifier's step: a covered draw's seed hashed (draw - first draw of its chain + 1) times is the
// chain's anchor.
std::string hash_forward(const std::string& seed_hex, std::int64_t times);

}  // namespace zestory::server
