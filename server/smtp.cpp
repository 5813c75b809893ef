/*
 * Builds a plain-text mail as one string of bytes and hands it to libcurl in a single blocking
 * call. send_mail checks the account and the message first, has compose write the headers and body
 * through encode_subject and quoted_printable, then runs the transfer. Three callbacks share a
 * Transfer on send_mail's stack: on_read feeds the payload, on_debug notes the moment QUIT goes
 * out, and on_progress uses that moment and the stop flag to decide whether to abort. The
 * transfer's result, the last answer code and the error text become the SmtpOutcome.
 */
#include "server/smtp.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "protocol/mailbox.h"

namespace zestory::server {
namespace {

// The unsigned loop variable matters: as a signed char, the bytes of UTF-8 text (128 and up) would
// be negative and count as below 32. A tab is refused as well.
bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if (c < 32 || c == 127) return true;
    return false;
}

// Host names go into the URL: letters, digits, dots and hyphens only.
bool is_plain_host(std::string_view host) {
    // 253 characters is the longest a DNS name can be in text form. Since ':', '/' and '@' are
    // refused below, the host cannot change the port, path or login part of the URL; an IPv6
    // literal is refused for the same reason.
    if (host.empty() || host.size() > 253) return false;
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-') return false;
    return true;
}

const char kHexDigits[] = "0123456789ABCDEF";

void append_hex_byte(std::string& out, unsigned char c) {
    out.push_back('=');
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 15]);
}

// Each 3 bytes become 4 characters of 6 bits. A tail of one or two bytes is padded with '=': "M"
// (0x4D) gives indexes 19 and 16, so "TQ==".
std::string base64(std::string_view bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                     uint8_t(bytes[i + 2]);
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += abc[v & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The "+0000" in the format is fixed text, so the time has to come from gmtime_r and not from
// local time.
std::string now_rfc5322() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

// Four 32-bit random values give 32 hex digits, which keeps ids apart without any shared counter.
// The part after '@' is the sender's domain, or "localhost" when the address has none.
std::string new_message_id(std::string_view from) {
    std::random_device rd;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        uint32_t v = rd();
        for (int k = 0; k < 8; ++k) id += kHexDigits[(v >> (k * 4)) & 15];
    }
    size_t at = from.find('@');
    std::string domain =
        at == std::string_view::npos ? "localhost" : std::string(from.substr(at + 1));
    return "<" + id + "@" + domain + ">";
}

}  // namespace

// ------------------------------------------------------------------- message

std::string encode_subject(std::string_view text) {
    // "Subject: " takes 9 columns, so 68 characters end at column 77. Text holding "=?" is encoded
    // even when it is plain ASCII, because a mail reader could take it for an encoded word.
    bool plain = text.size() <= 68 && text.find("=?") == text.npos;
    for (unsigned char c : text)
        if (c < 32 || c > 126) plain = false;
    if (plain) return std::string(text);
    // Encoded words of 64 characters at most (39 bytes of text each), so the
    // first fits beside "Subject: " in 78 columns; cut only
    // between UTF-8 characters.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // 39 bytes become 52 base64 characters, and the 12 around them make 64. If the byte after
        // the cut is a continuation byte (10xxxxxx), the cut moves back: a 3-byte character
        // starting at offset 38 gives n = 38 and goes whole into the next word. Stopping at n = 1
        // keeps the outer loop advancing even on malformed text.
        size_t n = std::min<size_t>(39, text.size() - i);
        while (n > 1 && i + n < text.size() && (uint8_t(text[i + n]) & 0xC0) == 0x80) --n;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64(text.substr(i, n)) + "?=";
        i += n;
    }
    return out;
}

std::string quoted_printable(std::string_view text) {
    std::string out;
    size_t lineStart = 0;
    // "<=" lets a text that ends in "\n" run once more with an empty last line; the loop then ends
    // at the break, as no further "\n" is found.
    while (lineStart <= text.size()) {
        size_t nl = text.find('\n', lineStart);
        size_t end = nl == text.npos ? text.size() : nl;
        std::string_view line = text.substr(lineStart, end - lineStart);
        // This comes before the loop below so that a blank before "\r\n" still counts as the last
        // character of its line and is encoded. A '\r' anywhere else becomes "=0D".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string encoded;
        size_t column = 0;
        // A piece is one character or a whole "=XX", so a soft break never splits an escape. The
        // limit is 75 because the '=' of the break needs the 76th column: at column 73 an "=3D"
        // would reach 76, so it moves to the next line.
        auto put = [&](std::string_view piece) {
            // A soft break keeps every line at 76 characters or fewer.
            if (column + piece.size() > 75) {
                encoded += "=\r\n";
                column = 0;
            }
            encoded += piece;
            column += piece.size();
        };
        for (size_t i = 0; i < line.size(); ++i) {
            unsigned char c = uint8_t(line[i]);
            bool last = i + 1 == line.size();
            // A lone "." ends the message in SMTP, and some mail stores take "From " at the start
            // of a line for a new message. Encoding the first character is enough: "From " becomes
            // "=46rom ".
            bool lineHead = i == 0 && (c == '.' || line.substr(0, 5) == "From ");
            std::string piece;
            if (lineHead || c == '=' || c > 126 || (c < 32 && c != '\t') ||
                ((c == ' ' || c == '\t') && last))
                append_hex_byte(piece, c);
            else
                piece.push_back(char(c));
            put(piece);
        }
        out += encoded;
        if (nl == text.npos) break;
        out += "\r\n";
        lineStart = nl + 1;
    }
    return out;
}

// The body is not checked here, since quoted_printable encodes its control characters. A tab
// passes through as itself unless it ends a line.
std::string MailMessage::problem() const {
    if (!protocol::is_mailbox(from)) return "the sender address is not a valid mailbox";
    if (!protocol::is_mailbox(to)) return "the recipient address is not a valid mailbox";
    if (has_control(subject)) return "the subject holds a line break or control character";
    return {};
}

// The addresses go into the headers exactly as they are, so problem() must have returned empty
// before this is called, as send_mail ensures. The CRLF after the body ends its last line even
// when the text has no final line break.
std::string MailMessage::compose(std::string date, std::string message_id) const {
    if (date.empty()) date = now_rfc5322();
    if (message_id.empty()) message_id = new_message_id(from);
    std::string m;
    m += "Date: " + date + "\r\n";
    m += "From: <" + from + ">\r\n";
    m += "To: <" + to + ">\r\n";
    m += "Subject: " + encode_subject(subject) + "\r\n";
    m += "Message-ID: " + message_id + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n";
    m += "\r\n";
    m += quoted_printable(body);
    m += "\r\n";
    return m;
}

// ---------------------------------------------------------------------- send

namespace {

// Lives on send_mail's stack and must outlast the curl handle, which holds pointers to it. The
// callbacks run on the thread inside curl_easy_perform, so only `stop`, which another thread may
// set, has to be atomic.
struct Transfer {
    const std::string* payload = nullptr;
    std::size_t sent = 0;
    bool quit_sent = false;
    std::chrono::steady_clock::time_point quit_at;
    const std::atomic<bool>* stop = nullptr;
};

// Copies as much as fits in libcurl's buffer. Once everything is sent, `take` is 0, which tells
// libcurl that the upload is complete.
std::size_t on_read(char* buffer, std::size_t size, std::size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::size_t take = std::min(size * n, t->payload->size() - t->sent);
    std::memcpy(buffer, t->payload->data() + t->sent, take);
    t->sent += take;
    return take;
}

// Notes when QUIT goes out (the commands are looked at, never kept or logged).
int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* self) {
    auto* t = static_cast<Transfer*>(self);
    // `data` is not null-terminated, hence the size test before memcmp. The type test leaves out
    // the message's own text, which libcurl reports as data and not as a header. Only the first
    // QUIT sets the time, so the grace period is not extended.
    if (type == CURLINFO_HEADER_OUT && !t->quit_sent && size >= 4 &&
        std::memcmp(data, "QUIT", 4) == 0) {
        t->quit_sent = true;
        t->quit_at = std::chrono::steady_clock::now();
    }
    return 0;
}

// Called at least once a second, also inside libcurl's blocking waits for an answer: stops a
// send when asked to, and stops waiting for the answer to QUIT after a short grace (the
// message's outcome is known by then; a server that never answers QUIT holds nothing).
int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(self);
    // Any non-zero return makes libcurl abort the transfer.
    if (t->stop->load()) return 1;
    if (t->quit_sent &&
        std::chrono::steady_clock::now() - t->quit_at > std::chrono::milliseconds(500))
        return 1;
    return 0;
}

// A function-local static is initialised once even when several threads arrive together; the
// others wait until it is done. It has to run before the first curl_easy_init.
void init_curl_once() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

}  // namespace

SmtpOutcome send_mail(const SmtpAccount& account, const MailMessage& message,
                      const std::string& message_id, const std::atomic<bool>& stop) {
    SmtpOutcome out;
    // Used for failures found before anything is sent; `code` stays 0, as no server has answered.
    auto refuse = [&](std::string why) {
        out.permanent = true;
        out.error = std::move(why);
        return out;
    };
    // Tested before the host name check, which would otherwise report an empty host as an invalid
    // name.
    if (!account.configured()) return refuse("no mail server is set up");
    if (!is_plain_host(account.host)) return refuse("the mail server's host name is not valid");
    if (account.port <= 0 || account.port > 65535)
        return refuse("the mail server's port is not valid");
    if (std::string why = message.problem(); !why.empty()) return refuse(why);

    init_curl_once();
    const std::string url = "smtp://" + account.host + ":" + std::to_string(account.port);
    const std::string from = "<" + message.from + ">";
    const std::string payload = message.compose({}, message_id);
    // libcurl copies the string options but not this list, so it may be freed only after the
    // transfer has ended.
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + message.to + ">").c_str());
    CURL* e = curl_easy_init();
    // Either allocation can fail alone, so each is released separately. `permanent` stays false: a
    // later attempt may succeed.
    if (!e || !recipients) {
        if (recipients) curl_slist_free_all(recipients);
        if (e) curl_easy_cleanup(e);
        out.error = "could not create a mail request";
        return out;
    }
    Transfer t{&payload, 0, false, {}, &stop};
    // Starts out empty so that the end of this function can tell whether libcurl wrote a message.
    // It must outlast the handle.
    char curl_error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp");
    // Keeps libcurl from using signals for its timeouts, which would not be sound in a program
    // with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, curl_error);
    // STARTTLS or nothing, with the peer's certificate and name checked.
    curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!account.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, account.ca_file.c_str());
    if (!account.user.empty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, account.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, account.password.c_str());
    }
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, recipients);
    // With the upload option set, libcurl sends a mail; without it, it would issue a different
    // SMTP command.
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(payload.size()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(account.connect_timeout_seconds * 1000));
    // Seconds become whole milliseconds, so 60 gives 60000 and 0.5 gives 500. A result of 0 would
    // mean no overall limit to libcurl.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(account.timeout_seconds * 1000));
    // One connection per message, closed when it is done.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    // Progress calls are off by default; without this line on_progress would never run, and
    // neither `stop` nor the QUIT grace would work.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    // The debug function sees the commands (to notice QUIT); nothing is printed.
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &on_debug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &t);
    // libcurl calls the debug function only in verbose mode.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    CURLcode result = curl_easy_perform(e);
    long code = 0;
    // Has to be read before the cleanup below destroys the handle.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(e);
    curl_slist_free_all(recipients);
    out.code = code;
    if (result == CURLE_OK) {
        out.sent = true;
        return out;
    }
    // Once QUIT has gone out the message's outcome is already settled, so a stop arriving that
    // late must not hide the real error.
    if (stop.load() && !t.quit_sent) {
        out.error = "the send was stopped";
        return out;
    }
    // libcurl's detailed text is preferred, with the general text for the result code as fallback.
    // A server's answer is appended, for example " (answer 550)"; a failed connection has code 0,
    // gets no suffix and is not permanent.
    out.error = *curl_error ? std::string(curl_error) : curl_easy_strerror(result);
    if (code > 0) out.error += " (answer " + std::to_string(code) + ")";
    // 5xx: refused for good (an unknown mailbox, a message refused, a login denied): the
    // operators see it and send it again once something changed.
    out.permanent = code >= 500 && code < 600;
    return out;
}

}  // namespace zestory::server
