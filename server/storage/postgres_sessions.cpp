// The PostgreSQL engine's devices and sessions: the devices' keys and challenges, and the
// sessions opened, used and ended.
#include <optional>
#include <string>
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

// A NULL in column 7 leaves revoked_at unset: the session has not been ended.
StoredSession read_session(const PgResult& r, int row) {
    StoredSession s;
    s.id = r.int64(row, 0);
    s.token_hash = r.text(row, 1);
    s.user_id = r.text(row, 2);
    s.device_id = r.text(row, 3);
    s.created_at = r.int64(row, 4);
    s.expires_at = r.int64(row, 5);
    s.last_used_at = r.int64(row, 6);
    if (!r.null(row, 7)) s.revoked_at = r.int64(row, 7);
    return s;
}

}  // namespace

// Expired challenges go first, so abandoned ones do not pile up. The table's key is (user_id,
// device_id), which leaves room for one challenge per device.
void PostgresStorage::put_challenge(const SessionChallenge& ch, std::int64_t now) {
    auto c = pool_->acquire();
    c.run(kDropExpiredChallenges, {to_text(now)});
    c.run(kPutChallenge, {ch.user_id, ch.device_id, ch.challenge, to_text(ch.expires_at)});
}

// The comparison is strict: a challenge that expires at 100 and is taken at 100 counts as expired.
// No matching row gives false as well, so the caller cannot tell the two cases apart.
bool PostgresStorage::take_challenge(const SessionChallenge& ch, std::int64_t now) {
    auto c = pool_->acquire();
    PgResult r = c.run(kTakeChallenge, {ch.user_id, ch.device_id, ch.challenge});
    return r.rows() == 1 && r.int64(0, 0) > now;
}

std::optional<std::string> PostgresStorage::device_key(const std::string& user_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kDeviceKey, {user_id});
    if (r.rows() == 0) return std::nullopt;
    return r.text(0, 0);
}

// The result is the key that is stored, which may differ from `public_key` when the player already
// had one. The caller has to compare them before it relies on its own key.
std::string PostgresStorage::register_device_key(const std::string& user_id,
                                                 const std::string& public_key, std::int64_t now) {
    auto c = pool_->acquire();
    c.run(kRegisterDeviceKey, {user_id, public_key, to_text(now)});
    // Whoever registered first: this one, or another instance's a moment before.
    PgResult r = c.run(kDeviceKey, {user_id});
    if (r.rows() != 1) throw StorageError("postgres: device key vanished after registering");
    return r.text(0, 0);
}

// The device's earlier sessions are ended before the new one is inserted; in the other order the
// new session would match and be ended too. All three writes share one transaction, so a failed
// insert leaves the earlier sessions as they were.
StoredSession PostgresStorage::open_session(const StoredSession& s) {
    auto c = pool_->acquire();
    // A failure part-way leaves the transaction open; handing the connection back rolls it back.
    c.plain("BEGIN");
    c.run(kDropExpiredSessions, {s.user_id, to_text(s.created_at)});
    c.run(kEndDeviceSessions, {s.user_id, s.device_id, to_text(s.created_at)});
    PgResult r = c.run(kInsertSession, {s.token_hash, s.user_id, s.device_id, to_text(s.created_at),
                                        to_text(s.expires_at)});
    c.plain("COMMIT");
    // The insert gives back only the id. The id, last_used_at and revoked_at that the caller
    // passed in are replaced, so the result describes the fresh row.
    StoredSession out = s;
    out.id = r.int64(0, 0);
    out.last_used_at = s.created_at;
    out.revoked_at.reset();
    return out;
}

// Takes the token's hash, the only form in which the table holds it. This method compares no times
// itself.
std::optional<StoredSession> PostgresStorage::find_session(const std::string& token_hash) {
    auto c = pool_->acquire();
    PgResult r = c.run(kFindSession, {token_hash});
    if (r.rows() == 0) return std::nullopt;
    return read_session(r, 0);
}

void PostgresStorage::touch_session(std::int64_t id, std::int64_t now) {
    auto c = pool_->acquire();
    c.run(kTouchSession, {to_text(id), to_text(now)});
}

// The player's id goes along with the session's id, so a session id alone is not enough to end a
// session.
bool PostgresStorage::revoke_session(const std::string& user_id, std::int64_t id,
                                     std::int64_t now) {
    auto c = pool_->acquire();
    return c.run(kRevokeSession, {user_id, to_text(id), to_text(now)}).affected() == 1;
}

std::int64_t PostgresStorage::revoke_sessions(const std::string& user_id, std::int64_t now) {
    auto c = pool_->acquire();
    return c.run(kRevokeSessions, {user_id, to_text(now)}).affected();
}

std::vector<StoredSession> PostgresStorage::sessions(const std::string& user_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kListSessions, {user_id});
    std::vector<StoredSession> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(read_session(r, i));
    return out;
}

}  // namespace zestory::server
