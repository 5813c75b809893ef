// The PostgreSQL engine's mail outbox: the redemptions' e-mails waiting, claimed, sent or
// failed, and every attempt at them.
#include <string>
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

// Both kDueMail and kOutboxOf are read here, so the two statements must return the same columns in
// this order. A NULL in column 13 leaves sent_at unset, which is how a mail not yet sent differs
// from one sent at time 0.
std::vector<OutboxMail> read_outbox(const PgResult& r) {
    std::vector<OutboxMail> out;
    for (int i = 0; i < r.rows(); ++i) {
        OutboxMail m;
        m.id = r.int64(i, 0);
        m.redemption_id = r.int64(i, 1);
        m.seq = r.int32(i, 2);
        m.account = r.text(i, 3);
        m.sender = r.text(i, 4);
        m.recipient = r.text(i, 5);
        m.subject = r.text(i, 6);
        m.body = r.text(i, 7);
        m.message_id = r.text(i, 8);
        m.state = mail_state_from_text(r.text(i, 9));
        m.attempts = r.int32(i, 10);
        m.next_attempt_at = r.int64(i, 11);
        m.last_error = r.text(i, 12);
        if (!r.null(i, 13)) m.sent_at = r.int64(i, 13);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

// Only reads: two workers asking together can get the same mail. Each must win claim_mail for a
// mail before sending it.
std::vector<OutboxMail> PostgresStorage::due_mail(std::int64_t now, int limit) {
    auto c = pool_->acquire();
    return read_outbox(c.run(kDueMail, {to_text(now), to_text(std::int64_t{limit})}));
}

// The next attempt time doubles as the claim's token. If a mail is due at 1000 and two workers saw
// that, the first moves it to its lease end, say 61000; the second still passes 1000, matches no
// row and gets false.
bool PostgresStorage::claim_mail(std::int64_t id, std::int64_t seen_next_attempt_at,
                                 std::int64_t lease_until) {
    auto c = pool_->acquire();
    return c.run(kClaimMail, {to_text(id), to_text(seen_next_attempt_at), to_text(lease_until)})
               .affected() == 1;
}

// The attempt's row and the mail's new state commit together, so the history and the state cannot
// disagree.
void PostgresStorage::record_mail_attempt(const MailAttempt& a, MailState state,
                                          std::int64_t next_attempt_at) {
    auto c = pool_->acquire();
    // A failure part-way leaves the transaction open; handing the connection back rolls it back.
    c.plain("BEGIN");
    // The flag travels as a word, so it is marked as text: PostgreSQL's binary boolean is a single
    // byte.
    Param sent(a.sent ? "true" : "false");
    sent.binary = false;
    c.run(kInsertAttempt, {to_text(a.mail_id), to_text(a.at), sent, a.error});
    Param st(mail_state_text(state));
    st.binary = false;
    c.run(kUpdateMail, {to_text(a.mail_id), st, to_text(next_attempt_at), a.error, to_text(a.at)});
    // A statement sent again after a reconnect would have run outside the transaction, so COMMIT
    // could not vouch for both writes.
    if (!c.in_transaction()) throw StorageError("postgres: the connection broke during an attempt");
    c.plain("COMMIT");
}

std::vector<OutboxMail> PostgresStorage::outbox_of(std::int64_t redemption_id) {
    auto c = pool_->acquire();
    return read_outbox(c.run(kOutboxOf, {to_text(redemption_id)}));
}

std::vector<MailAttempt> PostgresStorage::mail_attempts(std::int64_t mail_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kMailAttempts, {to_text(mail_id)});
    std::vector<MailAttempt> out;
    for (int i = 0; i < r.rows(); ++i) {
        out.push_back(MailAttempt{r.int64(i, 0), r.int64(i, 1), r.boolean(i, 2), r.text(i, 3)});
    }
    return out;
}

// Returns how many mails of the redemption were put back in the queue; 0 means that none
// qualified.
int PostgresStorage::resend_mail(std::int64_t redemption_id, std::int64_t now) {
    auto c = pool_->acquire();
    return static_cast<int>(c.run(kResendMail, {to_text(redemption_id), to_text(now)}).affected());
}

std::unique_ptr<Storage> open_postgres_storage(const std::string& url, std::string& error,
                                               int statement_timeout_ms) {
    return PostgresStorage::open(url, error, statement_timeout_ms);
}

}  // namespace zestory::server
