// SQLite engine: the draws, their seeds and the seed chains' anchors, each stored once.
#include <optional>
#include <utility>
#include <vector>

#include "server/storage/sqlite_storage.h"

namespace zestory::server::sqlite {

namespace {

// Keeps draws, seeds and chain anchors in SQLite so that the first row stored under a key wins and
// later proposals get that row back. Creating calls insert with ON CONFLICT DO NOTHING and then
// select the row inside the same write, so callers must use the returned value. The exception is
// reveal_seed(), which overwrites. Rows are read by column position, so the select lists and the
// readers must change together.
Draw read_draw(Stmt& s) {
    Draw d;
    d.draw_id = s.i64(0);
    // Result columns count from 0 and bind parameters from 1. Columns 1 to 6 fill numbers[0] to
    // numbers[5], the last being the `lucky` column.
    for (int i = 0; i < 6; ++i)
        d.numbers[static_cast<std::size_t>(i)] = static_cast<int>(s.i64(1 + i));
    d.drawn_at = s.i64(7);
    return d;
}

}  // namespace

Draw SqliteStorage::get_or_create_draw(const Draw& p) {
    // Answers the common case without a write. A miss is not final, as another caller may insert
    // before the write starts, so the insert below still has to tolerate a conflict.
    if (auto existing = get_draw(p.draw_id)) return *existing;
    return write<Draw>([&](Connection& c) {
        Stmt ins = c.prepare(
            "INSERT INTO draws (draw_id, n1, n2, n3, n4, n5, lucky, drawn_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (draw_id) DO NOTHING");
        ins.bind(1, p.draw_id);
        // i = 0 binds ?2 (n1) and i = 5 binds ?7 (lucky), which leaves ?8 for drawn_at.
        for (int i = 0; i < 6; ++i)
            ins.bind(2 + i, std::int64_t{p.numbers[static_cast<std::size_t>(i)]});
        ins.bind(8, p.drawn_at).run();
        // Reads the row back instead of returning p, because after a conflict the table holds
        // someone else's numbers.
        Stmt s = c.prepare(kSelectDraw);
        s.bind(1, p.draw_id);
        if (!s.step()) fail(nullptr, "draw vanished");
        return read_draw(s);
    });
}

std::optional<Draw> SqliteStorage::get_draw(std::int64_t draw_id) {
    return read<std::optional<Draw>>([&](Connection& c) -> std::optional<Draw> {
        Stmt s = c.prepare(kSelectDraw);
        s.bind(1, draw_id);
        if (!s.step()) return std::nullopt;
        return read_draw(s);
    });
}

DrawSeed SqliteStorage::get_or_create_seed(const DrawSeed& p) {
    if (auto existing = get_seed(p.draw_id)) return *existing;
    return write<DrawSeed>([&](Connection& c) {
        Stmt ins = c.prepare(
            "INSERT INTO draw_seeds (draw_id, seed, fixed_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (draw_id) DO NOTHING");
        ins.bind(1, p.draw_id).bind(2, p.seed).bind(3, p.fixed_at).run();
        Stmt s = c.prepare(kSelectSeed);
        s.bind(1, p.draw_id);
        if (!s.step()) fail(nullptr, "seed vanished");
        // Fields are filled by position, so kSelectSeed must yield draw_id, seed and fixed_at in
        // this order.
        return DrawSeed{s.i64(0), s.text(1), s.i64(2)};
    });
}

std::optional<DrawSeed> SqliteStorage::get_seed(std::int64_t draw_id) {
    return read<std::optional<DrawSeed>>([&](Connection& c) -> std::optional<DrawSeed> {
        Stmt s = c.prepare(kSelectSeed);
        s.bind(1, draw_id);
        if (!s.step()) return std::nullopt;
        return DrawSeed{s.i64(0), s.text(1), s.i64(2)};
    });
}

void SqliteStorage::reveal_seed(const DrawSeed& p) {
    write<int>([&](Connection& c) {
        // `excluded` is the row that failed to insert. A stored seed "a" fixed at 100, revealed as
        // "b" at 200, ends up as "b" and 200; with no stored row, this simply inserts one.
        Stmt ins = c.prepare(
            "INSERT INTO draw_seeds (draw_id, seed, fixed_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (draw_id) DO UPDATE SET seed = excluded.seed, "
            "fixed_at = excluded.fixed_at");
        ins.bind(1, p.draw_id).bind(2, p.seed).bind(3, p.fixed_at).run();
        // The value is unused; it only satisfies write<int>.
        return 0;
    });
}

DrawAnchor SqliteStorage::publish_anchor(const DrawAnchor& p) {
    // There is no read beforehand, so even a repeated call goes through a write. Only `chain`
    // decides the conflict: a second proposal with another length or anchor returns the first one
    // unchanged.
    return write<DrawAnchor>([&](Connection& c) {
        Stmt ins = c.prepare(
            "INSERT INTO draw_anchors (chain, first_draw, length, anchor, published_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (chain) DO NOTHING");
        ins.bind(1, p.chain)
            .bind(2, p.first_draw)
            .bind(3, p.length)
            .bind(4, p.anchor)
            .bind(5, p.published_at)
            .run();
        Stmt s = c.prepare(
            "SELECT chain, first_draw, length, anchor, published_at FROM draw_anchors "
            "WHERE chain = ?1");
        s.bind(1, p.chain);
        if (!s.step()) fail(nullptr, "anchor vanished");
        return DrawAnchor{s.i64(0), s.i64(1), s.i64(2), s.text(3), s.i64(4)};
    });
}

std::vector<DrawAnchor> SqliteStorage::anchors() {
    return read<std::vector<DrawAnchor>>([&](Connection& c) {
        std::vector<DrawAnchor> out;
        Stmt s = c.prepare(
            "SELECT chain, first_draw, length, anchor, published_at FROM draw_anchors "
            "ORDER BY chain");
        while (s.step()) out.push_back({s.i64(0), s.i64(1), s.i64(2), s.text(3), s.i64(4)});
        return out;
    });
}

std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> SqliteStorage::recent_draws(
    int limit) {
    // UNION drops duplicates, so an id in both tables uses up one place of the limit. With draws 5
    // and 7, seeds 7 and 8 and limit 2, the ids are 8 and 7. SQLite treats a negative limit as no
    // limit.
    std::vector<std::int64_t> ids = read<std::vector<std::int64_t>>([&](Connection& c) {
        std::vector<std::int64_t> out;
        Stmt s = c.prepare(
            "SELECT id FROM (SELECT draw_id AS id FROM draws UNION "
            "SELECT draw_id FROM draw_seeds) ORDER BY id DESC LIMIT ?1");
        s.bind(1, std::int64_t{limit});
        while (s.step()) out.push_back(s.i64(0));
        return out;
    });
    std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> out;
    // Each id costs two separate reads, made after the id list was taken. In the example above, 8
    // pairs an empty draw with its seed, while 7 has both.
    for (std::int64_t id : ids) out.emplace_back(get_draw(id), get_seed(id));
    return out;
}

}  // namespace zestory::server::sqlite
