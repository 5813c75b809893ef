/*
 * Asks Facebook's debug_token endpoint about a user's access token and turns the reply into a
 * verdict. check runs from the cheapest test to the last: settings and token size, the fetch, the
 * shape of the reply, then validity, app, type, expiry and user. The first failure ends it with a
 * refusal, and the user id is filled in only after every test has passed.
 */
#include "server/facebook_token_check.h"

#include <curl/curl.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace zestory::server {
namespace {

using nlohmann::json;

// One query value, percent-encoded by libcurl.
std::string escaped(const std::string& value) {
    // curl_easy_escape returns null on failure, which becomes an empty value here; its buffer must
    // be released with curl_free.
    char* e = curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

}  // namespace

FacebookTokenCheck::FacebookTokenCheck(const SignInSettings& settings, const Clock& clock,
                                       Fetcher fetch)
    : settings_(settings), clock_(clock), fetch_(std::move(fetch)) {
    if (!fetch_) {
        FetchLimits limits;
        limits.timeout_ms = settings_.fetch_timeout_ms;
        limits.max_body_bytes = 64 * 1024;
        limits.allow_loopback_http = settings_.allow_loopback_http;
        // The limits are captured by copy, because the local variable is gone by the time the
        // fetcher runs.
        fetch_ = [limits](const std::string& url) { return fetch_from_provider(url, limits); };
    }
}

FacebookTokenVerdict FacebookTokenCheck::check(const std::string& access_token) const {
    FacebookTokenVerdict v;
    auto refuse = [&](std::string why) {
        v.refusal = std::move(why);
        return v;
    };
    // This must come before the app comparison below: with an empty configured id, a reply without
    // app_id would compare equal.
    if (settings_.facebook_app_id.empty()) return refuse("this server takes no Facebook sign-in");
    if (access_token.empty() || access_token.size() > kMaxTokenBytes) {
        return refuse("invalid Facebook token");
    }
    std::string base = settings_.facebook_graph_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Escaping keeps a "&" inside the token from adding parameters of its own to the query.
    std::string url =
        base + "/debug_token?input_token=" + escaped(access_token) +
        "&access_token=" + escaped(settings_.facebook_app_id + "|" + settings_.facebook_app_secret);
    FetchResult r = fetch_(url);
    // Status 400 is taken as an answer about the token; other failures mean only that no answer
    // was obtained.
    if (!r.ok()) {
        // The reason, never the address: it holds the secret.
        return refuse(r.status == 400
                          ? "the Facebook token is not valid"
                          : "the Facebook token could not be checked (" + r.error + ")");
    }
    // With exceptions off, malformed JSON gives a discarded value, which fails the is_object test.
    json doc = json::parse(r.body, nullptr, false);
    if (!doc.is_object() || !doc.contains("data") || !doc["data"].is_object()) {
        return refuse("the Facebook token could not be checked (an unreadable reply)");
    }
    const json& d = doc["data"];
    // Ids may arrive as strings or unsigned numbers, so 123 and "123" read the same; a missing
    // field or another type reads as empty.
    auto text = [&](const char* k) {
        auto it = d.find(k);
        if (it == d.end()) return std::string();
        if (it->is_string()) return it->get<std::string>();
        if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
        return std::string();
    };
    auto valid = d.find("is_valid");
    if (valid == d.end() || !valid->is_boolean() || !valid->get<bool>()) {
        return refuse("the Facebook token is not valid");
    }
    if (text("app_id") != settings_.facebook_app_id) {
        return refuse("the Facebook token is another app's");
    }
    std::string type = text("type");
    // A reply without a type is let through; only a type other than USER is refused.
    if (!type.empty() && type != "USER") return refuse("the Facebook token is not a user's");
    std::int64_t expires = 0;
    if (auto e = d.find("expires_at"); e != d.end() && e->is_number_integer()) {
        expires = e->get<std::int64_t>();
    }
    // 0 stands for no expiry, and is also what a missing or non-integer field leaves. A token
    // expiring exactly now is already refused.
    if (expires != 0 && expires <= clock_.now()) return refuse("the Facebook token has expired");
    std::string user = text("user_id");
    if (user.empty()) return refuse("the Facebook token names no user");
    v.user_id = std::move(user);
    v.expires_at = expires;
    return v;
}

}  // namespace zestory::server
