/*
 * Sends the e-mails queued in the storage from one background thread. run() calls send_due() until
 * a pass attempts nothing, then sleeps until the poll interval ends or wake() is called. Each due
 * e-mail is claimed before it is attempted, and the outcome is written back as sent, failed or
 * queued with a later time. stop() ends the loop and joins the thread, after which start() may be
 * called again.
 */
#include "server/outbox.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "server/log.h"
#include "server/smtp.h"

namespace zestory::server {
namespace {

// The most e-mails taken from the storage per pass; a longer queue drains over passes that follow
// without a pause.
constexpr int kBatch = 16;

// Wall-clock time, because it is compared with times kept in the storage, where a steady clock's
// values would mean nothing after a restart.
std::int64_t system_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

MailOutbox::MailOutbox(Storage& storage, const MailSettings& settings,
                       std::function<std::int64_t()> now_ms)
    : storage_(storage), settings_(settings), now_ms_(now_ms ? std::move(now_ms) : system_ms) {}

MailOutbox::~MailOutbox() {
    stop();
}

void MailOutbox::start() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void MailOutbox::stop() {
    stop_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
}

void MailOutbox::wake() {
    {
        std::lock_guard lock(mutex_);
        // Remembers a wake that comes while run() is busy sending, so the next wait returns at
        // once instead of lasting the whole poll interval.
        woken_ = true;
    }
    wake_cv_.notify_all();
}

double MailOutbox::retry_delay_seconds(int failed_attempts) const {
    // Doubles with each failure up to the cap. With a first delay of 60 s and a cap of 3600 s: 60,
    // 120, 240 and so on; the seventh would be 3840 and becomes 3600.
    double d = settings_.retry_first_seconds * std::pow(2.0, std::max(0, failed_attempts - 1));
    return std::min(d, settings_.retry_max_seconds);
}

void MailOutbox::run() {
    while (!stop_) {
        int attempted = 0;
        try {
            // If this throws, attempted stays 0 even when some e-mails went out, so the loop
            // pauses rather than retrying a failing storage at once.
            attempted = send_due();
        } catch (const StorageError& e) {
            log_event(LogLevel::error, "mail: the outbox could not be read or written: %s",
                      e.what());
        }
        if (attempted > 0) continue;  // an e-mail sent may let the next of its redemption go
        std::unique_lock lock(mutex_);
        wake_cv_.wait_for(lock, std::chrono::duration<double>(settings_.poll_seconds),
                          [&] { return woken_ || stop_; });
        woken_ = false;
    }
}

int MailOutbox::send_due() {
    int attempted = 0;
    for (const OutboxMail& m : storage_.due_mail(now_ms_(), kBatch)) {
        if (stop_) break;
        // Held past the attempt's longest end; another instance's sender finds it moved.
        const auto lease = static_cast<std::int64_t>((settings_.timeout_seconds + 5) * 1000);
        // A refused claim is not counted, so a pass that wins none ends in the wait. With a 30 s
        // timeout the lease is 35000 ms.
        if (!storage_.claim_mail(m.id, m.next_attempt_at, now_ms_() + lease)) continue;
        attempt(m);
        ++attempted;
    }
    return attempted;
}

void MailOutbox::attempt(const OutboxMail& m) {
    const MailAccount& account = m.account == "gift" ? settings_.gift : settings_.cash;
    SmtpOutcome out;
    if (!account.ready()) {
        // Queued while the account was set up, and the settings lost it since: kept for when
        // it is back.
        out.error = "the " + m.account + " mail account is not set up";
    } else {
        out = send_mail(account.smtp, MailMessage{m.sender, m.recipient, m.subject, m.body},
                        m.message_id, stop_);
    }
    MailAttempt a{m.id, now_ms_(), out.sent, out.sent ? std::string() : out.error};
    // Counts this attempt too: with max_attempts 5, a failure when m.attempts is 4 is the last.
    const int attempts = m.attempts + 1;
    MailState state = MailState::queued;
    std::int64_t next = a.at;
    if (out.sent) {
        state = MailState::sent;
    } else if (out.permanent) {
        state = MailState::failed;
    } else if (attempts >= settings_.max_attempts) {
        state = MailState::failed;
        a.error += " (gave up after " + std::to_string(attempts) + " attempts)";
    } else {
        // Counted from the end of the attempt, as a.at was read after sending.
        next = a.at + static_cast<std::int64_t>(retry_delay_seconds(attempts) * 1000);
    }
    storage_.record_mail_attempt(a, state, next);
    // The e-mail's id and its redemption's, never its addresses or text.
    if (out.sent) {
        log_event(LogLevel::info, "mail: redemption %lld e-mail %lld sent",
                  static_cast<long long>(m.redemption_id), static_cast<long long>(m.id));
    } else {
        log_event(state == MailState::failed ? LogLevel::error : LogLevel::warning,
                  "mail: redemption %lld e-mail %lld not sent (%s): %s",
                  static_cast<long long>(m.redemption_id), static_cast<long long>(m.id),
                  state == MailState::failed ? "failed, kept for the operators" : "will retry",
                  a.error.c_str());
    }
}

}  // namespace zestory::server
