// The PostgreSQL engine's statement texts (see pg_statements.h).
#include "server/storage/pg_statements.h"

namespace zestory::server::pg {

// Supplies the SQL text for each Stmt value. kStatements is matched to the enum by position alone,
// so a statement added, moved or removed in one must change in the other at the same place; a slip
// in the middle shifts its successors without a compile error. Select lists used by several
// statements are macros, because adjacent literals join into one constant. The player's list is a
// pointer, which cannot join that way, so its table entry has a null text and statement_sql
// assembles it. Get texts through statement_sql, not from the table's sql field.
constexpr const char* kPlayerColumns =
    "user_id, email, first_name, last_name, photo_url, phone_number, created_at, last_login_at, "
    "tutorial_played, coins, dollars, tickets, scratch_count, lottery_count, special_tickets, "
    "two_day_time, tickets_period_start, line1, line2, line3, lines_draw_id";

// Shared by due_mail and outbox_of, so a column has the same position in both: id is 0, state 9,
// next_attempt_at 11, sent_at 13. Add new columns at the end or renumber the readers. The list has
// no trailing space, so each use supplies one before FROM. claim_mail compares its $2 with
// next_attempt_at, so it needs the value exactly as read. Order holds within a redemption: if seq
// 1 is failed and seq 2 queued, due_mail withholds seq 2 until resend_mail requeues seq 1 and it
// becomes sent.
#define OUTBOX_COLUMNS                                                                       \
    "id, redemption_id, seq, account, sender, recipient, subject, body, message_id, state, " \
    "attempts, next_attempt_at, last_error, sent_at"
// Runs up to FROM with a trailing space, so each use starts at WHERE. Column n here is parameter
// $n of insert_claim: claim_key is column 2 and $2, balance_dollars column 9 and $9. The dollars
// column is a flag, not an amount. find_claim relies on the player's row lock: a second claim by
// the same player waits, then can find the first one's key. insert_claim_ledger writes $5 as both
// old and new tickets, because a claim leaves the ticket count unchanged.
#define kClaimColumns                                                                         \
    "SELECT id, user_id, claim_key, day, sector, prize, dollars, at, coins, balance_dollars " \
    "FROM daily_claims "

// Columns line up with insert_play's parameters here too: play_key is column 2 and $2, tickets
// column 12 and $12, with the generated id at 0. In the same play, set_play_wallet appends $5 to
// special_tickets as it stands, so $5 must be a whole "name;" entry or an empty text: "a;" and
// "b;" give "a;b;". A NULL there would turn the whole list into NULL, and unlike add_special this
// statement checks neither duplicates nor a limit.
#define kPlayColumns                                                                            \
    "SELECT id, user_id, play_key, ticket, row_index, prize, dollars, unlocked, unlock_price, " \
    "at, coins, balance_dollars, tickets FROM scratch_plays "

// Steps of a transaction are marked false even when they only read, since a new connection would
// have neither the transaction nor its locks; hence last_claim and read_last_claim share one text.
// In add_special, with "a;b;" stored and $3 = 2, adding "b" changes nothing and returns true,
// while "c" is refused with false because 4 - 2 = 2 names are present. In prune_winners, $1 = 100
// finds the 101st newest row and deletes it and all older ones; with 100 rows or fewer the
// subquery is NULL and nothing goes. archive_batch leaves each player's newest ledger row, which
// last_ledger reads.
const StmtDef kStatements[kStmtCount] = {
    // xmax is zero only on a row version that this statement inserted.
    {"login",
     "INSERT INTO players (user_id, email, first_name, last_name, photo_url, created_at, "
     "last_login_at, tickets_period_start) VALUES ($1, $2, $3, $4, $5, $6, $6, $7) "
     "ON CONFLICT (user_id) DO UPDATE SET photo_url = EXCLUDED.photo_url, "
     "last_login_at = EXCLUDED.last_login_at RETURNING (xmax::text <> '0')",
     false},
    {"get_player", nullptr, true},  // built from kPlayerColumns below
    {"update_profile",
     "UPDATE players SET email = $2, first_name = $3, last_name = $4, phone_number = $5 "
     "WHERE user_id = $1",
     true},
    {"set_tutorial", "UPDATE players SET tutorial_played = true WHERE user_id = $1", true},
    {"wallet",
     "SELECT zestory_apply_wallet_change($1::text, $2::integer, $3::double precision, "
     "$4::integer, $5::bigint, $6::text)",
     false},
    {"inc_scratch", "UPDATE players SET scratch_count = scratch_count + 1 WHERE user_id = $1",
     false},
    {"inc_lottery", "UPDATE players SET lottery_count = lottery_count + 1 WHERE user_id = $1",
     false},
    // Lists are built here and always end with ";", so ";name;" marks a whole entry, and the
    // number of ";" is the number of names. The reply says whether the name is listed now.
    {"add_special",
     "UPDATE players SET special_tickets = CASE WHEN position(';' || $2::text || ';' IN ';' || "
     "special_tickets) > 0 OR length(special_tickets) - length(replace(special_tickets, ';', "
     "'')) >= $3::integer THEN special_tickets ELSE special_tickets || $2::text || ';' END "
     "WHERE user_id = $1 RETURNING position(';' || $2::text || ';' IN ';' || special_tickets) > 0",
     true},
    {"set_two_day", "UPDATE players SET two_day_time = $2 WHERE user_id = $1", true},
    {"restart_period", "UPDATE players SET tickets_period_start = $2 WHERE user_id = $1", true},
    {"set_lines",
     "UPDATE players SET line1 = $2, line2 = $3, line3 = $4, lines_draw_id = $5 "
     "WHERE user_id = $1 AND NOT EXISTS (SELECT 1 FROM draws WHERE draw_id = $5)",
     true},
    {"delete_lines",
     "UPDATE players SET line1 = NULL, line2 = NULL, line3 = NULL, lines_draw_id = NULL "
     "WHERE user_id = $1",
     true},
    {"insert_draw",
     "INSERT INTO draws (draw_id, n1, n2, n3, n4, n5, n6, drawn_at) "
     "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (draw_id) DO NOTHING "
     "RETURNING draw_id, n1, n2, n3, n4, n5, n6, drawn_at",
     true},
    {"get_draw", "SELECT draw_id, n1, n2, n3, n4, n5, n6, drawn_at FROM draws WHERE draw_id = $1",
     true},
    {"insert_seed",
     "INSERT INTO draw_seeds (draw_id, seed, fixed_at) VALUES ($1, $2, $3) "
     "ON CONFLICT (draw_id) DO NOTHING RETURNING draw_id, seed, fixed_at",
     true},
    {"get_seed", "SELECT draw_id, seed, fixed_at FROM draw_seeds WHERE draw_id = $1", true},
    // The redemption's steps, run inside one transaction.
    {"lock_player",
     "SELECT coins, dollars, tickets, created_at, email FROM players WHERE user_id = $1 "
     "FOR UPDATE",
     false},
    {"last_ledger",
     "SELECT id, user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
     "new_dollars, new_tickets, cause FROM ledger WHERE user_id = $1 ORDER BY id DESC LIMIT 1",
     false},
    {"set_balances", "UPDATE players SET coins = $2, dollars = $3 WHERE user_id = $1", false},
    {"insert_ledger",
     "INSERT INTO ledger (user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
     "new_dollars, new_tickets) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $6) RETURNING id",
     false},
    {"add_winner",
     "INSERT INTO winners (user_id, first_name, last_name, prize_name, prize_value, "
     "cash_amount, profile_url, at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
     false},
    {"add_redemption",
     "INSERT INTO redemptions (user_id, at, kind, prize_name, amount, currency, email, "
     "ledger_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
     false},
    {"prune_winners",
     "DELETE FROM winners WHERE id <= (SELECT id FROM winners ORDER BY id DESC LIMIT 1 "
     "OFFSET $1)",
     false},
    {"list_winners",
     "SELECT user_id, first_name, last_name, prize_name, prize_value, cash_amount, profile_url, "
     "at FROM winners WHERE NOT hidden ORDER BY id DESC LIMIT $1",
     true},
    {"winners_version", "SELECT version FROM winners_board WHERE id = 1", true},
    {"ledger",
     "SELECT id, user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
     "new_dollars, new_tickets, cause FROM ledger WHERE user_id = $1 ORDER BY id",
     true},
    {"redemptions",
     "SELECT id, user_id, at, kind, prize_name, amount, currency, email, ledger_id, paid_at "
     "FROM redemptions WHERE NOT $1::boolean OR paid_at IS NULL ORDER BY id",
     true},
    {"mark_paid", "UPDATE redemptions SET paid_at = $2 WHERE id = $1 AND paid_at IS NULL", true},
    {"ledger_stats",
     "SELECT count(*), count(DISTINCT user_id), min(at), max(at), "
     "(SELECT count(*) FROM redemptions WHERE paid_at IS NULL) FROM ledger",
     true},
    {"redemption_states",
     "SELECT CASE WHEN paid_at IS NULL THEN 'open' ELSE 'paid' END AS state, count(*) "
     "FROM redemptions GROUP BY state ORDER BY state",
     true},
    {"archive_batch",
     "SELECT id, user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
     "new_dollars, new_tickets, cause FROM ledger l WHERE at < $1 "
     "AND id < (SELECT max(id) FROM ledger m WHERE m.user_id = l.user_id) "
     "AND id NOT IN (SELECT ledger_id FROM redemptions WHERE paid_at IS NULL) "
     "ORDER BY id LIMIT 1000",
     false},
    {"delete_ledger", "DELETE FROM ledger WHERE id = ANY($1::bigint[])", false},
    {"reveal_seed",
     "INSERT INTO draw_seeds (draw_id, seed, fixed_at) VALUES ($1, $2, $3) "
     "ON CONFLICT (draw_id) DO UPDATE SET seed = EXCLUDED.seed, fixed_at = EXCLUDED.fixed_at",
     true},
    {"insert_anchor",
     "INSERT INTO draw_anchors (chain, first_draw, length, anchor, published_at) "
     "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (chain) DO NOTHING "
     "RETURNING chain, first_draw, length, anchor, published_at",
     true},
    {"get_anchor",
     "SELECT chain, first_draw, length, anchor, published_at FROM draw_anchors WHERE chain = $1",
     true},
    {"list_anchors",
     "SELECT chain, first_draw, length, anchor, published_at FROM draw_anchors ORDER BY chain",
     true},
    {"recent_draw_ids",
     "SELECT id FROM (SELECT draw_id AS id FROM draws UNION SELECT draw_id FROM draw_seeds) u "
     "ORDER BY id DESC LIMIT $1",
     true},
    // Sessions.
    {"put_challenge",
     "INSERT INTO session_challenges (user_id, device_id, challenge, expires_at) "
     "VALUES ($1, $2, $3, $4) ON CONFLICT (user_id, device_id) DO UPDATE SET "
     "challenge = EXCLUDED.challenge, expires_at = EXCLUDED.expires_at",
     true},
    {"drop_expired_challenges", "DELETE FROM session_challenges WHERE expires_at <= $1", true},
    {"take_challenge",
     "DELETE FROM session_challenges WHERE user_id = $1 AND device_id = $2 AND challenge = $3 "
     "RETURNING expires_at",
     false},
    {"device_key", "SELECT public_key FROM device_keys WHERE user_id = $1", true},
    {"register_device_key",
     "INSERT INTO device_keys (user_id, public_key, registered_at) VALUES ($1, $2, $3) "
     "ON CONFLICT (user_id) DO NOTHING",
     true},
    {"insert_session",
     "INSERT INTO sessions (token_hash, user_id, device_id, created_at, expires_at, "
     "last_used_at) VALUES ($1, $2, $3, $4, $5, $4) RETURNING id",
     false},
    {"end_device_sessions",
     "UPDATE sessions SET revoked_at = $3 WHERE user_id = $1 AND device_id = $2 "
     "AND revoked_at IS NULL",
     true},
    {"drop_expired_sessions", "DELETE FROM sessions WHERE user_id = $1 AND expires_at <= $2", true},
    {"find_session",
     "SELECT id, token_hash, user_id, device_id, created_at, expires_at, last_used_at, "
     "revoked_at FROM sessions WHERE token_hash = $1",
     true},
    {"touch_session", "UPDATE sessions SET last_used_at = greatest(last_used_at, $2) WHERE id = $1",
     true},
    {"revoke_session",
     "UPDATE sessions SET revoked_at = $3 WHERE user_id = $1 AND id = $2 AND revoked_at IS NULL",
     true},
    {"revoke_sessions",
     "UPDATE sessions SET revoked_at = $2 WHERE user_id = $1 AND revoked_at IS NULL", true},
    {"list_sessions",
     "SELECT id, token_hash, user_id, device_id, created_at, expires_at, last_used_at, "
     "revoked_at FROM sessions WHERE user_id = $1 ORDER BY id",
     true},
    // The operators' console.
    {"all_winners",
     "SELECT user_id, first_name, last_name, prize_name, prize_value, cash_amount, at, id, "
     "hidden FROM winners ORDER BY id DESC LIMIT $1",
     true},
    {"set_winner_hidden", "UPDATE winners SET hidden = $2::boolean WHERE id = $1", true},
    {"add_operator",
     "INSERT INTO operators (name, password_hash, created_at) VALUES ($1, $2, $3) "
     "ON CONFLICT (name) DO NOTHING",
     false},
    {"find_operator",
     "SELECT name, password_hash, created_at, failed_logins, locked_until FROM operators "
     "WHERE name = $1",
     true},
    {"set_operator_login",
     "UPDATE operators SET failed_logins = $2, locked_until = $3 WHERE name = $1", true},
    {"add_audit",
     "INSERT INTO console_audit (at, operator, action, target, detail) "
     "VALUES ($1, $2, $3, $4, $5)",
     false},
    {"audit_log",
     "SELECT id, at, operator, action, target, detail FROM console_audit ORDER BY id DESC "
     "LIMIT $1",
     true},
    {"insert_identity",
     "INSERT INTO identities (issuer, subject, user_id, linked_at) VALUES ($1, $2, $3, $4) "
     "ON CONFLICT DO NOTHING RETURNING user_id",
     false},
    {"get_identity", "SELECT user_id FROM identities WHERE issuer = $1 AND subject = $2", true},
    {"identity_of_player", "SELECT 1 FROM identities WHERE user_id = $1", true},
    {"drop_nonces", "DELETE FROM sign_in_nonces WHERE expires_at < $1", false},
    {"insert_nonce",
     "INSERT INTO sign_in_nonces (nonce_key, expires_at) VALUES ($1, $2) "
     "ON CONFLICT (nonce_key) DO NOTHING RETURNING nonce_key",
     false},
    // The mail outbox.
    {"queue_mail",
     "INSERT INTO mail_outbox (redemption_id, seq, account, sender, recipient, subject, body, "
     "message_id, next_attempt_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
     false},
    // Due, and every earlier e-mail of its redemption sent.
    {"due_mail",
     "SELECT " OUTBOX_COLUMNS " FROM mail_outbox m WHERE state = 'queued' AND "
     "next_attempt_at <= $1 AND NOT EXISTS (SELECT 1 FROM mail_outbox p WHERE "
     "p.redemption_id = m.redemption_id AND p.seq < m.seq AND p.state <> 'sent') "
     "ORDER BY next_attempt_at, id LIMIT $2",
     true},
    // Sent twice, the second finds the time moved and takes nothing.
    {"claim_mail",
     "UPDATE mail_outbox SET next_attempt_at = $3 WHERE id = $1 AND state = 'queued' AND "
     "next_attempt_at = $2",
     true},
    {"insert_attempt",
     "INSERT INTO mail_attempts (mail_id, at, sent, error) VALUES ($1, $2, $3::boolean, $4)",
     false},
    {"update_mail",
     "UPDATE mail_outbox SET state = $2, attempts = attempts + 1, next_attempt_at = $3, "
     "last_error = CASE WHEN $4::text = '' THEN last_error ELSE $4::text END, "
     "sent_at = CASE WHEN $2 = 'sent' THEN $5::bigint ELSE sent_at END "
     "WHERE id = $1 AND state <> 'sent'",
     false},
    {"outbox_of",
     "SELECT " OUTBOX_COLUMNS " FROM mail_outbox WHERE redemption_id = $1 ORDER BY seq", true},
    {"mail_attempts",
     "SELECT mail_id, at, sent, error FROM mail_attempts WHERE mail_id = $1 ORDER BY id", true},
    {"resend_mail",
     "UPDATE mail_outbox SET state = 'queued', next_attempt_at = $2 WHERE redemption_id = $1 "
     "AND state = 'failed'",
     true},
    // A scratch play's steps, run inside one transaction.
    {"find_play", kPlayColumns "WHERE user_id = $1 AND play_key = $2", false},
    {"lock_player_for_play",
     "SELECT coins, dollars, tickets, special_tickets FROM players WHERE user_id = $1 "
     "FOR UPDATE",
     false},
    {"insert_play",
     "INSERT INTO scratch_plays (user_id, play_key, ticket, row_index, prize, dollars, "
     "unlocked, unlock_price, at, coins, balance_dollars, tickets) "
     "VALUES ($1, $2, $3, $4, $5, $6::boolean, $7, $8, $9, $10, $11, $12) RETURNING id",
     false},
    {"set_play_wallet",
     "UPDATE players SET coins = $2, dollars = $3, tickets = $4, "
     "special_tickets = special_tickets || $5 WHERE user_id = $1",
     false},
    {"insert_play_ledger",
     "INSERT INTO ledger (user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
     "new_dollars, new_tickets, cause) "
     "VALUES ($1, $2, 'play_scratch_ticket', $3, $4, $5, $6, $7, $8, $9)",
     false},
    {"plays", kPlayColumns "WHERE user_id = $1 ORDER BY id", true},
    // Byte order on every collation, as SQLite's.
    {"player_ids", "SELECT user_id FROM players ORDER BY user_id COLLATE \"C\"", true},
    // A calendar claim's steps, inside one transaction after the player's row lock.
    {"find_claim", kClaimColumns "WHERE user_id = $1 AND claim_key = $2", false},
    {"last_claim", kClaimColumns "WHERE user_id = $1 ORDER BY id DESC LIMIT 1", false},
    {"insert_claim",
     "INSERT INTO daily_claims (user_id, claim_key, day, sector, prize, dollars, at, coins, "
     "balance_dollars) VALUES ($1, $2, $3, $4, $5, $6::boolean, $7, $8, $9) RETURNING id",
     false},
    {"set_claim_wallet",
     "UPDATE players SET coins = $2, dollars = $3 WHERE user_id = $1 "
     "RETURNING tickets",
     false},
    {"insert_claim_ledger",
     "INSERT INTO ledger (user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
     "new_dollars, new_tickets, cause) "
     "VALUES ($1, $2, 'claim_daily_reward', $3, $4, $5, $6, $7, $5, $8)",
     false},
    {"claims", kClaimColumns "WHERE user_id = $1 ORDER BY id", true},
    {"read_last_claim", kClaimColumns "WHERE user_id = $1 ORDER BY id DESC LIMIT 1", true},
};

#undef kClaimColumns
#undef kPlayColumns

// The index must be a real statement, from 0 to kStmtCount - 1; kStmtCount itself is only the
// table's size, and no range check is made. The text is returned by value because the get_player
// text is built on the spot and has no storage of its own. A caller that passes c_str() on to
// libpq has to keep the returned string alive for that call.
std::string statement_sql(int i) {
    // This test has to come before the table is read: entry 1, get_player, holds a null pointer,
    // and constructing a std::string from null is undefined behaviour. Any further entry given a
    // null text needs its own branch here.
    if (i == kGetPlayer) {
        // The first operand is made a std::string because two plain character pointers cannot be
        // added. The spaces after SELECT and before FROM matter, since the column list has none at
        // either end. Its order fixes the positions that readers of the row use: user_id is 0,
        // coins 9, special_tickets 14 and lines_draw_id 20. A column inserted in the middle moves
        // every later one, so append new ones or change the readers along with the list.
        return std::string("SELECT ") + kPlayerColumns + " FROM players WHERE user_id = $1";
    }
    // Copies the literal at that position; for example kWallet is 4 and selects the fifth entry,
    // "wallet". Texts that use the column macros need no work here, because the compiler has
    // already joined their pieces into one literal.
    return kStatements[i].sql;
}

}  // namespace zestory::server::pg
