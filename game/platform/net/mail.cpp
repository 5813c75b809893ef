#include "platform/net/mail.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/storage/settings.h"

namespace zs {
namespace {

bool HasControl(std::string_view s) {
    for (unsigned char c : s)
        if (c < 32 || c == 127) return true;
    return false;
}

// Host names go into the URL: letters, digits, dots and hyphens only.
bool IsPlainHost(std::string_view host) {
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
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

std::string NewMessageId(std::string_view from) {
    std::random_device rd;
    std::string id;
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
    m.timeoutSeconds = s.GetNumber("mailTimeout", m.timeoutSeconds);
    return m;
}

// ------------------------------------------------------------------- message

bool IsValidMailAddress(std::string_view a) {
    if (a.size() < 3 || a.size() > 254) return false;
    size_t at = a.find('@');
    if (at == std::string_view::npos || at == 0 || at > 64 || a.find('@', at + 1) != a.npos)
        return false;
    for (unsigned char c : a) {
        if (c <= 32 || c >= 127) return false;
        if (std::strchr("<>()[]\\,;:\"", c)) return false;
    }
    std::string_view domain = a.substr(at + 1);
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' || domain.front() == '-' ||
        domain.find("..") != domain.npos)
        return false;
    return true;
}

std::string EncodeSubject(std::string_view text) {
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
//
// Each send runs on a thread of its own with an easy handle and a multi handle of
// its own: libcurl's SMTP waits, blocking, for the answer to the message's final "."
// and, when a connection closes, for the answer to QUIT. None of that may happen on
// the frame thread, which only reads `finished`. The connection is opened for the
// one message and closed after it (never kept for a later send: a server closes an
// idle connection, and a connection found closed fails its next message).

struct MailJob {
    // Set before the thread starts, read only by it.
    std::string url, from, payload, user, password, caFile;
    curl_slist* recipients = nullptr;
    long connectTimeoutMs = 0, timeoutMs = 0;
    // The worker's.
    size_t sent = 0;
    bool quitSent = false;
    std::chrono::steady_clock::time_point quitAt;
    char curlError[CURL_ERROR_SIZE] = {};
    // Shared: `error` is written before `finished` is set and never after.
    std::string error;
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};

    ~MailJob() {
        if (recipients) curl_slist_free_all(recipients);
    }
};

namespace {

// The worker threads alive. Never destroyed: a thread still closing when the process
// ends may touch it until its last moment.
struct Workers {
    std::mutex m;
    std::condition_variable changed;
    std::unordered_set<MailJob*> running;
    uint64_t finishedCount = 0;
    // Every worker's thread until it is joined, and the ids of those that have ended
    // their send. A worker is joined, not left detached, so that its end (its thread's
    // own clean-up in the TLS library included) comes before whatever follows: the next
    // send, or the libraries' clean-up at exit.
    std::vector<std::thread> threads;
    std::vector<std::thread::id> ended;
};

Workers& TheWorkers() {
    static Workers* w = new Workers();
    return *w;
}

// Joins the workers whose sends have ended (each is past its last use of the lock, so
// the join waits only for its thread to finish exiting).
void JoinEndedWorkers() {
    Workers& w = TheWorkers();
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(w.m);
        for (auto it = w.threads.begin(); it != w.threads.end();) {
            auto id = std::find(w.ended.begin(), w.ended.end(), it->get_id());
            if (id == w.ended.end()) {
                ++it;
                continue;
            }
            w.ended.erase(id);
            ended.push_back(std::move(*it));
            it = w.threads.erase(it);
        }
    }
    for (std::thread& t : ended) t.join();
}

// At exit the threads still running are asked to stop and given a moment to close
// their connections; none outlives the libraries' own clean-up by more than that.
// Made after libcurl's global set-up, so that it runs before libcurl's and the TLS
// library's clean-up at exit.
struct ExitGuard {
    static constexpr auto kGrace = std::chrono::milliseconds(1500);
    ExitGuard() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~ExitGuard() {
        Workers& w = TheWorkers();
        {
            std::unique_lock<std::mutex> lock(w.m);
            for (MailJob* job : w.running) job->cancelled = true;
            w.changed.wait_for(lock, kGrace, [&] { return w.running.empty(); });
        }
        JoinEndedWorkers();
        // One still inside libcurl past the grace is left behind (the process ends anyway).
        std::lock_guard<std::mutex> lock(w.m);
        for (std::thread& t : w.threads) t.detach();
        w.threads.clear();
    }
};

void EnsureExitGuard() {
    static ExitGuard guard;
}

size_t OnRead(char* buffer, size_t size, size_t n, void* self) {
    auto* job = static_cast<MailJob*>(self);
    size_t room = size * n;
    size_t take = std::min(room, job->payload.size() - job->sent);
    std::memcpy(buffer, job->payload.data() + job->sent, take);
    job->sent += take;
    return take;
}

// Notes when QUIT goes out (the commands are looked at, never kept or logged).
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto* job = static_cast<MailJob*>(self);
    if (type == CURLINFO_HEADER_OUT && !job->quitSent && size >= 4 &&
        std::memcmp(data, "QUIT", 4) == 0) {
        job->quitSent = true;
        job->quitAt = std::chrono::steady_clock::now();
    }
    return 0;
}

// Called at least once a second, also inside libcurl's blocking waits for an answer:
// stops a send that was cancelled, and stops waiting for the answer to QUIT after a
// short grace (the message's outcome is known by then; a server that never answers
// QUIT holds nothing).
int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* job = static_cast<MailJob*>(self);
    if (job->cancelled) return 1;
    if (job->quitSent &&
        std::chrono::steady_clock::now() - job->quitAt > std::chrono::milliseconds(500))
        return 1;
    return 0;
}

void RunJob(std::shared_ptr<MailJob> job) {
    CURLcode result = CURLE_FAILED_INIT;
    CURL* e = curl_easy_init();
    CURLM* multi = e ? curl_multi_init() : nullptr;
    if (e && multi) {
        curl_easy_setopt(e, CURLOPT_URL, job->url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job->curlError);
        // STARTTLS or nothing, with the peer's certificate and name checked.
        curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!job->caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, job->caFile.c_str());
        if (!job->user.empty()) {
            curl_easy_setopt(e, CURLOPT_USERNAME, job->user.c_str());
            curl_easy_setopt(e, CURLOPT_PASSWORD, job->password.c_str());
        }
        curl_easy_setopt(e, CURLOPT_MAIL_FROM, job->from.c_str());
        curl_easy_setopt(e, CURLOPT_MAIL_RCPT, job->recipients);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, job.get());
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(job->payload.size()));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, job->connectTimeoutMs);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, job->timeoutMs);
        // One connection per message, closed when it is done.
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        // A name still being resolved when the send stops is left to its resolver
        // thread instead of being waited for.
        curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, job.get());
        // The debug function sees the commands (to notice QUIT); nothing is printed.
        curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &OnDebug);
        curl_easy_setopt(e, CURLOPT_DEBUGDATA, job.get());
        curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
        if (curl_multi_add_handle(multi, e) == CURLM_OK) {
            for (;;) {
                int running = 0, left = 0;
                curl_multi_perform(multi, &running);
                bool over = false;
                while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
                        result = msg->data.result;
                        over = true;
                    }
                if (over) break;
                if (job->cancelled) {
                    result = CURLE_ABORTED_BY_CALLBACK;
                    break;
                }
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
            }
            curl_multi_remove_handle(multi, e);
        }
    }
    if (multi) curl_multi_cleanup(multi);
    if (e) curl_easy_cleanup(e);
    if (result != CURLE_OK) {
        if (job->cancelled)
            job->error = "the send was stopped";
        else
            job->error = *job->curlError ? std::string(job->curlError) : curl_easy_strerror(result);
    }
    // The password leaves memory with the job; nothing of it was logged.
    Workers& w = TheWorkers();
    {
        std::lock_guard<std::mutex> lock(w.m);
        job->finished.store(true, std::memory_order_release);
        w.running.erase(job.get());
        w.ended.push_back(std::this_thread::get_id());
        ++w.finishedCount;
    }
    w.changed.notify_all();
}

// The sends alive (made on the frame thread, finished or not).
std::unordered_set<MailSend*>& Live() {
    static std::unordered_set<MailSend*> live;
    return live;
}

const std::string kNoError;

}  // namespace

MailSend::~MailSend() {
    Live().erase(this);
    // A send dropped before its end stops at the next chance (within a second); its
    // thread owns what it still needs.
    if (job_) job_->cancelled = true;
}

bool MailSend::IsDone() const {
    return !job_ || job_->finished.load(std::memory_order_acquire);
}

bool MailSend::Ok() const {
    return IsDone() && Error().empty();
}

const std::string& MailSend::Error() const {
    if (!job_) return error_;
    return IsDone() ? job_->error : kNoError;
}

Wait::Until MailSend::Done() const {
    return Wait::Until{[this] { return IsDone(); }};
}

MailSendPtr Mail::Send(const MailServer& server, const MailMessage& message) {
    std::shared_ptr<MailSend> s(new MailSend());
    auto fail = [&](std::string why) {
        s->error_ = std::move(why);
        return s;
    };
    if (!server.Configured()) return fail("no mail server is set up");
    if (!IsPlainHost(server.host)) return fail("the mail server's host name is not valid");
    if (server.port <= 0 || server.port > 65535) return fail("the mail server's port is not valid");
    if (std::string why = message.Problem(); !why.empty()) return fail(why);

    EnsureExitGuard();
    auto job = std::make_shared<MailJob>();
    job->url = "smtp://" + server.host + ":" + std::to_string(server.port);
    job->from = "<" + message.from + ">";
    job->payload = message.Compose();
    job->user = server.user;
    job->password = server.password;
    job->caFile = server.caFile;
    job->recipients = curl_slist_append(nullptr, ("<" + message.to + ">").c_str());
    if (!job->recipients) return fail("could not create a mail request");
    job->connectTimeoutMs = long(server.connectTimeoutSeconds * 1000);
    job->timeoutMs = long(server.timeoutSeconds * 1000);

    JoinEndedWorkers();
    Workers& w = TheWorkers();
    {
        // Started under the lock, so that the worker is among the threads before it can
        // say it has ended.
        std::lock_guard<std::mutex> lock(w.m);
        w.running.insert(job.get());
        try {
            w.threads.emplace_back(RunJob, job);
        } catch (const std::system_error&) {
            w.running.erase(job.get());
            return fail("could not start a mail request");
        }
    }
    s->job_ = std::move(job);
    Live().insert(s.get());
    return s;
}

void Mail::WaitForActivity(int ms) {
    if (InFlight() == 0) return;
    Workers& w = TheWorkers();
    std::unique_lock<std::mutex> lock(w.m);
    uint64_t seen = w.finishedCount;
    w.changed.wait_for(lock, std::chrono::milliseconds(ms),
                       [&] { return w.finishedCount != seen; });
}

size_t Mail::InFlight() {
    size_t n = 0;
    for (auto* s : Live())
        if (!s->IsDone()) ++n;
    return n;
}

}  // namespace zs
