#pragma once
// Plain-text e-mail over SMTP (libcurl), sent beside the frame loop.
//
// A send is started when it is made and runs on a thread of its own (libcurl's
// SMTP waits, blocking, for some of the server's answers); the frame thread only
// looks whether it has ended: a task waits on `co_await send->Done()` and resumes
// on the main thread in a later frame. Whatever the server does, no frame waits.
//
// Every message has a connection of its own, closed after it; the wait for the
// answer to QUIT is cut short after half a second, so a send ends at most about a
// second after the server took (or refused) the message, or at the timeout. A send
// dropped before its end stops within a second. At exit the threads still running
// are stopped and given 1.5 seconds, never more.
//
// Every connection is upgraded with STARTTLS before anything else is said
// (CURLUSESSL_ALL): a server that offers no STARTTLS is an error, never a
// plain-text send. Certificates are verified against the system's authorities,
// or against `caFile` for a private mail server. The account's password comes
// from the settings and is never written to the log.
//
// The message is built here (MailMessage::Compose): CRLF line endings, UTF-8
// subject as encoded words, quoted-printable body. Addresses and the subject
// with a CR, an LF or another control character are refused before anything
// is sent, so a typed text cannot add headers or recipients.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/object/task.h"

namespace zs {

class Settings;

// One mail account: where to send and as whom.
struct MailServer {
    std::string host;  // empty: not set up
    int port = 587;
    std::string user;      // empty: no AUTH
    std::string password;  // secret: never logged
    std::string caFile;    // empty: the system's certificate authorities
    double connectTimeoutSeconds = 20;
    double timeoutSeconds = 60;  // the whole exchange

    bool Configured() const { return !host.empty(); }
    // Reads `<prefix>Host`, `<prefix>Port`, `<prefix>User`, `<prefix>Password`,
    // `<prefix>CaFile` and "mailTimeout" from the settings.
    static MailServer FromSettings(const Settings& settings, std::string_view prefix);
};

struct MailMessage {
    std::string from;  // the sender's address (envelope and From header)
    std::string to;    // the one recipient
    std::string subject;
    std::string body;  // plain text, UTF-8; "\n" or "\r\n" between lines

    // Empty when the message can be sent; otherwise why not (no text from the
    // message itself is repeated, so the reason is safe to log).
    std::string Problem() const;
    // The whole message as it goes after DATA: headers, a blank line and the
    // quoted-printable body, every line ended by CRLF. `date` and `messageId`
    // are the header values (Compose fills them when empty).
    std::string Compose(std::string date = {}, std::string messageId = {}) const;
};

// A plausible mailbox: printable ASCII, no blanks, quotes or brackets, one "@"
// with text on both sides and a dot-free-start domain; at most 254 characters.
bool IsValidMailAddress(std::string_view address);
// `text` as a Subject value: itself when plain printable ASCII that fits one
// line, else RFC 2047 encoded words ("=?UTF-8?B?...?=") folded with CRLF + blank.
std::string EncodeSubject(std::string_view text);
// `text` in quoted-printable (RFC 2045): lines at most 76 characters, CRLF hard
// breaks for "\n" and "\r\n"; a leading "." and a leading "From " are encoded too.
std::string QuotedPrintable(std::string_view text);

struct MailJob;

class MailSend {
  public:
    ~MailSend();
    MailSend(const MailSend&) = delete;
    MailSend& operator=(const MailSend&) = delete;

    bool IsDone() const;
    bool Ok() const;
    // Why the send failed: curl's message or the refusal; never holds the password.
    // Empty until IsDone().
    const std::string& Error() const;
    // An awaiter for tasks: resumes once the send has finished.
    Wait::Until Done() const;

  private:
    friend class Mail;
    MailSend() = default;

    std::shared_ptr<MailJob> job_;  // shared with the send's thread; none when refused
    std::string error_;             // why it was refused before it started
};

using MailSendPtr = std::shared_ptr<MailSend>;

class Mail {
  public:
    // Starts sending `message` through `server`. A message with a Problem(), or a
    // server that is not set up, gives a send that has already failed.
    static MailSendPtr Send(const MailServer& server, const MailMessage& message);
    // Waits up to `ms` for a send in flight to end (headless loops, tests).
    static void WaitForActivity(int ms);
    static size_t InFlight();
};

}  // namespace zs
