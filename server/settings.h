// Server settings: read from a JSON file, with the API key also allowed from ZESTORY_API_KEY.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/limits.h"
#include "server/smtp.h"

namespace zestory::server {

struct HttpLimits {
    std::size_t max_header_bytes = 8 * 1024;
    std::size_t max_header_fields = 64;
    std::size_t max_header_field_bytes = 4 * 1024;
    std::size_t max_body_bytes = 1024 * 1024;  // room for a winner photo string
    std::size_t max_form_fields = 32;
    int read_timeout_seconds = 10;  // to the end of the headers (and the TLS handshake)
    int keep_alive_seconds = 30;    // idle time allowed between two requests
    // After the headers a body is read, and a reply written, at least this fast (with the read
    // time as grace), and within the bound in all.
    std::size_t min_transfer_bytes_per_second = 2048;
    int max_transfer_seconds = 300;
};

// A gift card the game offers; the server checks a prize-winners entry against it.
struct GiftCard {
    bool coins = false;  // paid with coins (else with dollars)
    double cost = 0;     // in the paying currency
    double prize_value = 0;
};

// One day of the daily reward calendar: coins, dollars (counted in cents) or the fortune wheel.
struct CalendarDay {
    enum class Kind { coins, dollars, wheel };
    Kind kind = Kind::coins;
    std::int32_t amount = 0;  // coins, or cents; nothing on the wheel day
    bool operator==(const CalendarDay&) const = default;
};

// One sector of the fortune wheel: its prize (whole coins, or dollars) and its weight.
struct WheelSector {
    double prize = 0;
    bool dollars = false;
    std::int32_t weight = 0;
    bool operator==(const WheelSector&) const = default;
};

// The game's own calendar: 100, 200 and 300 coins, half a dollar, the wheel, 500 and 1000 coins.
std::vector<CalendarDay> default_calendar_days();
// The game's own wheel: weights summing to 100.
std::vector<WheelSector> default_wheel_sectors();

// Sign-in checks: the server verifies a provider's token itself before it signs a player in.
struct SignInSettings {
    // OpenID Connect: the provider (its discovery document is ISSUER/.well-known/...) and the
    // game's client id there, which every ID token must name as its audience. No client id:
    // ID tokens are refused.
    std::string oidc_issuer = "https://accounts.google.com";
    std::string oidc_client_id;
    // Plain http issuers (and key addresses) only on a loopback address, for tests.
    bool allow_loopback_http = false;
    int oidc_clock_skew_seconds = 60;      // exp and iat may be this far off
    int oidc_max_token_age_seconds = 600;  // an ID token issued longer ago is refused
    int oidc_key_refresh_min_seconds =
        10;  // an unknown key id fetches the keys again at most this often
    int oidc_keys_max_age_seconds = 3600;  // keys older than this are fetched again before use
    // Facebook: the app's id and secret (never logged) for the Graph API's token inspection.
    // No app id: Facebook tokens are refused.
    std::string facebook_app_id;
    std::string facebook_app_secret;
    std::string facebook_graph_url = "https://graph.facebook.com";
    int fetch_timeout_ms = 5000;  // each fetch from a provider, connection included
};

// One of the two mail accounts the redemption e-mails go out from (cash, gift card).
struct MailAccount {
    SmtpAccount smtp;
    std::string sender;  // From: of its e-mails
    std::string admin;   // the administrators' mailbox its requests go to
    // Set up to send: a mail server named (the addresses are checked at start).
    bool ready() const { return smtp.configured(); }
};

// The redemption e-mails: the two accounts, the mailboxes named in the player's e-mail, and how
// the outbox retries.
struct MailSettings {
    MailAccount cash;
    MailAccount gift;
    std::string support_mailbox;
    std::string community_mailbox;
    double timeout_seconds = 60;      // one attempt, the whole exchange
    double retry_first_seconds = 30;  // after the first failed attempt; doubled after each
    double retry_max_seconds = 3600;  // the longest wait between two attempts
    int max_attempts = 20;            // then the e-mail is failed for good (admin resend)
    double poll_seconds = 5;          // how often the outbox looks for e-mails queued elsewhere
};

struct Settings {
    std::string api_key;  // never logged
    std::string endpoint_path = "/";
    int io_threads = 4;
    int worker_threads = 64;  // no longer used (actions wait in fibers); accepted for old files
    bool access_log = true;
    // The access log's form: one "access: key=value ..." line per request, or (setting
    // "access_log_format": "json") one JSON object per line.
    bool access_log_json = false;
    // The operators' listener (/healthz, /readyz, /metrics and the operators' pages): a loopback
    // HOST:PORT, port 0 for a free one, empty for none.
    std::string admin_listen = "127.0.0.1:8766";
    // On SIGTERM: how long requests under way and writes handed to the storage may take to
    // finish once the listeners are closed.
    int drain_seconds = 10;
    HttpLimits http;
    LimitSettings limits;
    // HTTPS: PEM files of the certificate chain and of its private key, read at start and again
    // on SIGHUP.
    std::string tls_certificate_file;
    std::string tls_private_key_file;
    // PostgreSQL: the longest one statement may run (0: the server's own setting).
    int statement_timeout_ms = 10000;

    std::string game_version = "1.0";
    double jackpot = 1000000;
    std::int64_t free_tickets_period_seconds = 24 * 3600;
    // Draw k takes place at draw_offset_seconds + k * draw_interval_seconds (Unix time, UTC).
    std::int64_t draw_interval_seconds = 24 * 3600;
    std::int64_t draw_offset_seconds = 20 * 3600;  // daily at 20:00 UTC
    // The secret of the draws' seed chain, outside the database (mode 0600, created at the first
    // start). Empty: beside an SQLite database (its path + ".drawkey"), else
    // $XDG_DATA_HOME/zestory/draw.key.
    std::string draw_key_file;
    // Draws per chain; read only when the key file is created (the file keeps it).
    std::int64_t draw_chain_length = 1000;
    // After its draw time a draw's result can be collected for this long; then "Lottery Expired".
    std::int64_t collection_window_seconds = 24 * 3600;
    int winners_limit = 20;  // records in "get_all_winners"; twice as many are kept stored
    // A winner's image string: the game sends its photo as a JPEG of at most 8000 bytes, each
    // written as up to three digits and "@*@", so 48000 bytes of text. A longer one is stored
    // without its image.
    std::size_t max_winner_image_bytes = 48000;
    // The whole "get_all_winners" reply: records that would take it past this are left out
    // (the newest come first). Room for six winners with the largest photos, the rows the game
    // shows, and for about sixteen with the usual ones. At least max_winner_image_bytes + 1024,
    // so that one record always fits.
    std::size_t max_winners_reply_bytes = 320 * 1024;
    int winners_cache_ms = 1000;  // how long one built "get_all_winners" reply is reused

    // Redemptions (the game's own rules, checked against the stored wallet).
    double cash_redeem_min_dollars = 10;
    int cash_redeem_min_account_days = 30;
    // A redemption may find its balance already lowered by the game's own "update_currency" (sent
    // right after it, possibly on another connection): a lowering at most this old still counts.
    std::int64_t redeem_grace_seconds = 600;
    // Key: the card's name as the game sends it before " - Coins" or " - Dollars".
    std::map<std::string, GiftCard> gift_cards;
    int max_special_tickets = 16;  // names in one player's list (the game has six)

    // Sessions: with require_sessions every action that names a player must carry a session of
    // that player (opened with a proof at sign-in); without it the bare protocol is served, and
    // a session is only checked where one is sent.
    bool require_sessions = false;
    std::int64_t session_lifetime_seconds = 30 * 24 * 3600;
    // The wallet moves on the server: scratch tickets are played with "play_scratch_ticket", and
    // a pushed balance ("update_currency", "update_user_data_scratch") may only lower what is
    // stored. Off, the pushes store what arrives, as the bare protocol has it.
    bool authoritative_wallet = false;
    // The daily reward calendar and its fortune wheel, served with `authoritative_wallet`
    // ("get_daily_reward", "claim_daily_reward").
    std::vector<CalendarDay> calendar_days = default_calendar_days();
    std::vector<WheelSector> wheel_sectors = default_wheel_sectors();
    SignInSettings sign_in;
    MailSettings mail;
};

// Reads the settings file (empty path: defaults only) and applies ZESTORY_API_KEY (and
// ZESTORY_FACEBOOK_APP_SECRET) from the environment when it is set. Unknown keys and wrong types
// are errors, so a typo is not silently ignored. Fails when no API key is given at all.
std::optional<Settings> load_settings(const std::string& path, std::string& error);

// Parses settings from JSON text (no environment); used by load_settings and by tests.
std::optional<Settings> parse_settings(const std::string& json_text, std::string& error);

// The database URL of a command line: `database` (--database) when given, else the first line of
// `file` (--database-file; trailing spaces and CR dropped), else ZESTORY_DATABASE_URL; it stays
// empty when none gives one. False (and `error`) when the file gives no URL.
bool resolve_database_url(std::string& database, const std::string& file, std::string& error);

}  // namespace zestory::server
