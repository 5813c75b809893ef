// GETs from a sign-in provider (discovery documents, keys, token inspection) over libcurl:
// https only (plain http on a loopback address when allowed, for tests), no redirects, a time
// bound for the whole fetch and a size bound on the body.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zestory::server {

struct FetchResult {
    long status = 0;
    std::string body;
    std::string error;  // empty on a 200 reply within the bounds
    bool ok() const { return error.empty(); }
};

struct FetchLimits {
    int timeout_ms = 5000;
    std::size_t max_body_bytes = 256 * 1024;
    bool allow_loopback_http = false;
};

// Blocks the calling thread for at most limits.timeout_ms.
FetchResult fetch_from_provider(const std::string& url, const FetchLimits& limits);

// The fetch a checker uses: the real one by default, a stand-in in tests.
using Fetcher = std::function<FetchResult(const std::string& url)>;

// True when `url` is one a provider may be fetched from: https, or http on 127.0.0.1, [::1] or
// localhost when `allow_loopback_http`.
bool fetchable_url(const std::string& url, bool allow_loopback_http);

}  // namespace zestory::server
