/*
 * Turns JSON settings text into a Settings value in stages, and picks the database URL from the
 * command line, a file or the environment. parse_settings refuses unknown keys, reads the present
 * ones over their defaults, then checks ranges and the rules between settings. load_settings wraps
 * it: it reads the file, lets environment variables override secrets and only then demands the API
 * key. The reading helpers share one convention: an absent key is a success that leaves the
 * default, and a failure returns false with the reason in `error`. Their calls are chained with
 * &&, so the first failure stops the rest and its message is the one reported.
 */
#include "server/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "protocol/mailbox.h"
#include "protocol/wallet.h"
#include "server/values.h"

namespace zestory::server {
namespace {

using nlohmann::json;

// Reads one optional setting into `out`, with the accepted JSON type chosen from T at compile
// time. On a wrong type `out` keeps its default and `error` names the key. Range checks are left
// to the caller.
template <class T>
bool take(const json& obj, const char* key, T& out, std::string& error) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    try {
        // bool has to be tested first: it also counts as an unsigned and an integral type, so a
        // later branch would demand a number and refuse true and false.
        if constexpr (std::is_same_v<T, bool>) {
            if (!it->is_boolean()) throw std::invalid_argument("not a boolean");
        } else if constexpr (std::is_unsigned_v<T>) {
            // The JSON library stores a non-negative whole literal as unsigned, so 64 passes,
            // while -1 and 64.0 are refused.
            if (!it->is_number_unsigned()) throw std::invalid_argument("not a count");
        } else if constexpr (std::is_integral_v<T>) {
            // Without this check get<int>() would quietly turn 2.5 into 2. Both signed and
            // unsigned JSON integers pass.
            if (!it->is_number_integer()) throw std::invalid_argument("not a whole number");
        } else if constexpr (std::is_arithmetic_v<T>) {
            // Whole numbers are accepted for a floating-point setting, so 5 is as good as 5.0.
            if (!it->is_number()) throw std::invalid_argument("not a number");
        } else {
            if (!it->is_string()) throw std::invalid_argument("not a string");
        }
        out = it->get<T>();
    } catch (const std::exception&) {
        // The texts thrown above end here; the operator sees one message with the key's name.
        error = std::string("setting \"") + key + "\" has the wrong type";
        return false;
    }
    return true;
}

// "gift_cards": {"NAME": {"currency": "coins" | "dollars", "cost": N, "prize_value": N}, ...}
bool take_gift_cards(const json& obj, std::map<std::string, GiftCard>& out, std::string& error) {
    auto it = obj.find("gift_cards");
    if (it == obj.end()) return true;
    // The message is set in advance so that each early return below carries it; it is cleared once
    // all cards have passed. Nothing is lost by that, since this helper runs only while no earlier
    // one has failed.
    error = "setting \"gift_cards\" must map card names to {currency, cost, prize_value}";
    if (!it->is_object()) return false;
    for (const auto& [name, card] : it->items()) {
        // Exactly three members, together with the three lookups below, means that a misspelled or
        // extra member is refused rather than ignored.
        if (name.empty() || !card.is_object() || card.size() != 3) return false;
        auto currency = card.find("currency");
        auto cost = card.find("cost");
        auto value = card.find("prize_value");
        if (currency == card.end() || !currency->is_string() || cost == card.end() ||
            !cost->is_number() || value == card.end() || !value->is_number()) {
            return false;
        }
        GiftCard g;
        // A new GiftCard has coins = false, so "dollars" needs no assignment and any third word is
        // refused.
        if (*currency == "coins") {
            g.coins = true;
        } else if (*currency != "dollars") {
            return false;
        }
        g.cost = cost->get<double>();
        g.prize_value = value->get<double>();
        // A card must cost something, but its prize value may be 0. The negated comparisons would
        // refuse NaN as well.
        if (!(g.cost > 0) || !(g.prize_value >= 0)) return false;
        out[name] = g;
    }
    error.clear();
    return true;
}

// Reads the seven settings of one mail account, their keys built from the prefix: "mail_cash_" and
// "host" make "mail_cash_host". Each full key must also stand in parse_settings' list of known
// keys, or it is refused before it gets here.
bool take_account(const json& doc, const std::string& prefix, MailAccount& a, std::string& error) {
    auto key = [&](const char* rest) { return (prefix + rest); };
    // The temporary string behind c_str() lives until the end of the whole return expression, so
    // the pointer is valid throughout the call to take.
    return take(doc, key("host").c_str(), a.smtp.host, error) &&
           take(doc, key("port").c_str(), a.smtp.port, error) &&
           take(doc, key("user").c_str(), a.smtp.user, error) &&
           take(doc, key("password").c_str(), a.smtp.password, error) &&
           take(doc, key("ca_file").c_str(), a.smtp.ca_file, error) &&
           take(doc, key("sender").c_str(), a.sender, error) &&
           take(doc, key("admin").c_str(), a.admin, error);
}

// The mail accounts: an account with a host needs its sender, its administrators' mailbox and
// the two mailboxes the player's e-mail names, each a mailbox, and a port that is one.
bool take_mail(const json& doc, MailSettings& m, std::string& error) {
    // Everything is read before anything is checked, because the checks compare settings with each
    // other and must see the final values, whichever of them came from the file.
    bool ok = take(doc, "mail_support_mailbox", m.support_mailbox, error) &&
              take(doc, "mail_community_mailbox", m.community_mailbox, error) &&
              take_account(doc, "mail_cash_", m.cash, error) &&
              take_account(doc, "mail_gift_", m.gift, error) &&
              take(doc, "mail_timeout_seconds", m.timeout_seconds, error) &&
              take(doc, "mail_retry_first_seconds", m.retry_first_seconds, error) &&
              take(doc, "mail_retry_max_seconds", m.retry_max_seconds, error) &&
              take(doc, "mail_max_attempts", m.max_attempts, error) &&
              take(doc, "mail_poll_seconds", m.poll_seconds, error);
    if (!ok) return false;
    // The cash e-mails go out from the support mailbox unless told otherwise.
    if (m.cash.sender.empty()) m.cash.sender = m.support_mailbox;
    // The waits between attempts start at retry_first and must not have a ceiling below it; equal
    // values are allowed and give a constant wait. These checks apply even when no mail account is
    // set up.
    if (!(m.timeout_seconds > 0) || !(m.retry_first_seconds > 0) ||
        !(m.retry_max_seconds >= m.retry_first_seconds) || m.max_attempts < 1 ||
        !(m.poll_seconds > 0)) {
        error =
            "the mail timeout, retry and poll settings must be positive (retry_max at least "
            "retry_first)";
        return false;
    }
    // The pairs hold pointers because the loop writes the timeouts into the accounts themselves.
    for (auto [name, a] : {std::pair{"cash", &m.cash}, std::pair{"gift", &m.gift}}) {
        a->smtp.timeout_seconds = m.timeout_seconds;
        // Connecting gets at most 20 seconds and never more than the whole exchange: a timeout of
        // 60 gives 20, a timeout of 5 gives 5.
        a->smtp.connect_timeout_seconds = std::min(20.0, m.timeout_seconds);
        // An account that is not set up may leave its port and addresses out. The timeouts are set
        // before this, so they are filled in either way.
        if (!a->ready()) continue;
        const std::string prefix = std::string("mail_") + name + "_";
        if (a->smtp.port <= 0 || a->smtp.port > 65535) {
            error = "setting \"" + prefix + "port\" is not a port";
            return false;
        }
        // The two shared mailboxes are tested along with each account that is set up, so they may
        // stay empty only while neither is. The sender comes first: a cash sender that was filled
        // in from a malformed support mailbox is therefore reported as "mail_cash_sender".
        for (auto [what, address] :
             {std::pair{prefix + "sender", &a->sender}, std::pair{prefix + "admin", &a->admin},
              std::pair{std::string("mail_support_mailbox"), &m.support_mailbox},
              std::pair{std::string("mail_community_mailbox"), &m.community_mailbox}}) {
            if (!protocol::is_mailbox(*address)) {
                error =
                    "setting \"" + what + "\" must be a mailbox when \"" + prefix + "host\" is set";
                return false;
            }
        }
    }
    return true;
}

// Bounds the wheel's sectors as well as the calendar's days. Both error messages spell out 64, so
// they must change along with it.
constexpr std::size_t kMaxCalendarEntries = 64;

// "calendar_days": [{"unit": "Coins" | "Dollars", "reward": N} | {"unit": "Wheel"}, ...], the
// dollars in cents as the game's calendar counts them.
bool take_calendar_days(const json& obj, std::vector<CalendarDay>& out, std::string& error) {
    auto it = obj.find("calendar_days");
    if (it == obj.end()) return true;
    error =
        "setting \"calendar_days\" must list 1 to 64 days of {\"unit\": \"Coins\" or "
        "\"Dollars\", \"reward\": N from 0} or {\"unit\": \"Wheel\"}";
    if (!it->is_array() || it->empty() || it->size() > kMaxCalendarEntries) return false;
    // Days are gathered here and moved to `out` only when all of them are valid, so a bad entry
    // never leaves a half-replaced calendar. A given list replaces the default one as a whole; the
    // two are not merged.
    std::vector<CalendarDay> days;
    for (const json& d : *it) {
        if (!d.is_object()) return false;
        auto unit = d.find("unit");
        auto reward = d.find("reward");
        if (unit == d.end() || !unit->is_string()) return false;
        CalendarDay day;
        // A wheel day has no amount of its own, so the unit must be its only member and a "reward"
        // beside it is refused.
        if (*unit == "Wheel") {
            if (d.size() != 1) return false;
            day.kind = CalendarDay::Kind::wheel;
        } else {
            if (*unit == "Dollars") {
                day.kind = CalendarDay::Kind::dollars;
            } else if (*unit != "Coins") {
                return false;
            }
            // Two members, of which one is the unit and one the reward, leaves no room for an
            // unknown one. A fraction such as 0.5 is refused: half a dollar is written as 50.
            if (d.size() != 2 || reward == d.end() || !reward->is_number_integer()) return false;
            const std::int64_t n = reward->get<std::int64_t>();
            // A dollar day is counted in cents, so the limit in dollars is multiplied by 100 to
            // compare like with like. The test comes before the narrowing to 32 bits, which would
            // otherwise change a large value unnoticed.
            const double most = day.kind == CalendarDay::Kind::coins ? protocol::kMaxCoins
                                                                     : protocol::kMaxDollars * 100;
            if (n < 0 || double(n) > most) return false;
            day.amount = static_cast<std::int32_t>(n);
        }
        days.push_back(day);
    }
    out = std::move(days);
    error.clear();
    return true;
}

// "wheel_sectors": [{"value": "100" | "0.5$", "weight": N}, ...]: whole coins, or dollars with a
// trailing "$", as the wheel's artwork labels them.
bool take_wheel_sectors(const json& obj, std::vector<WheelSector>& out, std::string& error) {
    auto it = obj.find("wheel_sectors");
    if (it == obj.end()) return true;
    // Set in advance for all the early returns, as in take_calendar_days, and cleared at the end.
    error =
        "setting \"wheel_sectors\" must list 1 to 64 sectors of {\"value\": \"N\" or \"N$\", "
        "\"weight\": N from 0}, the weights adding up to at least 2";
    if (!it->is_array() || it->empty() || it->size() > kMaxCalendarEntries) return false;
    std::vector<WheelSector> sectors;
    std::int64_t total = 0;
    for (const json& x : *it) {
        if (!x.is_object() || x.size() != 2) return false;
        auto value = x.find("value");
        auto weight = x.find("weight");
        if (value == x.end() || !value->is_string() || weight == x.end() ||
            !weight->is_number_integer()) {
            return false;
        }
        std::string text = value->get<std::string>();
        WheelSector sector;
        // The trailing "$" decides the currency and is cut off before parsing: "0.5$" becomes 0.5
        // dollars, "100" stays 100 coins. Unlike the calendar's amounts, these dollars are not in
        // cents.
        sector.dollars = !text.empty() && text.back() == '$';
        if (sector.dollars) text.pop_back();
        std::optional<double> amount = parse_decimal(text);
        // The limit is tested on the parsed amount, before a coin fraction is dropped.
        const double most = sector.dollars ? protocol::kMaxDollars : protocol::kMaxCoins;
        if (!amount || !(*amount >= 0) || *amount > most) return false;
        // A coin sector pays whole coins: a fraction is dropped.
        sector.prize = sector.dollars ? *amount : std::trunc(*amount);
        const std::int64_t w = weight->get<std::int64_t>();
        // With at most 64 sectors of at most 1'000'000 each the total stays within 64'000'000,
        // which fits even 32 bits. A weight of 0 is allowed for a single sector.
        if (w < 0 || w > 1'000'000) return false;
        sector.weight = static_cast<std::int32_t>(w);
        total += w;
        sectors.push_back(sector);
    }
    // This can only be judged after the loop: two sectors of weight 1 pass, as does one of weight
    // 2, but a lone weight of 1 or nothing but zeros fails.
    if (total < 2) return false;
    out = std::move(sectors);
    error.clear();
    return true;
}

// Refuses zero and negative values and names the key. T may be a count, a signed number or a
// floating-point one; for an unsigned type this amounts to "not zero".
template <class T>
bool positive(const char* key, T value, std::string& error) {
    if (value > 0) return true;
    error = std::string("setting \"") + key + "\" must be positive";
    return false;
}

}  // namespace

std::vector<CalendarDay> default_calendar_days() {
    using K = CalendarDay::Kind;
    // Amounts are in the unit of their kind, so the 50 under dollars means 50 cents. These values
    // do not pass through take_calendar_days, so whoever edits them has to keep its rules by hand.
    return {{K::coins, 100}, {K::coins, 200}, {K::coins, 300}, {K::dollars, 50},
            {K::wheel, 0},   {K::coins, 500}, {K::coins, 1000}};
}

std::vector<WheelSector> default_wheel_sectors() {
    // The order is prize, dollars, weight, following the fields of WheelSector. {0.5, true, 3} is
    // what the file would write as "0.5$" with weight 3, and it holds 3 of the 100 parts.
    return {{100, false, 24}, {0.1, true, 10},  {250, false, 16}, {500, false, 8},
            {0.5, true, 3},   {1000, false, 4}, {150, false, 15}, {50, false, 20}};
}

// Does not demand an API key, nor a secret for a Facebook app id, because load_settings may still
// supply both from the environment. `error` is meaningful only when the result is nullopt.
std::optional<Settings> parse_settings(const std::string& text, std::string& error) {
    // The last argument turns exceptions off, so bad syntax comes back as a discarded value. Empty
    // text is bad syntax too; settings with nothing but defaults are written "{}".
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "settings are not a JSON object";
        return std::nullopt;
    }
    // A new setting needs an entry here as well as a reader below: without the entry its key is
    // refused as unknown, and without the reader it is accepted and has no effect.
    static const char* const kKnown[] = {
        "api_key",
        "endpoint_path",
        "io_threads",
        "worker_threads",
        "access_log",
        "access_log_format",
        "admin_listen",
        "drain_seconds",
        "max_header_bytes",
        "max_header_fields",
        "max_header_field_bytes",
        "max_body_bytes",
        "max_form_fields",
        "read_timeout_seconds",
        "keep_alive_seconds",
        "min_transfer_bytes_per_second",
        "max_transfer_seconds",
        "requests_per_second",
        "request_burst",
        "player_writes_per_second",
        "player_write_burst",
        "creations_per_second",
        "creation_burst",
        "max_connections",
        "max_connections_per_address",
        "max_reply_bytes_in_flight",
        "reply_bytes_per_second",
        "reply_byte_burst",
        "tls_certificate_file",
        "tls_private_key_file",
        "statement_timeout_ms",
        "game_version",
        "jackpot",
        "free_tickets_period_seconds",
        "draw_interval_seconds",
        "draw_offset_seconds",
        "draw_key_file",
        "draw_chain_length",
        "collection_window_seconds",
        "winners_limit",
        "max_winner_image_bytes",
        "max_winners_reply_bytes",
        "winners_cache_ms",
        "cash_redeem_min_dollars",
        "cash_redeem_min_account_days",
        "redeem_grace_seconds",
        "gift_cards",
        "max_special_tickets",
        "require_sessions",
        "session_lifetime_seconds",
        "authoritative_wallet",
        "calendar_days",
        "wheel_sectors",
        "oidc_issuer",
        "oidc_client_id",
        "sign_in_allow_loopback_http",
        "oidc_clock_skew_seconds",
        "oidc_max_token_age_seconds",
        "oidc_key_refresh_min_seconds",
        "oidc_keys_max_age_seconds",
        "facebook_app_id",
        "facebook_app_secret",
        "facebook_graph_url",
        "sign_in_fetch_timeout_ms",
        "mail_support_mailbox",
        "mail_community_mailbox",
        "mail_cash_host",
        "mail_cash_port",
        "mail_cash_user",
        "mail_cash_password",
        "mail_cash_ca_file",
        "mail_cash_sender",
        "mail_cash_admin",
        "mail_gift_host",
        "mail_gift_port",
        "mail_gift_user",
        "mail_gift_password",
        "mail_gift_ca_file",
        "mail_gift_sender",
        "mail_gift_admin",
        "mail_timeout_seconds",
        "mail_retry_first_seconds",
        "mail_retry_max_seconds",
        "mail_max_attempts",
        "mail_poll_seconds",
    };
    // This runs before any value is read, so a misspelled key is reported even when other settings
    // have wrong types.
    for (const auto& [key, value] : doc.items()) {
        bool known = false;
        for (const char* k : kKnown) known = known || key == k;
        if (!known) {
            error = "unknown setting \"" + key + "\"";
            return std::nullopt;
        }
    }
    Settings s;
    HttpLimits& h = s.http;
    // One chain of reads into `s`, which starts out with the defaults from the header. It stops at
    // the first failure, and the partly filled `s` is then thrown away.
    bool ok =
        take(doc, "api_key", s.api_key, error) &&
        take(doc, "endpoint_path", s.endpoint_path, error) &&
        take(doc, "io_threads", s.io_threads, error) &&
        take(doc, "worker_threads", s.worker_threads, error) &&
        take(doc, "access_log", s.access_log, error) &&
        take(doc, "admin_listen", s.admin_listen, error) &&
        take(doc, "drain_seconds", s.drain_seconds, error) &&
        take(doc, "max_header_bytes", h.max_header_bytes, error) &&
        take(doc, "max_header_fields", h.max_header_fields, error) &&
        take(doc, "max_header_field_bytes", h.max_header_field_bytes, error) &&
        take(doc, "max_body_bytes", h.max_body_bytes, error) &&
        take(doc, "max_form_fields", h.max_form_fields, error) &&
        take(doc, "read_timeout_seconds", h.read_timeout_seconds, error) &&
        take(doc, "keep_alive_seconds", h.keep_alive_seconds, error) &&
        take(doc, "min_transfer_bytes_per_second", h.min_transfer_bytes_per_second, error) &&
        take(doc, "max_transfer_seconds", h.max_transfer_seconds, error) &&
        take(doc, "requests_per_second", s.limits.requests_per_second, error) &&
        take(doc, "request_burst", s.limits.request_burst, error) &&
        take(doc, "player_writes_per_second", s.limits.player_writes_per_second, error) &&
        take(doc, "player_write_burst", s.limits.player_write_burst, error) &&
        take(doc, "creations_per_second", s.limits.creations_per_second, error) &&
        take(doc, "creation_burst", s.limits.creation_burst, error) &&
        take(doc, "max_connections", s.limits.max_connections, error) &&
        take(doc, "max_connections_per_address", s.limits.max_connections_per_address, error) &&
        take(doc, "max_reply_bytes_in_flight", s.limits.max_reply_bytes_in_flight, error) &&
        take(doc, "reply_bytes_per_second", s.limits.reply_bytes_per_second, error) &&
        take(doc, "reply_byte_burst", s.limits.reply_byte_burst, error) &&
        take(doc, "tls_certificate_file", s.tls_certificate_file, error) &&
        take(doc, "tls_private_key_file", s.tls_private_key_file, error) &&
        take(doc, "statement_timeout_ms", s.statement_timeout_ms, error) &&
        take(doc, "game_version", s.game_version, error) &&
        take(doc, "jackpot", s.jackpot, error) &&
        take(doc, "free_tickets_period_seconds", s.free_tickets_period_seconds, error) &&
        take(doc, "draw_interval_seconds", s.draw_interval_seconds, error) &&
        take(doc, "draw_offset_seconds", s.draw_offset_seconds, error) &&
        take(doc, "draw_key_file", s.draw_key_file, error) &&
        take(doc, "draw_chain_length", s.draw_chain_length, error) &&
        take(doc, "collection_window_seconds", s.collection_window_seconds, error) &&
        take(doc, "winners_limit", s.winners_limit, error) &&
        take(doc, "max_winner_image_bytes", s.max_winner_image_bytes, error) &&
        take(doc, "max_winners_reply_bytes", s.max_winners_reply_bytes, error) &&
        take(doc, "winners_cache_ms", s.winners_cache_ms, error) &&
        take(doc, "cash_redeem_min_dollars", s.cash_redeem_min_dollars, error) &&
        take(doc, "cash_redeem_min_account_days", s.cash_redeem_min_account_days, error) &&
        take(doc, "redeem_grace_seconds", s.redeem_grace_seconds, error) &&
        take(doc, "max_special_tickets", s.max_special_tickets, error) &&
        take(doc, "require_sessions", s.require_sessions, error) &&
        take(doc, "session_lifetime_seconds", s.session_lifetime_seconds, error) &&
        take(doc, "authoritative_wallet", s.authoritative_wallet, error) &&
        take(doc, "oidc_issuer", s.sign_in.oidc_issuer, error) &&
        take(doc, "oidc_client_id", s.sign_in.oidc_client_id, error) &&
        take(doc, "sign_in_allow_loopback_http", s.sign_in.allow_loopback_http, error) &&
        take(doc, "oidc_clock_skew_seconds", s.sign_in.oidc_clock_skew_seconds, error) &&
        take(doc, "oidc_max_token_age_seconds", s.sign_in.oidc_max_token_age_seconds, error) &&
        take(doc, "oidc_key_refresh_min_seconds", s.sign_in.oidc_key_refresh_min_seconds, error) &&
        take(doc, "oidc_keys_max_age_seconds", s.sign_in.oidc_keys_max_age_seconds, error) &&
        take(doc, "facebook_app_id", s.sign_in.facebook_app_id, error) &&
        take(doc, "facebook_app_secret", s.sign_in.facebook_app_secret, error) &&
        take(doc, "facebook_graph_url", s.sign_in.facebook_graph_url, error) &&
        take(doc, "sign_in_fetch_timeout_ms", s.sign_in.fetch_timeout_ms, error) &&
        take_gift_cards(doc, s.gift_cards, error) && take_mail(doc, s.mail, error) &&
        take_calendar_days(doc, s.calendar_days, error) &&
        take_wheel_sectors(doc, s.wheel_sectors, error);
    // The leading `ok &&` keeps the message of a failed read from being overwritten. The checks
    // see the final values, so a default changed in the header to zero would be refused here too.
    ok = ok && positive("draw_chain_length", s.draw_chain_length, error) &&
         positive("io_threads", s.io_threads, error) &&
         positive("worker_threads", s.worker_threads, error) &&
         positive("max_header_bytes", h.max_header_bytes, error) &&
         positive("max_header_fields", h.max_header_fields, error) &&
         positive("max_header_field_bytes", h.max_header_field_bytes, error) &&
         positive("max_body_bytes", h.max_body_bytes, error) &&
         positive("max_form_fields", h.max_form_fields, error) &&
         positive("read_timeout_seconds", h.read_timeout_seconds, error) &&
         positive("keep_alive_seconds", h.keep_alive_seconds, error) &&
         positive("min_transfer_bytes_per_second", h.min_transfer_bytes_per_second, error) &&
         positive("max_transfer_seconds", h.max_transfer_seconds, error) &&
         positive("requests_per_second", s.limits.requests_per_second, error) &&
         positive("request_burst", s.limits.request_burst, error) &&
         positive("player_writes_per_second", s.limits.player_writes_per_second, error) &&
         positive("player_write_burst", s.limits.player_write_burst, error) &&
         positive("creations_per_second", s.limits.creations_per_second, error) &&
         positive("creation_burst", s.limits.creation_burst, error) &&
         positive("max_connections_per_address", s.limits.max_connections_per_address, error) &&
         positive("max_reply_bytes_in_flight", s.limits.max_reply_bytes_in_flight, error) &&
         positive("reply_bytes_per_second", s.limits.reply_bytes_per_second, error) &&
         positive("reply_byte_burst", s.limits.reply_byte_burst, error) &&
         positive("free_tickets_period_seconds", s.free_tickets_period_seconds, error) &&
         positive("draw_interval_seconds", s.draw_interval_seconds, error) &&
         positive("collection_window_seconds", s.collection_window_seconds, error) &&
         positive("winners_limit", s.winners_limit, error) &&
         positive("max_winner_image_bytes", s.max_winner_image_bytes, error) &&
         positive("max_special_tickets", s.max_special_tickets, error) &&
         positive("session_lifetime_seconds", s.session_lifetime_seconds, error);
    if (!ok) return std::nullopt;
    // Read without take because two words map onto one flag. A value that is not a string equals
    // neither word and gets the same message as a wrong word.
    if (auto f = doc.find("access_log_format"); f != doc.end()) {
        if (*f == "json") {
            s.access_log_json = true;
        } else if (*f != "text") {
            error = "setting \"access_log_format\" must be \"text\" or \"json\"";
            return std::nullopt;
        }
    }
    // Zero is allowed here, which is why this setting is not among the `positive` checks.
    if (s.drain_seconds < 0) {
        error = "setting \"drain_seconds\" must not be negative";
        return std::nullopt;
    }
    // With the default image limit the reply limit must be at least 48000 + 1024 = 49024 bytes;
    // its own default is 327680. Raising only the image limit in the file can therefore fail here.
    if (s.max_winners_reply_bytes < s.max_winner_image_bytes + 1024) {
        error =
            "setting \"max_winners_reply_bytes\" must be at least \"max_winner_image_bytes\" "
            "+ 1024 (one winner with the largest photo)";
        return std::nullopt;
    }
    // The test for an empty path has to come first, since the next one looks at the first
    // character.
    if (s.endpoint_path.empty() || s.endpoint_path[0] != '/') {
        error = "setting \"endpoint_path\" must start with '/'";
        return std::nullopt;
    }
    // Zero passes for all five of these settings.
    if (s.statement_timeout_ms < 0 || s.cash_redeem_min_account_days < 0 ||
        s.redeem_grace_seconds < 0 || s.winners_cache_ms < 0 || !(s.cash_redeem_min_dollars >= 0)) {
        error = "a redemption or winners setting is negative";
        return std::nullopt;
    }
    const SignInSettings& in = s.sign_in;
    // The clock skew and the shortest time between key refreshes may be 0; the token age, the key
    // age and the fetch timeout must be above it.
    if (in.oidc_clock_skew_seconds < 0 || in.oidc_key_refresh_min_seconds < 0 ||
        in.oidc_max_token_age_seconds <= 0 || in.oidc_keys_max_age_seconds <= 0 ||
        in.fetch_timeout_ms <= 0) {
        error = "a sign-in time setting is out of range";
        return std::nullopt;
    }
    // Zero is accepted and 1e15 itself is not. Written as a negated range, the test also refuses
    // NaN.
    if (!(s.jackpot >= 0 && s.jackpot < 1e15)) {
        error = "setting \"jackpot\" is out of range";
        return std::nullopt;
    }
    return s;
}

std::optional<Settings> load_settings(const std::string& path, std::string& error) {
    // With no path the text stays an empty object, so the defaults go through the same checks as a
    // file's settings.
    std::string text = "{}";
    if (!path.empty()) {
        std::ifstream in(path);
        if (!in) {
            error = "cannot read settings file " + path;
            return std::nullopt;
        }
        std::stringstream buf;
        buf << in.rdbuf();
        text = buf.str();
    }
    std::optional<Settings> s = parse_settings(text, error);
    if (!s) return std::nullopt;
    // A variable that is set but empty counts as not set, so it cannot wipe out a key from the
    // file. A non-empty one wins over the file.
    if (const char* env = std::getenv("ZESTORY_API_KEY"); env && *env) s->api_key = env;
    if (const char* env = std::getenv("ZESTORY_FACEBOOK_APP_SECRET"); env && *env) {
        s->sign_in.facebook_app_secret = env;
    }
    // Must come after the secret has been taken from the environment, or an app id in the file
    // with its secret outside would be refused. A secret without an app id is accepted.
    if (!s->sign_in.facebook_app_id.empty() && s->sign_in.facebook_app_secret.empty()) {
        error =
            "setting \"facebook_app_id\" needs \"facebook_app_secret\" (or "
            "ZESTORY_FACEBOOK_APP_SECRET)";
        return std::nullopt;
    }
    // The mail accounts' passwords may stay out of the file too.
    if (const char* env = std::getenv("ZESTORY_MAIL_CASH_PASSWORD"); env && *env)
        s->mail.cash.smtp.password = env;
    if (const char* env = std::getenv("ZESTORY_MAIL_GIFT_PASSWORD"); env && *env)
        s->mail.gift.smtp.password = env;
    // Checked last for the same reason: the key may come from either source, and only here are
    // both known.
    if (s->api_key.empty()) {
        error = "no API key: set \"api_key\" in the settings file or ZESTORY_API_KEY";
        return std::nullopt;
    }
    return s;
}

// `database` is both input and output: it arrives with the command line's value and leaves with
// the chosen URL. A true result does not promise a URL, so the caller must still test for an empty
// one.
bool resolve_database_url(std::string& database, const std::string& file, std::string& error) {
    // Refusing both at once also means that `database` is empty whenever the file is read below.
    if (!database.empty() && !file.empty()) {
        error = "give either --database or --database-file";
        return false;
    }
    if (!file.empty()) {
        std::ifstream in(file);
        // Only the first line is used; anything after it is ignored. A missing file, an empty file
        // and an empty first line give the same error.
        if (!in || !std::getline(in, database) || database.empty()) {
            error = "cannot read a database URL from " + file;
            return false;
        }
        // getline splits at the line feed only, so a file with Windows line ends leaves a CR that
        // would become part of the URL.
        while (!database.empty() && (database.back() == '\r' || database.back() == ' ')) {
            database.pop_back();
        }
    }
    if (database.empty()) {
        // The environment is the last resort: a URL already found is kept, and an empty variable
        // counts as not set.
        if (const char* env = std::getenv("ZESTORY_DATABASE_URL"); env && *env) database = env;
    }
    return true;
}

}  // namespace zestory::server
