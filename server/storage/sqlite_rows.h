// The rows more than one of the SQLite engine's files reads: players and ledger entries.
#pragma once

#include <cstdint>

#include "server/storage/sqlite_statement.h"
#include "server/storage/storage.h"

namespace zestory::server::sqlite {

// The order of the columns is the contract with read_player, which takes them by index from 0 to
// 20.
inline constexpr const char* kSelectPlayer =
    "SELECT user_id, email, first_name, last_name, photo_url, phone_number, created_at, "
    "last_login_at, tutorial_played, coins, dollars, tickets, scratch_count, lottery_count, "
    "special_tickets, two_day_time, tickets_period_start, line1, line2, line3, lines_draw "
    "FROM players WHERE user_id = ?1";

// The statement must already stand on a row, after a step that returned true; this does not step
// it.
inline Player read_player(Stmt& s) {
    Player p;
    p.user_id = s.text(0);
    p.email = s.text(1);
    p.first_name = s.text(2);
    p.last_name = s.text(3);
    p.photo_url = s.text(4);
    p.phone_number = s.text(5);
    p.created_at = s.i64(6);
    p.last_login_at = s.i64(7);
    p.tutorial_played = s.i64(8) != 0;
    // Coins and dollars count as one value: if either is NULL, the balances stay empty.
    if (!s.is_null(9) && !s.is_null(10)) {
        p.balances = Balances{static_cast<std::int32_t>(s.i64(9)), s.f64(10)};
    }
    if (!s.is_null(11)) p.tickets = static_cast<std::int32_t>(s.i64(11));
    p.scratch_count = s.i64(12);
    p.lottery_count = s.i64(13);
    p.special_tickets = s.text(14);
    p.two_day_time = s.text(15);
    p.tickets_period_start = s.i64(16);
    // Only the first line and the draw are tested, so the three lines and their draw are expected
    // to be stored together.
    if (!s.is_null(17) && !s.is_null(20)) {
        p.lines = StoredLines{{s.text(17), s.text(18), s.text(19)}, s.i64(20)};
    }
    return p;
}

// Ends in its WHERE clause so that a caller can append an ORDER BY.
inline constexpr const char* kSelectLedger =
    "SELECT id, user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
    "new_dollars, new_tickets, cause FROM ledger WHERE user_id = ?1";

// Also reads the rows archive_ledger selects with its own statement, so both lists must keep the
// same columns in the same order.
inline LedgerEntry read_ledger(Stmt& s) {
    LedgerEntry e;
    e.id = s.i64(0);
    e.user_id = s.text(1);
    e.at = s.i64(2);
    e.action = s.text(3);
    // The old values may be NULL in the table, while the new coins and dollars are NOT NULL and
    // need no test.
    if (!s.is_null(4) && !s.is_null(5)) {
        e.old_balances = Balances{static_cast<std::int32_t>(s.i64(4)), s.f64(5)};
    }
    if (!s.is_null(6)) e.old_tickets = static_cast<std::int32_t>(s.i64(6));
    e.new_balances = Balances{static_cast<std::int32_t>(s.i64(7)), s.f64(8)};
    if (!s.is_null(9)) e.new_tickets = static_cast<std::int32_t>(s.i64(9));
    e.cause = s.text(10);
    return e;
}

}  // namespace zestory::server::sqlite
