// The mail outbox: the redemption e-mails wait in the database (queued with their redemption, in
// its transaction) and one sender thread sends them over SMTP, beside the event loops, so a slow
// or absent mail server holds no request.
//
// Each attempt is recorded (time, outcome, error) with the e-mail's new state in one transaction.
// A failed attempt is made again after retry_first_seconds, doubled after each failure up to
// retry_max_seconds; a mail server's 5xx refusal, or max_attempts failures, fail the e-mail for
// good: it stays with its redemption (still open) until an operator sends it again
// (`admin resend`). A redemption's e-mails go in order: the player's only once the
// administrators' was sent.
//
// An e-mail is taken for an attempt by moving its next attempt time past the attempt's end (a
// lease, compare-and-set in one statement), so two server instances never send the same one
// together, and one whose sender died mid-attempt is sent again once the lease has passed. An
// e-mail recorded as sent is never sent again. The one gap: a process that dies after the mail
// server took the message (its 250) and before the database recorded it sends that message once
// more after the restart (at least once, never lost); it carries the same Message-ID both times.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "server/settings.h"
#include "server/storage/storage.h"

namespace zestory::server {

class MailOutbox {
  public:
    // `now_ms`: Unix milliseconds (tests may pass their own).
    MailOutbox(Storage& storage, const MailSettings& settings,
               std::function<std::int64_t()> now_ms = {});
    ~MailOutbox();
    MailOutbox(const MailOutbox&) = delete;
    MailOutbox& operator=(const MailOutbox&) = delete;

    // Starts the sender thread; stop() ends it within about a second (an attempt under way is
    // cut short and recorded as failed).
    void start();
    void stop();
    // Something was queued: the sender looks now rather than at its next poll.
    void wake();

    // One pass: attempts every e-mail due now (in order), and returns how many it attempted.
    // The sender thread calls it; tests may call it without the thread. Throws StorageError.
    int send_due();

    // The wait before attempt n + 1 after n failed ones.
    double retry_delay_seconds(int failed_attempts) const;

  private:
    void run();
    void attempt(const OutboxMail& mail);

    Storage& storage_;
    const MailSettings& settings_;
    std::function<std::int64_t()> now_ms_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_cv_;
    bool woken_ = false;
    std::thread thread_;
};

}  // namespace zestory::server
