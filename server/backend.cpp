#include "server/backend.h"

#include <cmath>

#include "protocol/wallet.h"
#include "server/values.h"

namespace zestory::server {
namespace {

using protocol::Action;

constexpr std::size_t kMaxUserId = 128;
constexpr std::size_t kMaxName = 256;
constexpr std::size_t kMaxUrl = 2048;
constexpr std::size_t kMaxShortText = 128;
constexpr double kMaxDollars = protocol::kMaxDollars;

const std::string kOk = "Success";
const std::string kUnknownPlayer = "Error! unknown player";

std::string error(std::string_view reason) {
    return "Error! " + std::string(reason);
}

// Texts that come back inside ";"-separated records must not carry a ";".
bool fits_record(const std::string& s, std::size_t max) {
    return s.size() <= max && s.find(';') == std::string::npos;
}

bool fits_winner_record(const std::string& s, std::size_t max) {
    return fits_record(s, max) && s.find(protocol::kWinnerSeparator) == std::string::npos;
}

}  // namespace

Backend::Backend(Storage& storage, const Settings& settings, const Clock& clock)
    : storage_(storage),
      settings_(settings),
      clock_(clock),
      schedule_{settings.draw_interval_seconds, settings.draw_offset_seconds} {}

const std::string& Backend::field(const Fields& f, std::string_view name) const {
    static const std::string kEmpty;
    auto it = f.find(std::string(name));
    return it == f.end() ? kEmpty : it->second;
}

std::string Backend::handle(Action action, const Fields& f) {
    const std::int64_t now = clock_.now();
    const std::string& user_id = field(f, protocol::kUserIdField);
    if (protocol::sends_user_id(protocol::action_info(action))) {
        if (user_id.empty() || user_id.size() > kMaxUserId) return error("invalid user id");
    }

    switch (action) {
        case Action::set_login_data: {
            LoginData d{user_id, field(f, "email"), field(f, "first_name"), field(f, "last_name"),
                        field(f, "photo_url")};
            if (!fits_record(d.email, kMaxName) || !fits_record(d.first_name, kMaxName) ||
                !fits_record(d.last_name, kMaxName)) {
                return error("a name or e-mail is too long or contains ';'");
            }
            if (d.photo_url.size() > kMaxUrl) return error("photo address too long");
            return storage_.login(d, now) ? std::string(protocol::kExistingUserLogin)
                                          : "New User Login Success";
        }
        case Action::get_all_user_data: {
            auto p = storage_.get_player(user_id);
            if (!p) return kUnknownPlayer;
            auto or_null = [](bool has, const std::string& v) {
                return has ? v : std::string("NULL");
            };
            std::string coins = p->balances ? std::to_string(p->balances->coins) : "";
            std::string dollars = p->balances ? format_decimal(p->balances->dollars) : "";
            std::string tickets = p->tickets ? std::to_string(*p->tickets) : "";
            std::string fields[] = {
                p->email,                                               // 0
                p->first_name,                                          // 1
                p->last_name,                                           // 2
                p->phone_number,                                        // 3
                std::to_string(p->created_at),                          // 4
                std::to_string(p->last_login_at),                       // 5
                std::to_string((now - p->created_at) / 86400),          // 6 days since creation
                or_null(p->balances.has_value(), coins),                // 7
                or_null(p->balances.has_value(), dollars),              // 8
                or_null(p->tickets.has_value(), tickets),               // 9
                std::to_string(p->scratch_count),                       // 10
                std::to_string(p->lottery_count),                       // 11
                std::to_string(p->tickets_period_start),                // 12
                p->lines ? std::to_string(p->lines->draw_id) : "NULL",  // 13
                p->tutorial_played ? "1" : "0",                         // 14
            };
            std::string out;
            for (std::size_t i = 0; i < std::size(fields); ++i) {
                if (i) out += protocol::kRecordSeparator;
                out += fields[i];
            }
            return out;
        }
        case Action::edit_profile_data: {
            ProfileData d{field(f, "email"), field(f, "first_name"), field(f, "last_name"),
                          field(f, "phone_number")};
            if (!fits_record(d.email, kMaxName) || !fits_record(d.first_name, kMaxName) ||
                !fits_record(d.last_name, kMaxName) ||
                !fits_record(d.phone_number, kMaxShortText)) {
                return error("a name, e-mail or phone number is too long or contains ';'");
            }
            return storage_.update_profile(user_id, d) ? kOk : kUnknownPlayer;
        }
        case Action::get_user_login_time: {
            auto p = storage_.get_player(user_id);
            if (!p) return kUnknownPlayer;
            std::int64_t days = now > p->created_at ? (now - p->created_at) / 86400 : 0;
            return std::to_string(days);
        }
        case Action::update_tutorial_trigger:
            return storage_.set_tutorial_played(user_id) ? kOk : kUnknownPlayer;
        case Action::get_game_version:
            return settings_.game_version;
        case Action::set_user_numbers: {
            StoredLines lines;
            const char* names[] = {"numbers1", "numbers2", "numbers3"};
            for (std::size_t i = 0; i < 3; ++i) {
                std::string why;
                auto line = canonical_line(field(f, names[i]), why);
                if (!line) return error(std::string(names[i]) + ": " + why);
                lines.lines[i] = *line;
            }
            lines.draw_id = schedule_.open_draw(now);
            return storage_.set_lines(user_id, lines) ? kOk : kUnknownPlayer;
        }
        case Action::get_user_numbers: {
            auto p = storage_.get_player(user_id);
            if (!p) return kUnknownPlayer;
            if (!p->lines) return std::string(protocol::kNullMarker);
            return p->lines->lines[0] + ";" + p->lines->lines[1] + ";" + p->lines->lines[2];
        }
        case Action::get_count_down: {
            auto p = storage_.get_player(user_id);
            if (!p) return kUnknownPlayer;
            std::int64_t draw = p->lines ? p->lines->draw_id : schedule_.open_draw(now);
            std::int64_t at = schedule_.draw_time(draw);
            if (now < at) return format_hms(at - now);
            if (now < at + settings_.collection_window_seconds) return format_hms(0);
            return std::string(protocol::kLotteryExpired);
        }
        case Action::draw_lottery: {
            auto p = storage_.get_player(user_id);
            if (!p) return kUnknownPlayer;
            if (!p->lines) return error("no lines stored");
            std::int64_t at = schedule_.draw_time(p->lines->draw_id);
            if (now < at) return error("the draw has not taken place yet");
            if (now >= at + settings_.collection_window_seconds) {
                return error("the draw can no longer be collected");
            }
            // The first request after the draw time draws the numbers; the storage keeps the
            // first stored numbers of a draw, so every player and every server instance gets
            // the same ones.
            Draw d =
                storage_.get_or_create_draw(Draw{p->lines->draw_id, draw_winning_numbers(), at});
            std::string out;
            for (std::size_t i = 0; i < d.numbers.size(); ++i) {
                if (i) out += protocol::kLineSeparator;
                out += std::to_string(d.numbers[i]);
            }
            return out;
        }
        case Action::delete_user_numbers:
            return storage_.delete_lines(user_id) ? kOk : kUnknownPlayer;
        case Action::get_jackpot_value:
            return format_decimal(settings_.jackpot);
        case Action::update_lottery_count:
            return storage_.increment_counter(user_id, Counter::lottery) ? kOk : kUnknownPlayer;
        case Action::get_currency: {
            auto p = storage_.get_player(user_id);
            if (!p) return kUnknownPlayer;
            if (!p->balances) return std::string(protocol::kNullMarker);
            return std::to_string(p->balances->coins) + "," + format_decimal(p->balances->dollars);
        }
        case Action::update_currency:
        case Action::update_user_data_scratch: {
            auto coins = parse_int32(field(f, "currency1"));
            if (!coins || *coins < 0) return error("coins are not a whole number from 0");
            auto dollars = parse_decimal(field(f, "currency2"));
            if (!dollars || *dollars < 0 || *dollars > kMaxDollars) {
                return error("dollars are not a number from 0 to 1000000000");
            }
            WalletChange ch{
                std::string(protocol::action_info(action).name), Balances{*coins, *dollars}, {}};
            if (action == Action::update_user_data_scratch) {
                auto tickets = parse_int32(field(f, "tickets"));
                if (!tickets || *tickets < 0) return error("tickets are not a whole number from 0");
                ch.tickets = *tickets;
            }
            return storage_.apply_wallet_change(user_id, ch, now) ? kOk : kUnknownPlayer;
        }
        case Action::get_user_data_scratch: {
            auto p = storage_.get_player(user_id);
            if (!p) return kUnknownPlayer;
            if (!p->balances || !p->tickets) return error("no scratch data stored");
            return std::to_string(p->balances->coins) + ";" + format_decimal(p->balances->dollars) +
                   ";" + std::to_string(*p->tickets);
        }
        case Action::update_scratch_count:
            return storage_.increment_counter(user_id, Counter::scratch) ? kOk : kUnknownPlayer;
        case Action::set_special_tickets: {
            const std::string& name = field(f, "special_ticket");
            if (name.empty() || !fits_record(name, kMaxShortText)) {
                return error("a ticket name must be 1 to 128 bytes without ';'");
            }
            return storage_.add_special_ticket(user_id, name) ? kOk : kUnknownPlayer;
        }
        case Action::get_special_tickets: {
            auto p = storage_.get_player(user_id);
            return p ? p->special_tickets : kUnknownPlayer;
        }
        case Action::set_two_day_tciket_time: {
            const std::string& value = field(f, "two_day_time_value");
            if (value.size() > kMaxShortText) return error("time text too long");
            return storage_.set_two_day_time(user_id, value) ? kOk : kUnknownPlayer;
        }
        case Action::get_two_day_tciket_time: {
            auto p = storage_.get_player(user_id);
            return p ? p->two_day_time : kUnknownPlayer;
        }
        case Action::add_user_to_winners:
        case Action::add_user_to_prize_winners: {
            Winner w;
            w.user_id = user_id;
            w.first_name = field(f, "first_name");
            w.last_name = field(f, "last_name");
            w.profile_url = field(f, "profile_url");
            w.at = now;
            if (!fits_winner_record(w.first_name, kMaxName) ||
                !fits_winner_record(w.last_name, kMaxName) || w.last_name.empty()) {
                return error("names must be short, the last name not empty, without separators");
            }
            if (!is_image_string(w.profile_url)) return error("profile_url is not an image string");
            const char* amount_field =
                action == Action::add_user_to_winners ? "cash_amount" : "prize_value";
            auto amount = parse_decimal(field(f, amount_field));
            if (!amount || *amount < 0 || *amount > kMaxDollars) {
                return error(std::string(amount_field) + " is not a number from 0");
            }
            if (action == Action::add_user_to_winners) {
                w.prize_value = "0";
                w.cash_amount = format_decimal(*amount);
            } else {
                w.prize_name = field(f, "prize_name");
                if (w.prize_name.empty() || !fits_winner_record(w.prize_name, kMaxName)) {
                    return error("prize_name must be 1 to 256 bytes without separators");
                }
                w.prize_value = format_decimal(*amount);
                w.cash_amount = "0";
            }
            if (!storage_.get_player(user_id)) return kUnknownPlayer;
            storage_.add_winner(w);
            return kOk;
        }
        case Action::get_all_winners: {
            std::string out;
            bool first = true;
            for (const Winner& w : storage_.list_winners(settings_.winners_limit)) {
                if (!first) out += protocol::kWinnerSeparator;
                first = false;
                out += w.first_name + ";" + w.last_name + ";" + w.prize_name + ";" + w.prize_value +
                       ";" + w.cash_amount + ";" + w.profile_url;
            }
            return out;
        }
        case Action::get_tickets_time: {
            auto p = storage_.get_player(user_id);
            if (!p) return kUnknownPlayer;
            std::int64_t due = p->tickets_period_start + settings_.free_tickets_period_seconds;
            return format_hms(due > now ? due - now : 0);
        }
        case Action::update_tickets_time_stamp:
            return storage_.restart_tickets_period(user_id, now) ? kOk : kUnknownPlayer;
    }
    return error("unknown action");
}

}  // namespace zestory::server
