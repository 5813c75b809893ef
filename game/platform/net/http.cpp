#include "platform/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "platform/net/curl_multi.h"
#include "platform/object/world.h"
#include "platform/storage/settings.h"

namespace zs {
namespace {

// The requests alive (started on the shared multi handle, finished or not).
std::unordered_set<HttpRequest*>& Live() {
    static std::unordered_set<HttpRequest*> live;
    return live;
}

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

// ------------------------------------------------------------------ options

HttpOptions HttpOptions::FromSettings() {
    HttpOptions o;
    const Settings& s = Settings::Global();
    o.connectTimeoutSeconds = s.GetNumber("httpConnectTimeout", o.connectTimeoutSeconds);
    o.timeoutSeconds = s.GetNumber("httpTimeout", o.timeoutSeconds);
    o.caFile = s.GetString("httpCaFile");
    int64_t maxBody = s.GetInt("httpMaxBody", int64_t(o.maxBodyBytes));
    if (maxBody > 0) o.maxBodyBytes = size_t(maxBody);
    return o;
}

HttpOptions HttpOptions::ForTexture() {
    HttpOptions o = FromSettings();
    int64_t cap = Settings::Global().GetInt("httpMaxTexture", int64_t(8) << 20);
    o.maxBodyBytes = cap > 0 ? size_t(cap) : size_t(8) << 20;
    o.followRedirects = true;
    return o;
}

// ------------------------------------------------------------------ request

HttpRequest::~HttpRequest() {
    if (world_ && poller_) world_->RemovePoller(poller_);
    if (easy_) {
        CurlMulti::Remove(easy_);
        Live().erase(this);
        curl_easy_cleanup(easy_);
    }
    if (headerList_) curl_slist_free_all(static_cast<curl_slist*>(headerList_));
}

std::string HttpRequest::Header(std::string_view name) const {
    std::string value;
    for (const auto& [k, v] : headers_)
        if (IEquals(k, name)) value = v;
    return value;
}

bool HttpRequest::HasHeader(std::string_view name) const {
    return std::any_of(headers_.begin(), headers_.end(),
                       [&](const auto& h) { return IEquals(h.first, name); });
}

Wait::Until HttpRequest::Done() const {
    return Wait::Until{[this] { return done_; }};
}

size_t HttpRequest::OnBody(char* data, size_t size, size_t n, void* self) {
    auto* r = static_cast<HttpRequest*>(self);
    size_t bytes = size * n;
    if (r->body_.size() + bytes > r->maxBody_) {
        r->tooLarge_ = true;
        return 0;  // aborts the transfer
    }
    r->body_.append(data, bytes);
    return bytes;
}

size_t HttpRequest::OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* r = static_cast<HttpRequest*>(self);
    size_t bytes = size * n;
    std::string_view line(data, bytes);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (after a redirect or an interim 100): keep only the last.
        r->statusLine_ = std::string(Trim(line));
        r->headers_.clear();
        return bytes;
    }
    if (!r->keepHeaders_) return bytes;
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && r->headers_.size() < 200)
        r->headers_.emplace_back(std::string(Trim(line.substr(0, colon))),
                                 std::string(Trim(line.substr(colon + 1))));
    return bytes;
}

void HttpRequest::Finish(int code, const char* curlError) {
    done_ = true;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
    if (tooLarge_) {
        error_ = "response larger than " + std::to_string(maxBody_) + " bytes";
    } else if (code != CURLE_OK) {
        error_ = curlError && *curlError ? curlError : curl_easy_strerror(CURLcode(code));
    } else if (anyStatusBelow400_ ? status_ >= 400 : status_ != 200) {
        error_ = statusLine_.empty() ? "HTTP/1.1 " + std::to_string(status_) : statusLine_;
    }
    // A failed request has no reply to read; a refusal's own text (a status of 400 or
    // more that came whole) is kept apart for the callers that read it.
    if (!error_.empty()) {
        if (code == CURLE_OK && !tooLarge_ && status_ >= 400) refusalBody_ = std::move(body_);
        body_.clear();
    }
    if (world_ && poller_) {
        world_->RemovePoller(poller_);
        poller_ = 0;
    }
}

// --------------------------------------------------------------------- Http

HttpRequestPtr Http::Start(const std::string& url, const std::string* postBody,
                           const HttpOptions& o) {
    std::shared_ptr<HttpRequest> r(new HttpRequest());
    r->url_ = url;
    r->maxBody_ = o.maxBodyBytes;
    r->keepHeaders_ = o.keepHeaders;
    r->anyStatusBelow400_ = o.anyStatusBelow400;
    CURL* e = curl_easy_init();
    r->easy_ = e;
    if (!e) {
        r->done_ = true;
        r->error_ = "could not create an HTTP request";
        return r;
    }
    curl_easy_setopt(e, CURLOPT_URL, r->url_.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->curlError_);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(o.connectTimeoutSeconds * 1000));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(o.timeoutSeconds * 1000));
    // Names are resolved on libcurl's resolver thread; a request that times out or is
    // dropped before the answer leaves that thread behind instead of waiting for it
    // (which would hold the frame for as long as the name takes).
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    if (!o.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, o.caFile.c_str());  // copied
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpRequest::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpRequest::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r.get());
    if (o.followRedirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }
    if (postBody) {
        // Without this curl asks larger bodies to wait for "100 Continue", which a
        // server need not send: the post would stall for a second.
        curl_slist* list = curl_slist_append(nullptr, "Expect:");
        r->headerList_ = list;
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
        r->postBody_ = *postBody;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r->postBody_.c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->postBody_.size()));
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    // Every request in flight has a poller of its own (so none is left behind when a
    // world goes); one advance per frame serves them all.
    HttpRequest* raw = r.get();
    if (!CurlMulti::Add(e, [raw](int code) { raw->Finish(code, raw->curlError_); })) {
        r->done_ = true;
        r->error_ = "could not start an HTTP request";
        return r;
    }
    Live().insert(raw);
    if (World* w = World::Current()) {
        r->world_ = w;
        r->poller_ = CurlMulti::AddPoller(*w);
    }
    return r;
}

HttpRequestPtr Http::PostForm(const std::string& url, std::string body) {
    return PostForm(url, std::move(body), HttpOptions::FromSettings());
}

HttpRequestPtr Http::PostForm(const std::string& url, std::string body,
                              const HttpOptions& options) {
    return Start(url, &body, options);
}

HttpRequestPtr Http::Get(const std::string& url) {
    HttpOptions o = HttpOptions::FromSettings();
    o.keepHeaders = true;
    o.anyStatusBelow400 = true;  // a page's headers are read from whatever it answers
    return Get(url, o);
}

HttpRequestPtr Http::Get(const std::string& url, const HttpOptions& options) {
    return Start(url, nullptr, options);
}

HttpRequestPtr Http::GetTexture(const std::string& url) {
    return Start(url, nullptr, HttpOptions::ForTexture());
}

void Http::Poll() {
    CurlMulti::Poll();
}

void Http::WaitForActivity(int ms) {
    if (InFlight() == 0) return;
    CurlMulti::WaitForActivity(ms);
}

size_t Http::InFlight() {
    size_t n = 0;
    for (auto* r : Live())
        if (!r->IsDone()) ++n;
    return n;
}

}  // namespace zs
