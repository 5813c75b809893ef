// SQLite engine: the mail outbox, the redemptions' e-mails waiting, claimed, sent or failed, and
// every attempt at them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/storage/sqlite_storage.h"

namespace zestory::server::sqlite {

namespace {

// read_outbox reads these columns by position, so a column added or moved here needs the same
// change in its indexes.
constexpr const char* kOutboxColumns =
    "id, redemption_id, seq, account, sender, recipient, subject, body, message_id, state, "
    "attempts, next_attempt_at, last_error, sent_at";

// Takes a statement that is already bound but not yet stepped, and runs it to its end.
std::vector<OutboxMail> read_outbox(Stmt& s) {
    std::vector<OutboxMail> out;
    while (s.step()) {
        OutboxMail m;
        m.id = s.i64(0);
        m.redemption_id = s.i64(1);
        m.seq = static_cast<int>(s.i64(2));
        m.account = s.text(3);
        m.sender = s.text(4);
        m.recipient = s.text(5);
        m.subject = s.text(6);
        m.body = s.text(7);
        m.message_id = s.text(8);
        // The table's CHECK constraint admits only 'queued', 'sent' and 'failed', so these are the
        // texts that can arrive here.
        m.state = mail_state_from_text(s.text(9));
        m.attempts = static_cast<int>(s.i64(10));
        m.next_attempt_at = s.i64(11);
        m.last_error = s.text(12);
        if (!s.is_null(13)) m.sent_at = s.i64(13);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

// Lists mail without claiming it, so two callers can see the same row; claim_mail decides between
// them. Within a redemption the order of seq is strict: if 1 is sent, 2 has failed and 3 is
// queued, then 3 is held back until resend_mail queues 2 again and 2 is sent.
std::vector<OutboxMail> SqliteStorage::due_mail(std::int64_t now, int limit) {
    return read<std::vector<OutboxMail>>([&](Connection& c) {
        // Due, and every earlier e-mail of its redemption sent.
        Stmt s = c.prepare(std::string("SELECT ") + kOutboxColumns +
                           " FROM mail_outbox m WHERE state = 'queued' AND "
                           "next_attempt_at <= ?1 AND NOT EXISTS (SELECT 1 FROM mail_outbox p "
                           "WHERE p.redemption_id = m.redemption_id AND p.seq < m.seq AND "
                           "p.state <> 'sent') ORDER BY next_attempt_at, id LIMIT ?2");
        s.bind(1, now).bind(2, std::int64_t{limit});
        return read_outbox(s);
    });
}

// A compare-and-swap with next_attempt_at as the version. If two senders both saw 100 and the
// first sets 160, the second finds no row with 100 and changes nothing. The mail stays queued, so
// when a claimer never records its attempt, the mail is due again at lease_until. The lease must
// differ from the seen time, or a second claim would match too.
bool SqliteStorage::claim_mail(std::int64_t id, std::int64_t seen_next_attempt_at,
                               std::int64_t lease_until) {
    return update(
        "UPDATE mail_outbox SET next_attempt_at = ?3 WHERE id = ?1 AND state = 'queued' AND "
        "next_attempt_at = ?2",
        [&](Stmt& s) { s.bind(1, id).bind(2, seen_next_attempt_at).bind(3, lease_until); });
}

void SqliteStorage::record_mail_attempt(const MailAttempt& a, MailState state,
                                        std::int64_t next_attempt_at) {
    // The log entry and the outbox row change in one write, so the attempts counter moves together
    // with the list of attempts.
    write<bool>([&](Connection& c) {
        c.prepare("INSERT INTO mail_attempts (mail_id, at, sent, error) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, a.mail_id)
            .bind(2, a.at)
            .bind(3, std::int64_t{a.sent ? 1 : 0})
            .bind(4, a.error)
            .run();
        // The last condition makes 'sent' final: a late report for a mail already sent is still
        // logged above, but cannot queue it again, count it or move its sent_at. sent_at takes the
        // attempt's own time, and only when the new state is 'sent'.
        c.prepare(
             "UPDATE mail_outbox SET state = ?2, attempts = attempts + 1, "
             "next_attempt_at = ?3, last_error = CASE WHEN ?4 = '' THEN last_error ELSE ?4 "
             "END, sent_at = CASE WHEN ?2 = 'sent' THEN ?5 ELSE sent_at END "
             "WHERE id = ?1 AND state <> 'sent'")
            .bind(1, a.mail_id)
            .bind(2, std::string(mail_state_text(state)))
            .bind(3, next_attempt_at)
            .bind(4, a.error)
            .bind(5, a.at)
            .run();
        return true;
    });
}

// Mails in each state are listed. A redemption cannot hold the same seq twice, so the order is
// fixed.
std::vector<OutboxMail> SqliteStorage::outbox_of(std::int64_t redemption_id) {
    return read<std::vector<OutboxMail>>([&](Connection& c) {
        Stmt s = c.prepare(std::string("SELECT ") + kOutboxColumns +
                           " FROM mail_outbox WHERE redemption_id = ?1 ORDER BY seq");
        s.bind(1, redemption_id);
        return read_outbox(s);
    });
}

std::vector<MailAttempt> SqliteStorage::mail_attempts(std::int64_t mail_id) {
    return read<std::vector<MailAttempt>>([&](Connection& c) {
        Stmt s = c.prepare(
            "SELECT mail_id, at, sent, error FROM mail_attempts WHERE mail_id = ?1 ORDER BY "
            "id");
        s.bind(1, mail_id);
        std::vector<MailAttempt> out;
        while (s.step()) out.push_back(MailAttempt{s.i64(0), s.i64(1), s.i64(2) != 0, s.text(3)});
        return out;
    });
}

// Only failed mails go back to the queue, due at once; sent and queued ones are untouched. The
// attempts counter and the last error are kept, so the history goes on from where it was.
int SqliteStorage::resend_mail(std::int64_t redemption_id, std::int64_t now) {
    return write<int>([&](Connection& c) {
        c.prepare(
             "UPDATE mail_outbox SET state = 'queued', next_attempt_at = ?2 "
             "WHERE redemption_id = ?1 AND state = 'failed'")
            .bind(1, redemption_id)
            .bind(2, now)
            .run();
        // The count belongs to the latest change on this connection, so it has to be read before
        // another statement runs.
        return c.changes();
    });
}

}  // namespace zestory::server::sqlite
