// Plain-text e-mail over SMTP (libcurl), one message per call, blocking: the outbox's sender
// thread calls it, never an event loop.
//
// Every connection is upgraded with STARTTLS before anything else is said (CURLUSESSL_ALL): a
// server that offers no STARTTLS is an error, never a plain-text send. Certificates are verified
// against the system's authorities, or against `ca_file` for a private mail server. The
// account's password comes from the settings and is never written anywhere: no error text holds
// it, and libcurl's own trace is looked at for QUIT only, never kept.
//
// Every message has a connection of its own, closed after it; the wait for the answer to QUIT is
// cut short after half a second, so a send ends at most about a second after the server took
// (or refused) the message, or at the timeout, or within a second of `stop`.
//
// The message is built here (MailMessage::compose): CRLF line endings, UTF-8 subject as encoded
// words, quoted-printable body. Addresses and the subject with a CR, an LF or another control
// character are refused before anything is sent, so a typed text cannot add headers or
// recipients.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace zestory::server {

// One mail account: where to send and as whom.
struct SmtpAccount {
    std::string host;  // empty: not set up
    int port = 587;
    std::string user;      // empty: no AUTH
    std::string password;  // secret: never logged
    std::string ca_file;   // empty: the system's certificate authorities
    double connect_timeout_seconds = 20;
    double timeout_seconds = 60;  // the whole exchange

    bool configured() const { return !host.empty(); }
};

struct MailMessage {
    std::string from;  // the sender's address (envelope and From header)
    std::string to;    // the one recipient
    std::string subject;
    std::string body;  // plain text, UTF-8; "\n" or "\r\n" between lines

    // Empty when the message can be sent; otherwise why not (no text from the message itself is
    // repeated, so the reason is safe to log).
    std::string problem() const;
    // The whole message as it goes after DATA: headers, a blank line and the quoted-printable
    // body, every line ended by CRLF. `date` and `message_id` are the header values (filled in
    // when empty).
    std::string compose(std::string date = {}, std::string message_id = {}) const;
};

// `text` as a Subject value: itself when plain printable ASCII that fits one line, else RFC 2047
// encoded words ("=?UTF-8?B?...?=") folded with CRLF + blank.
std::string encode_subject(std::string_view text);
// `text` in quoted-printable (RFC 2045): lines at most 76 characters, CRLF hard breaks for "\n"
// and "\r\n"; a leading "." and a leading "From " are encoded too.
std::string quoted_printable(std::string_view text);

// How one attempt ended.
struct SmtpOutcome {
    bool sent = false;
    // The mail server refused the message for good (a 5xx answer): sending it again as it is
    // would be refused again. Anything else that failed (no connection, a timeout, a 4xx, TLS)
    // may go on a later attempt.
    bool permanent = false;
    long code = 0;      // the mail server's last answer, 0 when none came
    std::string error;  // curl's message or the refusal; never holds the password
};

// Sends `message` through `account`, blocking until it ended. `message_id` is the Message-ID
// header (with its angle brackets); one is made when it is empty. Stops within about a second
// once `stop` is set. A message with a problem(), or an account that is not set up, fails at once
// (permanently: nothing would change on a later attempt).
SmtpOutcome send_mail(const SmtpAccount& account, const MailMessage& message,
                      const std::string& message_id, const std::atomic<bool>& stop);

}  // namespace zestory::server
