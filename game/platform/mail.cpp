/*
 * Builds a plain-text message and sends it over SMTP through libcurl without blocking. Mail::Send
 * checks the server and the message, composes the payload once, sets up an easy handle and adds it
 * to the shared multi handle; OnRead then feeds the payload to curl in pieces, and Finish records
 * the outcome. The MailSend owns the handle, the recipient list and the payload, and its
 * destructor takes the transfer off the multi handle, so dropping the last pointer abandons an
 * unfinished send.
 */
#include "platform/mail.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <random>
#include <unordered_set>

#include "platform/curl_multi.h"
#include "platform/settings.h"
#include "platform/world.h"

namespace zs {
namespace {

// The sends alive (started on the shared multi handle, finished or not).
std::unordered_set<MailSend*>& Live() {
    static std::unordered_set<MailSend*> live;
    return live;
}

bool HasControl(std::string_view s) {
    // Bytes are taken as unsigned, so UTF-8 bytes from 128 up pass instead of turning negative and
    // counting as below 32. A tab is refused like the rest.
    for (unsigned char c : s)
        if (c < 32 || c == 127) return true;
    return false;
}

// Host names go into the URL: letters, digits, dots and hyphens only.
bool IsPlainHost(std::string_view host) {
    // Without ':', '/' or '@' a host setting cannot bring a port, path or login of its own into
    // the URL. 253 is the longest DNS name.
    if (host.empty() || host.size() > 253) return false;
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-') return false;
    return true;
}

const char kHex[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned char c) {
    out.push_back('=');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

// Three bytes become four characters, and a tail of one or two bytes is padded with '='. "Hi"
// gives v = 0x486900, whose 6-bit groups 18, 6 and 36 make "SGk", then one '='.
std::string Base64(std::string_view bytes) {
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

std::string NowRfc5322() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // Broken down in UTC, which is what makes the fixed +0000 below true.
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

std::string NewMessageId(std::string_view from) {
    std::random_device rd;
    std::string id;
    // Four 32-bit values give 32 hex digits. Each is written lowest digit first, which does not
    // matter because the id only has to be unique.
    for (int i = 0; i < 4; ++i) {
        uint32_t v = rd();
        for (int k = 0; k < 8; ++k) id += kHex[(v >> (k * 4)) & 15];
    }
    size_t at = from.find('@');
    std::string domain =
        at == std::string_view::npos ? "localhost" : std::string(from.substr(at + 1));
    return "<" + id + "@" + domain + ">";
}

}  // namespace

// ------------------------------------------------------------------ settings

MailServer MailServer::FromSettings(const Settings& s, std::string_view prefix) {
    std::string p(prefix);
    MailServer m;
    m.host = s.GetString(p + "Host");
    m.port = int(s.GetInt(p + "Port", m.port));
    m.user = s.GetString(p + "User");
    m.password = s.GetString(p + "Password");
    m.caFile = s.GetString(p + "CaFile");
    // This key takes no prefix, so accounts read from the same settings share one timeout.
    m.timeoutSeconds = s.GetNumber("mailTimeout", m.timeoutSeconds);
    return m;
}

// ------------------------------------------------------------------- message

bool IsValidMailAddress(std::string_view a) {
    if (a.size() < 3 || a.size() > 254) return false;
    size_t at = a.find('@');
    // `at` is also the length of the part before the "@", which may be 1 to 64 characters.
    if (at == std::string_view::npos || at == 0 || at > 64 || a.find('@', at + 1) != a.npos)
        return false;
    for (unsigned char c : a) {
        if (c <= 32 || c >= 127) return false;
        // Angle brackets must stay out because the address is placed between "<" and ">" in the
        // headers and the envelope.
        if (std::strchr("<>()[]\\,;:\"", c)) return false;
    }
    std::string_view domain = a.substr(at + 1);
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' || domain.front() == '-' ||
        domain.find("..") != domain.npos)
        return false;
    return true;
}

std::string EncodeSubject(std::string_view text) {
    // Text that already holds "=?" is encoded even when it is ASCII, or a mail reader could decode
    // it as an encoded word.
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
        // A cut that would land on a UTF-8 continuation byte moves back to the start of that
        // character. Twenty two-byte characters are 40 bytes: byte 39 is a continuation, so the
        // first word takes 38 bytes and the second 2. Stopping at n = 1 keeps the loop advancing
        // on malformed text.
        size_t n = std::min<size_t>(39, text.size() - i);
        while (n > 1 && i + n < text.size() && (uint8_t(text[i + n]) & 0xC0) == 0x80) --n;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + Base64(text.substr(i, n)) + "?=";
        i += n;
    }
    return out;
}

std::string QuotedPrintable(std::string_view text) {
    std::string out;
    size_t lineStart = 0;
    // `<=` lets empty text, or text ending in a newline, make one last pass over an empty line,
    // which leaves through the break.
    while (lineStart <= text.size()) {
        size_t nl = text.find('\n', lineStart);
        size_t end = nl == text.npos ? text.size() : nl;
        std::string_view line = text.substr(lineStart, end - lineStart);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string encoded;
        size_t column = 0;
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
            // A line holding just "." ends the data in SMTP, some mail stores take "From " at a
            // line start for a new message, and blanks at a line end can be lost on the way.
            bool lineHead = i == 0 && (c == '.' || line.substr(0, 5) == "From ");
            std::string piece;
            if (lineHead || c == '=' || c > 126 || (c < 32 && c != '\t') ||
                ((c == ' ' || c == '\t') && last))
                AppendHexByte(piece, c);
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

std::string MailMessage::Problem() const {
    if (!IsValidMailAddress(from)) return "the sender address is not a valid mailbox";
    if (!IsValidMailAddress(to)) return "the recipient address is not a valid mailbox";
    if (HasControl(subject)) return "the subject holds a line break or control character";
    return {};
}

std::string MailMessage::Compose(std::string date, std::string messageId) const {
    // With both arguments given, the result depends on the message alone. The fields are joined in
    // unchecked, so Problem() has to be empty first, as Mail::Send ensures.
    if (date.empty()) date = NowRfc5322();
    if (messageId.empty()) messageId = NewMessageId(from);
    std::string m;
    m += "Date: " + date + "\r\n";
    m += "From: <" + from + ">\r\n";
    m += "To: <" + to + ">\r\n";
    m += "Subject: " + EncodeSubject(subject) + "\r\n";
    m += "Message-ID: " + messageId + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n";
    m += "\r\n";
    m += QuotedPrintable(body);
    m += "\r\n";
    return m;
}

// ---------------------------------------------------------------------- send

MailSend::~MailSend() {
    // Finish sets poller_ to 0, so a completed send has no poller left to remove here.
    if (world_ && poller_) world_->RemovePoller(poller_);
    if (easy_) {
        // The handle leaves the multi handle before it is cleaned up, as libcurl requires, and the
        // recipient list is freed last because the handle points to it.
        CurlMulti::Remove(easy_);
        Live().erase(this);
        curl_easy_cleanup(easy_);
    }
    if (recipients_) curl_slist_free_all(static_cast<curl_slist*>(recipients_));
}

Wait::Until MailSend::Done() const {
    // The condition holds a bare `this`, so the waiting task must keep its MailSendPtr until the
    // wait is over.
    return Wait::Until{[this] { return done_; }};
}

size_t MailSend::OnRead(char* buffer, size_t size, size_t n, void* self) {
    auto* s = static_cast<MailSend*>(self);
    // sent_ marks how far curl has read. With room for 64 bytes, a payload of 100 goes out as 64,
    // then 36, then 0, which tells curl that the upload is complete.
    size_t room = size * n;
    size_t left = s->payload_.size() - s->sent_;
    size_t take = std::min(room, left);
    std::memcpy(buffer, s->payload_.data() + s->sent_, take);
    s->sent_ += take;
    return take;
}

void MailSend::Finish(int code) {
    done_ = true;
    // curl's own buffer usually says more than the generic text for the code, which serves when
    // the buffer is empty. Success leaves error_ empty, and ok() relies on that.
    if (code != CURLE_OK)
        error_ = *curlError_ ? std::string(curlError_) : curl_easy_strerror(CURLcode(code));
    if (world_ && poller_) {
        world_->RemovePoller(poller_);
        poller_ = 0;
    }
}

MailSendPtr Mail::Send(const MailServer& server, const MailMessage& message) {
    std::shared_ptr<MailSend> s(new MailSend());
    // A refusal is returned as a send that is already done, so the caller gets an object to wait
    // on and never a null pointer.
    auto fail = [&](std::string why) {
        s->done_ = true;
        s->error_ = std::move(why);
        return s;
    };
    if (!server.configured()) return fail("no mail server is set up");
    if (!IsPlainHost(server.host)) return fail("the mail server's host name is not valid");
    if (server.port <= 0 || server.port > 65535) return fail("the mail server's port is not valid");
    if (std::string why = message.Problem(); !why.empty()) return fail(why);

    CURL* e = curl_easy_init();
    if (!e) return fail("could not create a mail request");
    // Stored at once so that the destructor releases the handle on a later early return too.
    s->easy_ = e;
    s->url_ = "smtp://" + server.host + ":" + std::to_string(server.port);
    s->from_ = "<" + message.from + ">";
    // The payload must stay unchanged from here on: its size is announced to curl below and OnRead
    // copies straight from it.
    s->payload_ = message.Compose();
    s->user_ = server.user;
    s->password_ = server.password;
    s->caFile_ = server.caFile;
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + message.to + ">").c_str());
    // curl keeps the pointer to this list instead of copying it, so the list has to live as long
    // as the handle.
    s->recipients_ = rcpt;

    curl_easy_setopt(e, CURLOPT_URL, s->url_.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp");
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s->curlError_);
    // STARTTLS or nothing, with the peer's certificate and name checked.
    curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s->caFile_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, s->caFile_.c_str());
    if (!s->user_.empty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, s->user_.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, s->password_.c_str());
    }
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, s->from_.c_str());
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &MailSend::OnRead);
    curl_easy_setopt(e, CURLOPT_READDATA, s.get());
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(s->payload_.size()));
    // Seconds become whole milliseconds, 20 giving 20000. A value that truncates to 0 does not
    // mean at once: curl then uses its default connect timeout, and for the whole transfer no
    // limit.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(server.connectTimeoutSeconds * 1000));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(server.timeoutSeconds * 1000));

    // Each send has a poller of its own (so none is left behind when a world goes);
    // one advance per frame serves them all.
    MailSend* raw = s.get();
    // The callback holds a raw pointer so that it does not keep the send alive; the destructor
    // removes the handle before the object goes.
    if (!CurlMulti::Add(e, [raw](int code) { raw->Finish(code); }))
        return fail("could not start a mail request");
    Live().insert(raw);
    // Without a current world no poller is made, and the send advances only when something else
    // polls, such as a call to Mail::Poll.
    if (World* w = World::Current()) {
        s->world_ = w;
        s->poller_ = CurlMulti::AddPoller(*w);
    }
    return s;
}

void Mail::Poll() {
    CurlMulti::Poll();
}

void Mail::WaitForActivity(int ms) {
    // Returns at once when nothing is in flight, so an idle loop is not held up for `ms`.
    if (InFlight() == 0) return;
    CurlMulti::WaitForActivity(ms);
}

size_t Mail::InFlight() {
    size_t n = 0;
    // Finished sends stay in the set until they are destroyed, so its size alone would count too
    // many.
    for (auto* s : Live())
        if (!s->done()) ++n;
    return n;
}

}  // namespace zs
