/*
 * Performs one blocking GET per call with a libcurl handle of its own, so concurrent calls share
 * nothing but the one-time global set-up. The address is judged first by fetchable_url, and a
 * refused one never reaches libcurl's transfer code. The reply flows through on_body into a Body
 * on the caller's stack, then moves into the FetchResult. Failures come back as text in `error`,
 * never as a libcurl code.
 */
#include "server/provider_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace zestory::server {
namespace {

// Shared by the transfer and its caller. `too_large` is needed because libcurl reports a callback
// that stopped the transfer only as a general write error.
struct Body {
    std::string text;
    std::size_t max = 0;
    bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* body = static_cast<Body*>(user);
    std::size_t bytes = size * n;
    // Checked before appending, so the text never passes `max`: with max 10 and 8 bytes held, a
    // chunk of 3 is dropped whole, while one of 2 still fits.
    if (body->text.size() + bytes > body->max) {
        body->too_large = true;
        return 0;  // stops the transfer
    }
    body->text.append(data, bytes);
    return bytes;
}

// Handles can be made on several threads at once, so the global set-up must run exactly once and
// finish before the first curl_easy_init.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool fetchable_url(const std::string& url, bool allow_loopback_http) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    bool ok = false;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string s(scheme), h(host);
        bool loopback = h == "127.0.0.1" || h == "[::1]" || h == "localhost";
        ok = s == "https" || (s == "http" && allow_loopback_http && loopback);
    }
    // Both pointers stay null when parsing stops early, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    return ok;
}

FetchResult fetch_from_provider(const std::string& url, const FetchLimits& limits) {
    FetchResult r;
    if (!fetchable_url(url, limits.allow_loopback_http)) {
        r.error = "not an address the server fetches from (https only)";
        return r;
    }
    init_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        r.error = "cannot start a fetch";
        return r;
    }
    Body body;
    body.max = limits.max_body_bytes;
    char curl_error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, limits.allow_loopback_http ? "http,https" : "https");
    // A redirect could lead to an address fetchable_url has not judged, so a 302 simply ends as an
    // error with its status.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout_ms));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.timeout_ms));
    // Refuses a reply whose announced length is over the bound; on_body catches one that announces
    // none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curl_error);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "zestory-server");
    CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    // Tested before `code`, since a transfer stopped by on_body also ends with a libcurl error,
    // whose text would hide the real reason.
    if (body.too_large) {
        r.error = "the reply is larger than " + std::to_string(limits.max_body_bytes) + " bytes";
    } else if (code != CURLE_OK) {
        r.error = curl_error[0] ? curl_error : curl_easy_strerror(code);
    } else if (r.status != 200) {
        r.error = "status " + std::to_string(r.status);
    }
    // Moved out on failure too, so the body may be partial or an error page: check ok() before
    // using it.
    r.body = std::move(body.text);
    return r;
}

}  // namespace zestory::server
