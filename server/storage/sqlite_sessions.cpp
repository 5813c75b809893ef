// SQLite engine: sign-in (the providers' accounts linked to players, used nonces), the devices'
// keys and challenges, and the sessions.
#include <optional>
#include <string>
#include <vector>

#include "server/storage/sqlite_storage.h"

namespace zestory::server::sqlite {

namespace {

// Has no WHERE clause, so each caller appends its own. read_session relies on this column order.
constexpr const char* kSelectSession =
    "SELECT id, token_hash, user_id, device_id, created_at, expires_at, last_used_at, "
    "revoked_at FROM sessions";

// Needs a statement that stands on a row. An empty revoked_at means that the session was not
// revoked; it says nothing about expiry.
StoredSession read_session(Stmt& s) {
    StoredSession out;
    out.id = s.i64(0);
    out.token_hash = s.text(1);
    out.user_id = s.text(2);
    out.device_id = s.text(3);
    out.created_at = s.i64(4);
    out.expires_at = s.i64(5);
    out.last_used_at = s.i64(6);
    if (!s.is_null(7)) out.revoked_at = s.i64(7);
    return out;
}

}  // namespace

// Links one provider account to one player, in both directions. The lookups and the insert share
// one write, so no other link can come between them. Repeating a link that exists gives
// already_linked and keeps its first linked_at.
IdentityLink SqliteStorage::link_identity(const std::string& issuer, const std::string& subject,
                                          const std::string& user_id, std::int64_t now) {
    return write<IdentityLink>([&](Connection& c) {
        Stmt s = c.prepare("SELECT user_id FROM identities WHERE issuer = ?1 AND subject = ?2");
        s.bind(1, issuer).bind(2, subject);
        if (s.step()) {
            return s.text(0) == user_id ? IdentityLink::already_linked : IdentityLink::other_player;
        }
        // The provider account is new, but the player may already be linked to a different one.
        // That also gives other_player; without this test the UNIQUE user_id would make the insert
        // fail with an error instead.
        Stmt taken = c.prepare("SELECT 1 FROM identities WHERE user_id = ?1");
        taken.bind(1, user_id);
        if (taken.step()) return IdentityLink::other_player;
        c.prepare(
             "INSERT INTO identities (issuer, subject, user_id, linked_at) "
             "VALUES (?1, ?2, ?3, ?4)")
            .bind(1, issuer)
            .bind(2, subject)
            .bind(3, user_id)
            .bind(4, now)
            .run();
        return IdentityLink::linked_now;
    });
}

bool SqliteStorage::has_identity(const std::string& user_id) {
    return read<bool>([&](Connection& c) {
        Stmt s = c.prepare("SELECT 1 FROM identities WHERE user_id = ?1");
        s.bind(1, user_id);
        return s.step();
    });
}

// Returns true the first time a key is seen and false when it comes again while it is still
// stored. The test and the insert are in one write, so two uses at the same moment cannot both get
// true.
bool SqliteStorage::use_sign_in_nonce(const std::string& key, std::int64_t expires_at,
                                      std::int64_t now) {
    return write<bool>([&](Connection& c) {
        // Clearing out old keys keeps the table small, but it also means a key is remembered only
        // until its expiry. One that expires at 500 is still refused at 500, and from 501 it would
        // be accepted as new.
        c.prepare("DELETE FROM sign_in_nonces WHERE expires_at < ?1").bind(1, now).run();
        Stmt s = c.prepare("SELECT 1 FROM sign_in_nonces WHERE nonce_key = ?1");
        s.bind(1, key);
        if (s.step()) return false;
        c.prepare("INSERT INTO sign_in_nonces (nonce_key, expires_at) VALUES (?1, ?2)")
            .bind(1, key)
            .bind(2, expires_at)
            .run();
        return true;
    });
}

// ------------------------------------------------------------------------ sessions
void SqliteStorage::put_challenge(const SessionChallenge& ch, std::int64_t now) {
    write<int>([&](Connection& c) {
        // Drops the expired challenges of all players, which bounds the table without a separate
        // cleanup. A challenge whose expiry equals now goes too, in line with take_challenge,
        // which would no longer accept it.
        c.prepare("DELETE FROM session_challenges WHERE expires_at <= ?1").bind(1, now).run();
        // A device has one challenge at a time: asking for a new one replaces the old, which can
        // then no longer be taken.
        c.prepare(
             "INSERT INTO session_challenges (user_id, device_id, challenge, expires_at) "
             "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (user_id, device_id) DO UPDATE SET "
             "challenge = excluded.challenge, expires_at = excluded.expires_at")
            .bind(1, ch.user_id)
            .bind(2, ch.device_id)
            .bind(3, ch.challenge)
            .bind(4, ch.expires_at)
            .run();
        return 0;
    });
}

// Uses up a challenge, so it works once. The expiry that counts is the stored one, not the one in
// `ch`.
bool SqliteStorage::take_challenge(const SessionChallenge& ch, std::int64_t now) {
    return write<bool>([&](Connection& c) {
        std::optional<std::int64_t> expires;
        {
            // Finding and deleting are one statement. A wrong challenge text matches no row and
            // leaves the stored one in place for the right answer.
            Stmt s = c.prepare(
                "DELETE FROM session_challenges WHERE user_id = ?1 AND device_id = ?2 AND "
                "challenge = ?3 RETURNING expires_at");
            s.bind(1, ch.user_id).bind(2, ch.device_id).bind(3, ch.challenge);
            if (s.step()) expires = s.i64(0);
        }
        // An expired challenge has been deleted as well, but is not accepted. With an expiry of
        // 500, the answer is true at 499 and false at 500.
        return expires && *expires > now;
    });
}

std::optional<std::string> SqliteStorage::device_key(const std::string& user_id) {
    return read<std::optional<std::string>>([&](Connection& c) -> std::optional<std::string> {
        Stmt s = c.prepare("SELECT public_key FROM device_keys WHERE user_id = ?1");
        s.bind(1, user_id);
        if (!s.step()) return std::nullopt;
        return s.text(0);
    });
}

// The first key a player registers stays. Returns the key that is stored afterwards, so the caller
// learns whether its own was taken by comparing the two.
std::string SqliteStorage::register_device_key(const std::string& user_id, const std::string& key,
                                               std::int64_t now) {
    return write<std::string>([&](Connection& c) {
        c.prepare(
             "INSERT INTO device_keys (user_id, public_key, registered_at) VALUES (?1, ?2, "
             "?3) ON CONFLICT (user_id) DO NOTHING")
            .bind(1, user_id)
            .bind(2, key)
            .bind(3, now)
            .run();
        // Read back because DO NOTHING does not say which key is in the table. After the insert a
        // row exists in either case, and the same write covers both steps.
        Stmt s = c.prepare("SELECT public_key FROM device_keys WHERE user_id = ?1");
        s.bind(1, user_id);
        if (!s.step()) fail(nullptr, "device key vanished");
        return s.text(0);
    });
}

// Stores a session and returns it as the table now has it, with its new id; the id, last_used_at
// and revoked_at passed in are not used.
StoredSession SqliteStorage::open_session(const StoredSession& in) {
    return write<StoredSession>([&](Connection& c) {
        // Removes this player's expired sessions on all devices. Revoked ones stay listed until
        // they expire.
        c.prepare("DELETE FROM sessions WHERE user_id = ?1 AND expires_at <= ?2")
            .bind(1, in.user_id)
            .bind(2, in.created_at)
            .run();
        // Keeps at most one unrevoked session per player and device. This must come before the
        // insert, or it would revoke the new session too.
        c.prepare(
             "UPDATE sessions SET revoked_at = ?3 WHERE user_id = ?1 AND device_id = ?2 AND "
             "revoked_at IS NULL")
            .bind(1, in.user_id)
            .bind(2, in.device_id)
            .bind(3, in.created_at)
            .run();
        StoredSession out = in;
        // ?4 is used twice, so last_used_at starts out equal to created_at.
        Stmt s = c.prepare(
            "INSERT INTO sessions (token_hash, user_id, device_id, created_at, expires_at, "
            "last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?4) RETURNING id");
        s.bind(1, in.token_hash)
            .bind(2, in.user_id)
            .bind(3, in.device_id)
            .bind(4, in.created_at)
            .bind(5, in.expires_at);
        if (!s.step()) fail(nullptr, "session not stored");
        out.id = s.i64(0);
        out.last_used_at = in.created_at;
        out.revoked_at.reset();
        return out;
    });
}

// Revoked and expired sessions are found as well, so the caller has to check revoked_at and
// expires_at before accepting one.
std::optional<StoredSession> SqliteStorage::find_session(const std::string& token_hash) {
    return read<std::optional<StoredSession>>([&](Connection& c) -> std::optional<StoredSession> {
        Stmt s = c.prepare(std::string(kSelectSession).append(" WHERE token_hash = ?1"));
        s.bind(1, token_hash);
        if (!s.step()) return std::nullopt;
        return read_session(s);
    });
}

// max keeps the time from going back when calls arrive out of order: with 200 stored, a call with
// 150 leaves 200.
void SqliteStorage::touch_session(std::int64_t id, std::int64_t now) {
    write<int>([&](Connection& c) {
        c.prepare("UPDATE sessions SET last_used_at = max(last_used_at, ?2) WHERE id = ?1")
            .bind(1, id)
            .bind(2, now)
            .run();
        return 0;
    });
}

// The user_id in the condition means a player's call cannot end another player's session, even
// with a valid id. A session that is already revoked gives false and keeps its first revoked_at.
bool SqliteStorage::revoke_session(const std::string& user_id, std::int64_t id, std::int64_t now) {
    return write<bool>([&](Connection& c) {
        c.prepare(
             "UPDATE sessions SET revoked_at = ?3 WHERE user_id = ?1 AND id = ?2 AND "
             "revoked_at IS NULL")
            .bind(1, user_id)
            .bind(2, id)
            .bind(3, now)
            .run();
        return c.changes() > 0;
    });
}

// Ends the player's sessions on all devices and returns how many were ended. Expired sessions
// still in the table are counted too, since only revoked_at is tested.
std::int64_t SqliteStorage::revoke_sessions(const std::string& user_id, std::int64_t now) {
    return write<std::int64_t>([&](Connection& c) {
        c.prepare("UPDATE sessions SET revoked_at = ?2 WHERE user_id = ?1 AND revoked_at IS NULL")
            .bind(1, user_id)
            .bind(2, now)
            .run();
        return static_cast<std::int64_t>(c.changes());
    });
}

// Oldest first, including revoked and expired sessions that open_session has not yet removed.
std::vector<StoredSession> SqliteStorage::sessions(const std::string& user_id) {
    return read<std::vector<StoredSession>>([&](Connection& c) {
        Stmt s = c.prepare(std::string(kSelectSession).append(" WHERE user_id = ?1 ORDER BY id"));
        s.bind(1, user_id);
        std::vector<StoredSession> out;
        while (s.step()) out.push_back(read_session(s));
        return out;
    });
}

}  // namespace zestory::server::sqlite
