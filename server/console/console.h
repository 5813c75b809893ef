// The operators' console: server-rendered pages on the admin listener, behind a sign-in with the
// operators' accounts (Argon2id hashes). Sessions live in this process (a restart signs everyone
// out) in cookies that are HttpOnly, Secure and SameSite=Strict; every form carries the session's
// own token; an account is locked for a while after failed sign-ins in a row; every action,
// refused sign-ins and forms too, is written to the audit table.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/clock.h"
#include "server/lottery.h"
#include "server/storage/storage.h"

namespace zestory::server::console {

// One request as the console needs it (the listener's views, alive until handle returns).
struct Request {
    std::string_view method;
    std::string_view path;   // up to "?", not decoded
    std::string_view query;  // after "?", not decoded
    std::string_view body;
    std::string_view content_type;
    std::string_view cookie;  // the Cookie header, empty when none
};

struct Response {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct ConsoleSettings {
    int max_failed_logins = 5;        // failed sign-ins in a row before the lock-out
    int lockout_seconds = 900;        // how long the account is locked then
    int session_idle_seconds = 1800;  // a session unused this long is over
    int session_max_seconds = 43200;  // and any session after this long
};

// Where the console lives on the admin listener.
inline constexpr std::string_view kPrefix = "/console";

class Console {
  public:
    // `winners_changed` drops the game's shared winners reply after a hide or unhide.
    Console(Storage& storage, const Clock& clock, Schedule schedule,
            std::function<void()> winners_changed, ConsoleSettings settings = {});

    // Any request under kPrefix. Throws StorageError (the listener makes it a 500).
    Response handle(const Request& request);

  private:
    struct Session {
        std::string operator_name;
        std::string csrf;
        std::int64_t created_at = 0;
        std::int64_t last_seen = 0;
    };
    using Form = std::vector<std::pair<std::string, std::string>>;

    Response route(const Request& r);
    Response sign_in_page(std::string_view message, int status = 200);
    Response sign_in(const Request& r, const Form& form);
    Response sign_out(const Session& s, std::string_view token);
    Response redemptions_page(const Session& s, const Form& query);
    Response mark_paid(const Session& s, const Form& form);
    Response player_page(const Session& s, const Form& query);
    Response revoke(const Session& s, const Form& form);
    Response winners_page(const Session& s, const Form& query);
    Response set_hidden(const Session& s, const Form& form);
    Response draws_page(const Session& s);
    Response audit_page(const Session& s);

    // The signed-in session of the request's cookie (refreshing its idle time), if any.
    std::optional<Session> session_of(const Request& r, std::string* token);
    std::string page(const Session& s, std::string_view title, std::string_view body) const;
    void audit(std::string_view who, std::string_view action, std::string_view target,
               std::string_view detail);

    Storage& storage_;
    const Clock& clock_;
    Schedule schedule_;
    std::function<void()> winners_changed_;
    ConsoleSettings settings_;
    // A hash of a password no one has, checked when the name is unknown, so that a sign-in takes
    // the same time whether or not the name exists.
    std::string dummy_hash_;

    std::mutex mutex_;
    std::map<std::string, Session> sessions_;  // by the cookie's token
};

}  // namespace zestory::server::console
