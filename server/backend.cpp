#include "server/backend.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "protocol/mailbox.h"
#include "protocol/ticket_catalogue.h"
#include "protocol/wallet.h"
#include "server/backend_detail.h"
#include "server/daily_rewards.h"
#include "server/metrics.h"
#include "server/redemption_mail.h"
#include "server/scratch.h"
#include "server/sessions.h"
#include "server/values.h"

namespace zestory::server {
namespace {

using backend_detail::error;
using backend_detail::nonce_key;
using backend_detail::numbers_text;
using protocol::Action;

constexpr std::size_t kMaxName = 256;
constexpr std::size_t kMaxUrl = 2048;
constexpr std::size_t kMaxShortText = 128;
constexpr double kMaxDollars = protocol::kMaxDollars;

// Refusals are plain texts starting with "Error! "; where the HTTP status matters, run builds a
// Reply with 400 or 429 instead.
const std::string kOk = "Success";
const std::string kUnknownPlayer = "Error! unknown player";

// A text the player typed (or the game made) that comes back inside a reply: refused when it
// could be read as a separator or a marker there.
bool fits_reply(const std::string& s, std::size_t max) {
    // Exactly `max` bytes still fit. Callers that need a non-empty text test for that themselves.
    return s.size() <= max && !has_separator_or_marker(s);
}

// A claimed amount is the stored (or listed) one when it is that amount exactly or the text the
// game writes for it (seven significant digits of a single-precision value): nothing beyond the
// game's own rounding, however large the amount.
bool claims(double stored, double claim) {
    return claim == stored || claim == game_dollars(stored);
}

// A write of the game's took `taken` dollars from `before`, each balance in the game's seven
// digits (the old one as it held it, the new one as it wrote it): at most two units of the old
// balance's seventh digit apart.
bool took_dollars(double before, double after, double taken) {
    return std::fabs(before - after - taken) <= 2 * seventh_digit_unit(before);
}

// The game lowers a balance with these writes right after a redemption (possibly before the
// redemption reaches the server).
bool is_wallet_write(const LedgerEntry& e) {
    return e.action == "update_currency" || e.action == "update_user_data_scratch";
}

// A draw id as the proof actions take it: a whole decimal number, nothing else.
std::optional<std::int64_t> parse_draw_id(std::string_view text) {
    std::int64_t v = 0;
    // from_chars takes no leading space or "+", but it does take "-", so callers refuse negative
    // ids themselves. "12a" fails because parsing stops before the end, and a number too large for
    // 64 bits fails through `ec`.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

constexpr std::size_t kKeptSeeds = 16;
constexpr std::size_t kKeptReveals = 64;

}  // namespace

namespace backend_detail {

std::string error(std::string_view reason) {
    return "Error! " + std::string(reason);
}

// The six numbers in their stored order, with the separator between them and none at the end.
std::string numbers_text(const std::array<int, 6>& numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i) out += protocol::kLineSeparator;
        out += std::to_string(numbers[i]);
    }
    return out;
}

}  // namespace backend_detail

Backend::Backend(Storage& storage, const Settings& settings, const Clock& clock, Limits* limits,
                 const DrawKey* key)
    : storage_(storage),
      settings_(settings),
      clock_(clock),
      limits_(limits),
      schedule_{settings.draw_interval_seconds, settings.draw_offset_seconds},
      key_(key),
      highest_open_(std::numeric_limits<std::int64_t>::min()) {
    use_sign_in_fetcher(nullptr);
}

std::int64_t Backend::open_draw(std::int64_t now) {
    std::int64_t draw = schedule_.open_draw(now);
    std::int64_t seen = highest_open_.load();
    while (draw > seen) {
        if (highest_open_.compare_exchange_weak(seen, draw)) {
            metrics().draw_opened();
            return draw;
        }
    }
    return seen;
}

// An absent field reads the same as an empty one. The static empty string lets callers keep the
// returned reference; code that must tell the two apart uses f.find, as get_draw_commitment does.
const std::string& Backend::field(const Fields& f, std::string_view name) const {
    static const std::string kEmpty;
    const std::string* value = f.find(name);
    return value ? *value : kEmpty;
}

Reply Backend::handle(Action action, const Fields& f, const std::string& peer) {
    Effects fx;
    SignInProof proof;
    if (auto refusal = check_sign_in(action, f, proof)) return *refusal;
    Reply reply = run(action, f, peer, fx, proof);
    // Each storage call made its change durable as it returned.
    apply(fx);
    return reply;
}

void Backend::submit(Action action, Fields fields, std::string peer, Done done) {
    struct Pending {
        Action action;
        Fields fields;
        std::string peer;
        Done done;
        Reply reply;
        Effects fx;
        SignInProof proof;
    };
    auto p = std::make_shared<Pending>(
        Pending{action, std::move(fields), std::move(peer), std::move(done), {}, {}, {}});
    // A token is checked here, before the writer: checking may wait for the provider.
    if (auto refusal = check_sign_in(p->action, p->fields, p->proof)) {
        p->done(std::move(*refusal), nullptr);
        return;
    }
    storage_.submit_write(
        [this, p] { p->reply = run(p->action, p->fields, p->peer, p->fx, p->proof); },
        [this, p](std::exception_ptr error) {
            if (!error) apply(p->fx);
            p->done(std::move(p->reply), error);
        });
}

bool Backend::lottery_read_may_write(Action action) {
    switch (action) {
        case Action::get_count_down:
        case Action::get_draw_commitment:
        case Action::get_draw_anchors: {
            std::int64_t open = open_draw(clock_.now());
            std::lock_guard lock(seeds_mutex_);
            return !seeds_.contains(open);
        }
        case Action::get_draw_proof:
            return true;
        default:
            return false;
    }
}

void Backend::apply(Effects& fx) {
    if (fx.mail_queued && mail_queued_) mail_queued_();
    if (fx.winners_changed) {
        std::lock_guard lock(winners_mutex_);
        winners_cached_.reset();
        ++winners_generation_;
    }
    if (!fx.seeds.empty()) {
        std::lock_guard lock(seeds_mutex_);
        for (const DrawSeed& seed : fx.seeds) seeds_[seed.draw_id] = seed;
        while (seeds_.size() > kKeptSeeds) seeds_.erase(seeds_.begin());
    }
    if (!fx.revealed.empty() || !fx.anchors.empty()) {
        std::lock_guard lock(seeds_mutex_);
        for (std::int64_t id : fx.revealed) revealed_.insert(id);
        while (revealed_.size() > kKeptReveals) revealed_.erase(revealed_.begin());
        for (const DrawAnchor& a : fx.anchors) anchors_[a.chain] = a;
    }
}

std::optional<Reply> Backend::refuse_user_id(Action action, const std::string* user_id) {
    if (!protocol::sends_user_id(protocol::action_info(action))) return std::nullopt;
    if (user_id && valid_user_id(*user_id)) return std::nullopt;
    return Reply(error("invalid user id"));
}

Reply Backend::run(Action action, const Fields& f, const std::string& peer, Effects& fx,
                   const SignInProof& proof) {
    const std::int64_t now = clock_.now();
    const std::string& user_id = field(f, protocol::kUserIdField);
    if (auto refusal = refuse_user_id(action, f.find(protocol::kUserIdField))) return *refusal;
    std::optional<StoredSession> session;
    if (protocol::sends_session(protocol::action_info(action))) {
        if (auto refusal = check_session(action, f, user_id, now, session)) return *refusal;
    }

    switch (action) {
        case Action::set_login_data: {
            // These come from the sign-in service, not from the player: a value that cannot be
            // stored as it is gets its safe form, so that every player can sign in.
            LoginData d{user_id, safe_text(field(f, "email"), kMaxName),
                        safe_text(field(f, "first_name"), kMaxName),
                        safe_text(field(f, "last_name"), kMaxName),
                        safe_text(field(f, "photo_url"), kMaxUrl)};
            // A cut address points at nothing: a photo address past the bound is not kept.
            if (field(f, "photo_url").size() > kMaxUrl) d.photo_url.clear();
            // A new player's first free batch is due at once; the period runs from that grant.
            d.tickets_period_start = now - settings_.free_tickets_period_seconds;
            if (proof.present) {
                // A provider's account is its own player row: the row named by its subject.
                if (user_id != proof.subject) return error("the sign-in is another player's");
                if (!proof.nonce_key.empty() &&
                    !storage_.use_sign_in_nonce(proof.nonce_key, proof.nonce_until, now)) {
                    return error("this sign-in was used already");
                }
            } else if (!session && storage_.has_identity(user_id)) {
                // (A session of such a player was opened with the provider's token.)
                return error("this player signs in with their provider");
            }
            // New players from one address are limited; known ones sign in freely. With a
            // session the bucket was asked when the player's device key was registered.
            if (limits_ && !session && !storage_.find_player(user_id) &&
                !limits_->take_creation(peer)) {
                return Reply(429, "too many new players from this address");
            }
            if (proof.present && storage_.link_identity(proof.issuer, proof.subject, user_id,
                                                        now) == IdentityLink::other_player) {
                return error("this user id belongs to another sign-in");
            }
            return storage_.login(d, now) ? std::string(protocol::kExistingUserLogin)
                                          : "New User Login Success";
        }
        case Action::get_all_user_data: {
            auto p = storage_.find_player(user_id);
            if (!p) return kUnknownPlayer;
            auto or_null = [](bool has, const std::string& v) {
                return has ? v : std::string("NULL");
            };
            std::string coins = p->balances ? std::to_string(p->balances->coins) : "";
            std::string dollars = p->balances ? format_decimal(p->balances->dollars) : "";
            std::string tickets = p->tickets ? std::to_string(*p->tickets) : "";
            // Stored texts are safe already; rows from before that rule get their safe form here.
            std::string fields[] = {
                safe_text(p->email, kMaxName),                          // 0
                safe_text(p->first_name, kMaxName),                     // 1
                safe_text(p->last_name, kMaxName),                      // 2
                safe_text(p->phone_number, kMaxShortText),              // 3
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
            if (!fits_reply(d.email, kMaxName) || !fits_reply(d.first_name, kMaxName) ||
                !fits_reply(d.last_name, kMaxName) || !fits_reply(d.phone_number, kMaxShortText)) {
                return error(
                    "a name, e-mail or phone number is too long or holds ';', \"@#$%^\", "
                    "\"Error\", \"NULL\" or \"Lottery Expired\"");
            }
            return storage_.update_profile(user_id, d) ? kOk : kUnknownPlayer;
        }
        case Action::get_user_login_time: {
            auto p = storage_.find_player(user_id);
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
                // The game does not test this reply: only a 4xx keeps it on the picking screen.
                if (!line) return Reply(400, std::string(names[i]) + ": " + why);
                lines.lines[i] = *line;
            }
            auto p = storage_.find_player(user_id);
            if (!p) return kUnknownPlayer;
            if (p->lines) {
                // Lines whose draw has taken place stay with it until it is collected; the game
                // opens its countdown anyway and goes on to that draw.
                std::int64_t at = schedule_.draw_time(p->lines->draw_id);
                if (now >= at && now < at + settings_.collection_window_seconds) {
                    return error("the stored lines wait for their draw to be collected");
                }
            }
            lines.draw_id = open_draw(now);
            // The draw's seed is fixed before any line joins it.
            fix_seed(lines.draw_id, now, fx);
            // The storage refuses a draw whose numbers are stored or whose seed is revealed
            // (another instance's clock may be ahead of this one's): the player picks again.
            if (storage_.set_lines(user_id, lines)) return kOk;
            return Reply(409, "the draw has taken place: pick again for the next one");
        }
        case Action::get_user_numbers: {
            auto p = storage_.find_player(user_id);
            if (!p) return kUnknownPlayer;
            if (!p->lines) return std::string(protocol::kNullMarker);
            return p->lines->lines[0] + ";" + p->lines->lines[1] + ";" + p->lines->lines[2];
        }
        case Action::get_count_down: {
            auto p = storage_.find_player(user_id);
            if (!p) return kUnknownPlayer;
            const std::int64_t open = open_draw(now);
            std::int64_t draw = p->lines ? p->lines->draw_id : open;
            std::int64_t at = schedule_.draw_time(draw);
            fix_seed(open, now, fx);
            if (now < at) return format_hms(at - now);
            if (now < at + settings_.collection_window_seconds) return format_hms(0);
            return std::string(protocol::kLotteryExpired);
        }
        case Action::draw_lottery: {
            auto p = storage_.find_player(user_id);
            if (!p) return kUnknownPlayer;
            if (!p->lines) return error("no lines stored");
            std::int64_t at = schedule_.draw_time(p->lines->draw_id);
            if (now < at) return error("the draw has not taken place yet");
            if (now >= at + settings_.collection_window_seconds) {
                return error("the draw can no longer be collected");
            }
            // The numbers follow from the draw's seed, fixed before its lines were stored;
            // they are stored at the first request after the draw time, and the first stored
            // numbers of a draw stay (lines from before seeds were kept get a seed now, which
            // its proof shows as fixed after the draw time).
            const std::int64_t id = p->lines->draw_id;
            if (chain_draw(id)) {
                // The chain decides; a row found in the table does not.
                std::optional<DrawSeed> seed = known_seed(id, fx);
                if (!seed) return error("no seed was fixed for this draw");
                Draw drawn{id, numbers_from_seed(seed->seed), at};
                if (!storage_.get_draw(id)) storage_.get_or_create_draw(drawn);
                metrics().draw_collected();
                return numbers_text(drawn.numbers);
            }
            std::optional<Draw> d = storage_.get_draw(id);
            if (!d) {
                std::optional<DrawSeed> seed = known_seed(id, fx);
                if (!seed) seed = storage_.get_or_create_seed(DrawSeed{id, new_seed_hex(), now});
                d = storage_.get_or_create_draw(Draw{id, numbers_from_seed(seed->seed), at});
            }
            metrics().draw_collected();
            return numbers_text(d->numbers);
        }
        case Action::get_draw_commitment: {
            const std::int64_t open = open_draw(now);
            std::int64_t id = open;
            if (const std::string* draw_field = f.find("draw_id")) {
                auto asked = parse_draw_id(*draw_field);
                if (!asked || *asked < 0) return error("draw_id is not a draw number");
                if (*asked > open) return error("the draw is not open yet");
                id = *asked;
            } else if (!user_id.empty()) {
                // The draw the player's countdown counts to.
                if (!valid_user_id(user_id)) return error("invalid user id");
                auto p = storage_.find_player(user_id);
                if (!p) return kUnknownPlayer;
                if (p->lines) id = p->lines->draw_id;
            }
            if (id == open) return commitment_reply(fix_seed(open, now, fx));
            auto seed = known_seed(id, fx);
            if (!seed) return error("no seed was fixed for this draw");
            return commitment_reply(*seed);
        }
        case Action::get_draw_proof: {
            auto id = parse_draw_id(field(f, "draw_id"));
            if (!id || *id < 0) return error("draw_id is not a draw number");
            if (*id >= open_draw(now)) return error("the draw has not taken place yet");
            auto seed = known_seed(*id, fx);
            if (!seed) return error("no seed was fixed for this draw");
            std::optional<Draw> d = storage_.get_draw(*id);
            if (chain_draw(*id)) {
                Draw drawn{*id, numbers_from_seed(seed->seed), schedule_.draw_time(*id)};
                if (!d) storage_.get_or_create_draw(drawn);
                d = drawn;
            } else if (!d) {
                d = storage_.get_or_create_draw(
                    Draw{*id, numbers_from_seed(seed->seed), schedule_.draw_time(*id)});
            }
            return commitment_reply(*seed) + ";" + seed->seed + ";" + numbers_text(d->numbers);
        }
        case Action::get_draw_anchors: {
            if (!key_) return error("no draw chain is published");
            const std::int64_t open = open_draw(now);
            if (chain_draw(open)) fix_seed(open, now, fx);
            std::string out;
            for (const DrawAnchor& a : storage_.anchors()) {
                if (!out.empty()) out += protocol::kAnchorSeparator;
                out += std::to_string(a.chain) + ";" + std::to_string(a.first_draw) + ";" +
                       std::to_string(a.length) + ";" + a.anchor + ";" +
                       std::to_string(a.published_at);
            }
            if (out.empty()) return error("no draw chain is published");
            return out;
        }
        case Action::get_session_challenge: {
            const std::string& device = field(f, "device_id");
            if (!valid_device_id(device)) return error("invalid device id");
            SessionChallenge c{user_id, device, new_session_token(), now + kChallengeSeconds};
            storage_.put_challenge(c, now);
            return c.challenge;
        }
        case Action::open_session:
            return open_session(f, user_id, now, peer, proof);
        case Action::close_session:
            if (!session) return error("no session to end");
            storage_.revoke_session(user_id, session->id, now);
            return kOk;
        case Action::delete_user_numbers:
            return storage_.delete_lines(user_id) ? kOk : kUnknownPlayer;
        case Action::get_jackpot_value:
            return format_decimal(settings_.jackpot);
        case Action::update_lottery_count:
            return storage_.increment_counter(user_id, Counter::lottery) ? kOk : kUnknownPlayer;
        case Action::get_currency: {
            auto p = storage_.find_player(user_id);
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
            if (!settings_.authoritative_wallet) {
                return storage_.apply_wallet_change(user_id, ch, now) ? kOk : kUnknownPlayer;
            }
            // The server keeps the wallet: a push may spend (lower) what is stored, never raise
            // it; a rise is a balance the ledger does not explain.
            auto no_rise = [&](const std::optional<Balances>& b,
                               const std::optional<std::int32_t>& t) {
                const Balances have = b.value_or(Balances{});
                if (ch.balances.coins > have.coins) return false;
                if (ch.balances.dollars > have.dollars &&
                    !claims(have.dollars, ch.balances.dollars))
                    return false;
                return !ch.tickets || *ch.tickets <= t.value_or(0);
            };
            switch (storage_.apply_checked_wallet_change(user_id, ch, no_rise, now)) {
                case WalletResult::applied:
                    return kOk;
                case WalletResult::refused:
                    return error("the wallet does not hold this much: only the server adds to it");
                case WalletResult::unknown_player:
                    return kUnknownPlayer;
            }
            return kUnknownPlayer;
        }
        case Action::get_user_data_scratch: {
            auto p = storage_.find_player(user_id);
            if (!p) return kUnknownPlayer;
            if (!p->balances || !p->tickets) return error("no scratch data stored");
            return std::to_string(p->balances->coins) + ";" + format_decimal(p->balances->dollars) +
                   ";" + std::to_string(*p->tickets);
        }
        case Action::update_scratch_count:
            return storage_.increment_counter(user_id, Counter::scratch) ? kOk : kUnknownPlayer;
        case Action::set_special_tickets: {
            const std::string& name = field(f, "special_ticket");
            if (name.empty() || !fits_reply(name, kMaxShortText)) {
                return error("a ticket name must be 1 to 128 bytes without separators or markers");
            }
            switch (storage_.add_special_ticket(user_id, name, settings_.max_special_tickets)) {
                case SpecialTicketResult::listed:
                    return kOk;
                case SpecialTicketResult::unknown_player:
                    return kUnknownPlayer;
                case SpecialTicketResult::list_full:
                    return error("the list of special tickets is full");
            }
            return kUnknownPlayer;
        }
        case Action::get_special_tickets: {
            auto p = storage_.find_player(user_id);
            return p ? p->special_tickets : kUnknownPlayer;
        }
        case Action::set_two_day_tciket_time: {
            const std::string& value = field(f, "two_day_time_value");
            if (!fits_reply(value, kMaxShortText)) {
                return error("the time text is too long or holds a separator or marker");
            }
            return storage_.set_two_day_time(user_id, value) ? kOk : kUnknownPlayer;
        }
        case Action::get_two_day_tciket_time: {
            auto p = storage_.find_player(user_id);
            return p ? p->two_day_time : kUnknownPlayer;
        }
        case Action::add_user_to_winners:
        case Action::add_user_to_prize_winners:
        case Action::redeem_cash:
        case Action::redeem_gift_card:
            return add_winner(action, f, now, fx);
        case Action::get_all_winners:
            return *winners_reply();
        case Action::get_tickets_time: {
            auto p = storage_.find_player(user_id);
            if (!p) return kUnknownPlayer;
            std::int64_t due = p->tickets_period_start + settings_.free_tickets_period_seconds;
            return format_hms(due > now ? due - now : 0);
        }
        case Action::update_tickets_time_stamp:
            return storage_.restart_tickets_period(user_id, now) ? kOk : kUnknownPlayer;
        case Action::play_scratch_ticket:
            return play_scratch_ticket(f, user_id, now);
        case Action::get_daily_reward: {
            if (!settings_.authoritative_wallet) {
                return error("the game keeps the wallet on this server");
            }
            if (!storage_.find_player(user_id)) return kUnknownPlayer;
            return calendar_reply(calendar_state(storage_.last_daily_claim(user_id), now,
                                                 settings_.calendar_days.size()));
        }
        case Action::claim_daily_reward:
            return claim_daily_reward(f, user_id, now);
    }
    return error("unknown action");
}

Reply Backend::play_scratch_ticket(const Fields& f, const std::string& user_id, std::int64_t now) {
    if (!settings_.authoritative_wallet) return error("the game keeps the wallet on this server");
    auto ticket = parse_int32(field(f, "ticket"));
    if (!ticket || *ticket < 1 || *ticket > protocol::kTicketPositions) {
        return error("no such ticket");
    }
    const std::string& key = field(f, "play_key");
    if (!valid_play_key(key)) {
        return error("a play key is 1 to 64 letters, digits, '-' or '_'");
    }
    const int max_names = settings_.max_special_tickets;
    auto decide = [&](const PlayView& view) {
        return decide_play(view, *ticket, draw_scratch_row(*ticket), max_names);
    };
    ScratchPlay play;
    std::string refusal;
    switch (storage_.play_scratch(user_id, key, decide, now, play, refusal)) {
        case PlayResult::played:
            return play_reply(play);
        case PlayResult::replayed:
            // The first answer again: a retry never charges or pays twice.
            if (play.ticket != *ticket) return error("the play key was used for another ticket");
            return play_reply(play);
        case PlayResult::refused:
            return error(refusal);
        case PlayResult::unknown_player:
            return kUnknownPlayer;
    }
    return kUnknownPlayer;
}

Reply Backend::claim_daily_reward(const Fields& f, const std::string& user_id, std::int64_t now) {
    if (!settings_.authoritative_wallet) return error("the game keeps the wallet on this server");
    const std::string& key = field(f, "claim_key");
    if (!valid_play_key(key)) {
        return error("a claim key is 1 to 64 letters, digits, '-' or '_'");
    }
    auto decide = [&](const ClaimView& view) {
        return decide_claim(view, now, settings_.calendar_days, settings_.wheel_sectors,
                            wheel_draw);
    };
    DailyClaim claim;
    std::string refusal;
    switch (storage_.claim_daily_reward(user_id, key, decide, now, claim, refusal)) {
        case ClaimResult::claimed:
        case ClaimResult::replayed:
            // A retry gets the first answer again: nothing is paid twice.
            return claim_reply(claim);
        case ClaimResult::refused:
            return error(refusal);
        case ClaimResult::unknown_player:
            return kUnknownPlayer;
    }
    return kUnknownPlayer;
}

Reply Backend::add_winner(Action action, const Fields& f, std::int64_t now, Effects& fx) {
    const bool cash = action == Action::add_user_to_winners || action == Action::redeem_cash;
    // A whole redemption: the server sends its e-mails, and the game lowers no balance itself.
    const bool redeem = action == Action::redeem_cash || action == Action::redeem_gift_card;
    const std::string& user_id = field(f, protocol::kUserIdField);
    const MailAccount& account = cash ? settings_.mail.cash : settings_.mail.gift;
    std::string email;
    if (redeem) {
        if (!account.ready()) return error("redemption is not set up");
        email = field(f, "email");
        if (!protocol::is_mailbox(email)) return error("email is not a mailbox");
    }
    Winner w;
    w.user_id = user_id;
    // The names are the player state's, which may hold what a sign-in service gave: they get
    // the same safe form as at sign-in. An empty last name is accepted as at sign-in.
    w.first_name = safe_text(field(f, "first_name"), kMaxName);
    w.last_name = safe_text(field(f, "last_name"), kMaxName);
    w.profile_url = field(f, "profile_url");
    w.at = now;
    if (!is_image_string(w.profile_url)) return error("profile_url is not an image string");
    // A photo past the bound is not kept (the redemption goes on without it); the reply says so,
    // and still reads as a success to the game.
    const bool photo_dropped = w.profile_url.size() > settings_.max_winner_image_bytes;
    if (photo_dropped) w.profile_url.clear();
    const char* amount_field = cash ? "cash_amount" : "prize_value";
    auto amount = parse_decimal(field(f, amount_field));
    if (!amount || *amount < 0 || *amount > kMaxDollars) {
        return error(std::string(amount_field) + " is not a number from 0");
    }

    std::string card_name;  // a gift card's name, without its currency
    Redemption r;
    r.email = email;
    RedeemCheck check;
    // Only the winners entries may find their balance lowered already by the game's own write:
    // a redemption lowers it itself, so a wallet write just before it is no payment.
    const std::int64_t grace_from =
        redeem ? std::numeric_limits<std::int64_t>::max() : now - settings_.redeem_grace_seconds;
    if (cash) {
        w.prize_value = "0";
        w.cash_amount = format_decimal(*amount);
        r.kind = "cash";
        r.amount = *amount;
        r.currency = "dollars";
        const double min_dollars = settings_.cash_redeem_min_dollars;
        const std::int64_t born_by =
            now - std::int64_t{settings_.cash_redeem_min_account_days} * 86400;
        const double want = *amount;
        check = [=](const WalletView& v) -> RedeemDecision {
            if (v.created_at > born_by) return {error("the account is too young to redeem"), {}};
            if (want < min_dollars) return {error("the amount is below the minimum"), {}};
            if (!v.balances) return {error("no balance is stored"), {}};
            // The whole stored balance is redeemed (and recorded, whatever digits the claim had):
            // the server empties it here.
            if (claims(v.balances->dollars, want)) {
                return {"", {v.balances->coins, 0}, v.balances->dollars};
            }
            // Or the game's own zeroing got here first: the balance it replaced is the amount.
            const auto& l = v.last;
            if (l && is_wallet_write(*l) && l->at >= grace_from && l->old_balances &&
                claims(l->old_balances->dollars, want) && l->new_balances == *v.balances &&
                l->new_balances.dollars < want) {
                return {"", *v.balances, l->old_balances->dollars};
            }
            return {error("the amount is not the stored balance"), {}};
        };
    } else {
        w.prize_name = field(f, "prize_name");
        w.prize_value = format_decimal(*amount);
        w.cash_amount = "0";
        if (w.prize_name.empty() || !fits_reply(w.prize_name, kMaxName)) {
            return error("prize_name must be 1 to 256 bytes without separators or markers");
        }
        std::string_view name = w.prize_name;
        bool coins = name.ends_with(" - Coins");
        if (!coins && !name.ends_with(" - Dollars")) {
            return error("prize_name must end with \" - Coins\" or \" - Dollars\"");
        }
        name.remove_suffix(coins ? 8 : 10);
        card_name = name;
        auto card = settings_.gift_cards.find(std::string(name));
        if (card == settings_.gift_cards.end() || card->second.coins != coins ||
            !claims(card->second.prize_value, *amount)) {
            return error("no such gift card");
        }
        r.kind = "gift_card";
        r.prize_name = w.prize_name;
        r.amount = card->second.cost;
        r.currency = coins ? "coins" : "dollars";
        const double cost = card->second.cost;
        // The game compares the balance with the cost but takes whole coins only.
        const double taken = coins ? std::trunc(cost) : cost;
        check = [=](const WalletView& v) -> RedeemDecision {
            if (!v.balances) return {error("no balance is stored"), {}};
            auto held = [&](const Balances& b) { return coins ? double(b.coins) : b.dollars; };
            // The game sends the entry and its lowered balance together, and either may arrive
            // first. When the lowering did (the newest wallet write took this card's cost from a
            // balance that covered it, at most redeem_grace_seconds ago), the cost is taken: what
            // it left may cover the card again, but nothing more is taken. Looked at before the
            // balance, so that one redemption takes its cost once whatever the order.
            const auto& l = v.last;
            if (l && is_wallet_write(*l) && l->at >= grace_from && l->old_balances &&
                l->new_balances == *v.balances && held(*l->old_balances) >= cost &&
                (coins ? std::int64_t{l->old_balances->coins} - l->new_balances.coins ==
                             static_cast<std::int64_t>(taken)
                       : took_dollars(l->old_balances->dollars, l->new_balances.dollars, taken))) {
                return {"", *v.balances};
            }
            if (held(*v.balances) >= cost) {
                Balances after = *v.balances;
                if (coins) {
                    after.coins -= static_cast<std::int32_t>(taken);
                } else {
                    after.dollars -= taken;
                }
                return {"", after};
            }
            return {error("the stored balance does not cover the card"), {}};
        };
    }
    // The balances an accepted check leaves, for the redemption's reply.
    Balances after;
    if (redeem) {
        r.mails = cash ? cash_redemption_mails(settings_.mail, w.first_name, w.last_name,
                                               format_decimal(game_dollars(*amount)), email)
                       : gift_redemption_mails(settings_.mail, w.first_name, w.last_name, card_name,
                                               email);
        check = [inner = std::move(check), &after](const WalletView& v) {
            RedeemDecision d = inner(v);
            if (d.refusal.empty()) after = d.balances;
            return d;
        };
    }
    std::string refusal;
    RedeemResult result = storage_.redeem(user_id, std::string(protocol::action_info(action).name),
                                          check, w, r, now, 2 * settings_.winners_limit, refusal);
    switch (result) {
        case RedeemResult::accepted:
            fx.winners_changed = true;
            if (redeem) {
                fx.mail_queued = true;
                return kOk + ";" + std::to_string(after.coins) + ";" +
                       format_decimal(after.dollars);
            }
            if (photo_dropped) {
                return kOk + " (the photo was not kept: over " +
                       std::to_string(settings_.max_winner_image_bytes) + " bytes)";
            }
            return kOk;
        case RedeemResult::refused:
            return refusal;
        case RedeemResult::unknown_player:
            return kUnknownPlayer;
    }
    return kUnknownPlayer;
}

std::shared_ptr<const std::string> Backend::winners_reply() {
    auto fresh = std::chrono::milliseconds(settings_.winners_cache_ms);
    // Where other servers may change the board too (PostgreSQL), the stored version says whether
    // the kept reply is still the board; read before the rows, so that a change committed in
    // between makes the next request build it again.
    const std::optional<std::int64_t> stored =
        fresh.count() > 0 ? storage_.winners_version() : std::nullopt;
    const bool versioned = stored.has_value();
    const std::int64_t version = stored.value_or(0);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(winners_mutex_);
        if (winners_cached_ &&
            (versioned ? version == winners_version_
                       : std::chrono::steady_clock::now() - winners_built_ < fresh)) {
            return winners_cached_;
        }
        generation = winners_generation_;
    }
    std::string out;
    std::string record;
    for (const Winner& w : storage_.list_winners(settings_.winners_limit)) {
        // Rows from before the safe-form rule get it here; the image string is checked on entry.
        record = safe_text(w.first_name, kMaxName) + ";" + safe_text(w.last_name, kMaxName) + ";" +
                 safe_text(w.prize_name, kMaxName) + ";" + w.prize_value + ";" + w.cash_amount +
                 ";";
        // Rows stored under a larger photo bound are sent without their photo.
        if (w.profile_url.size() <= settings_.max_winner_image_bytes) record += w.profile_url;
        // The reply's bound: the newest records that fit, none cut.
        const std::size_t separator = out.empty() ? 0 : protocol::kWinnerSeparator.size();
        if (out.size() + separator + record.size() > settings_.max_winners_reply_bytes) break;
        if (separator) out += protocol::kWinnerSeparator;
        out += record;
    }
    auto built = std::make_shared<const std::string>(std::move(out));
    std::lock_guard lock(winners_mutex_);
    // A winner added while this was read makes it stale: it is answered once, not kept.
    if (generation == winners_generation_) {
        winners_cached_ = built;
        winners_built_ = std::chrono::steady_clock::now();
        winners_version_ = version;
    }
    return built;
}

}  // namespace zestory::server
