// The public draw pages served beside the game's endpoint: GET /draws (the recent draws) and
// GET /draws/ID (one draw's published values, checked again in the visitor's browser by
// /draws/verify.js with WebCrypto). The pages show every value as text, so they work with
// scripts off; the script only adds the verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/storage/storage.h"

namespace zestory::server::web {

struct DrawTarget {
    enum class Kind { list, draw, script, stylesheet };
    Kind kind = Kind::list;
    std::int64_t draw_id = 0;
};

// What a GET for `target` (its query ignored) asks of the draw pages; empty when the path is
// not one of theirs.
std::optional<DrawTarget> parse_draw_target(std::string_view target);

// A "get_draw_proof" reply read back: DRAW_ID;DRAW_TIME;COMMITMENT;FIXED_AT;SEED;NUMBERS.
struct DrawProof {
    std::int64_t draw_id = 0;
    std::int64_t draw_time = 0;
    std::string commitment;
    std::int64_t fixed_at = 0;
    std::string seed;
    std::string numbers;  // "n,n,n,n,n,lucky"
};
std::optional<DrawProof> parse_proof(std::string_view reply);

// One draw's page; `anchor` is its chain's published anchor (none for a draw from before the
// chain).
std::string draw_page(const DrawProof& proof, const std::optional<DrawAnchor>& anchor);
// The page of a draw that has no proof to show, with the server's reason.
std::string draw_missing_page(std::int64_t draw_id, std::string_view reason);

struct DrawListEntry {
    std::int64_t draw_id = 0;
    std::int64_t draw_time = 0;
    std::string numbers;  // empty when not stored yet
};
// The recent draws, newest first, and the open one.
std::string draw_list_page(std::int64_t open_draw, std::int64_t open_draw_time,
                           const std::vector<DrawListEntry>& drawn);

// The script that checks a draw page.
std::string_view draw_script();

}  // namespace zestory::server::web
