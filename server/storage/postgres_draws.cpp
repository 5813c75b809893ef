// The PostgreSQL engine's draws: the numbers, the seeds and the seed chains' anchors, each
// stored once (the first instance's row wins) and read back.
#include <optional>
#include <utility>
#include <vector>

#include "server/storage/pg_pool.h"
#include "server/storage/pg_result.h"
#include "server/storage/pg_statements.h"
#include "server/storage/postgres_storage.h"

namespace zestory::server {

using enum pg::Stmt;
using pg::Param;
using pg::PgResult;
using pg::to_text;

namespace {

Draw read_draw(const PgResult& r, int row) {
    Draw d;
    d.draw_id = r.int64(row, 0);
    for (int i = 0; i < 6; ++i) d.numbers[static_cast<std::size_t>(i)] = r.int32(row, 1 + i);
    d.drawn_at = r.int64(row, 7);
    return d;
}

}  // namespace

Draw PostgresStorage::get_or_create_draw(const Draw& proposal) {
    auto c = pool_->acquire();
    std::vector<Param> params{to_text(proposal.draw_id)};
    for (int n : proposal.numbers) params.emplace_back(to_text(static_cast<std::int64_t>(n)));
    params.emplace_back(to_text(proposal.drawn_at));
    PgResult inserted = c.run(kInsertDraw, params);
    if (inserted.rows() == 1) return read_draw(inserted, 0);
    // Another caller stored this draw first. The read is a new statement, so it sees that row
    // even when the insert above had to wait for the other transaction to commit.
    PgResult existing = c.run(kGetDraw, {to_text(proposal.draw_id)});
    if (existing.rows() != 1) throw StorageError("postgres: draw vanished after a conflict");
    return read_draw(existing, 0);
}

DrawSeed PostgresStorage::get_or_create_seed(const DrawSeed& proposal) {
    auto c = pool_->acquire();
    auto row = [](const PgResult& r) {
        return DrawSeed{r.int64(0, 0), r.text(0, 1), r.int64(0, 2)};
    };
    PgResult inserted =
        c.run(kInsertSeed, {to_text(proposal.draw_id), proposal.seed, to_text(proposal.fixed_at)});
    if (inserted.rows() == 1) return row(inserted);
    // Another instance fixed this draw's seed first; a new statement sees its committed row.
    PgResult existing = c.run(kGetSeed, {to_text(proposal.draw_id)});
    if (existing.rows() != 1) throw StorageError("postgres: seed vanished after a conflict");
    return row(existing);
}

std::optional<DrawSeed> PostgresStorage::get_seed(std::int64_t draw_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kGetSeed, {to_text(draw_id)});
    if (r.rows() == 0) return std::nullopt;
    return DrawSeed{r.int64(0, 0), r.text(0, 1), r.int64(0, 2)};
}

void PostgresStorage::reveal_seed(const DrawSeed& seed) {
    auto c = pool_->acquire();
    c.run(kRevealSeed, {to_text(seed.draw_id), seed.seed, to_text(seed.fixed_at)});
}

namespace {
DrawAnchor read_anchor(const PgResult& r, int row) {
    return DrawAnchor{r.int64(row, 0), r.int64(row, 1), r.int64(row, 2), r.text(row, 3),
                      r.int64(row, 4)};
}
}  // namespace

DrawAnchor PostgresStorage::publish_anchor(const DrawAnchor& p) {
    auto c = pool_->acquire();
    PgResult inserted =
        c.run(kInsertAnchor, {to_text(p.chain), to_text(p.first_draw), to_text(p.length), p.anchor,
                              to_text(p.published_at)});
    if (inserted.rows() == 1) return read_anchor(inserted, 0);
    // Another instance published it first; a new statement sees its committed row.
    PgResult existing = c.run(kGetAnchor, {to_text(p.chain)});
    if (existing.rows() != 1) throw StorageError("postgres: anchor vanished after a conflict");
    return read_anchor(existing, 0);
}

std::vector<DrawAnchor> PostgresStorage::anchors() {
    auto c = pool_->acquire();
    PgResult r = c.run(kListAnchors, {});
    std::vector<DrawAnchor> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(read_anchor(r, i));
    return out;
}

std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> PostgresStorage::recent_draws(
    int limit) {
    std::vector<std::int64_t> ids;
    {
        auto c = pool_->acquire();
        PgResult r = c.run(kRecentDrawIds, {to_text(std::int64_t{limit})});
        for (int i = 0; i < r.rows(); ++i) ids.push_back(r.int64(i, 0));
    }
    std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> out;
    for (std::int64_t id : ids) out.emplace_back(get_draw(id), get_seed(id));
    return out;
}

std::optional<Draw> PostgresStorage::get_draw(std::int64_t draw_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kGetDraw, {to_text(draw_id)});
    if (r.rows() == 0) return std::nullopt;
    return read_draw(r, 0);
}

}  // namespace zestory::server
