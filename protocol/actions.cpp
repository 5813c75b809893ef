#include "protocol/actions.h"

#include <algorithm>

namespace zestory::protocol {
namespace {

using F = std::string_view;

constexpr F kOnlyUser[] = {"user_id"};
constexpr F kLogin[] = {"user_id", "email", "first_name", "last_name", "photo_url"};
constexpr F kProfile[] = {"user_id", "email", "first_name", "last_name", "phone_number"};
constexpr F kNumbers[] = {"user_id", "numbers1", "numbers2", "numbers3"};
constexpr F kCurrency[] = {"user_id", "currency1", "currency2"};
constexpr F kScratch[] = {"user_id", "currency1", "currency2", "tickets"};
constexpr F kSpecial[] = {"special_ticket", "user_id"};
constexpr F kTwoDay[] = {"user_id", "two_day_time_value"};
constexpr F kWinner[] = {"user_id", "first_name", "last_name", "profile_url", "cash_amount"};
constexpr F kDrawId[] = {"draw_id"};
constexpr F kDevice[] = {"user_id", "device_id"};
constexpr F kPlay[] = {"user_id", "ticket", "play_key"};
constexpr F kClaim[] = {"user_id", "claim_key"};
constexpr F kPrizeWinner[] = {"user_id",     "first_name", "last_name",
                              "profile_url", "prize_name", "prize_value"};

constexpr F kRedeemCash[] = {"user_id",     "first_name",  "last_name",
                             "profile_url", "cash_amount", "email"};
constexpr F kRedeemGift[] = {"user_id",    "first_name",  "last_name", "profile_url",
                             "prize_name", "prize_value", "email"};

constexpr std::span<const F> kNoFields{};

using enum Action;
using enum MarkerTest;
using enum Access;

constexpr ActionInfo kActions[] = {
    {set_login_data, "set_login_data", write, kLogin, strict, false},
    {get_all_user_data, "get_all_user_data", read, kOnlyUser, strict, false},
    {edit_profile_data, "edit_profile_data", write, kProfile, strict, false},
    {get_user_login_time, "get_user_login_time", read, kOnlyUser, loose, false},
    {update_tutorial_trigger, "update_tutorial_trigger", write, kOnlyUser, none, false},
    {get_game_version, "get_game_version", read, kNoFields, loose, false},
    {set_user_numbers, "set_user_numbers", write, kNumbers, none, false},
    {get_user_numbers, "get_user_numbers", read, kOnlyUser, strict, true},
    {get_count_down, "get_count_down", read, kOnlyUser, strict, false},
    {draw_lottery, "draw_lottery", write, kOnlyUser, strict, false},
    {delete_user_numbers, "delete_user_numbers", write, kOnlyUser, none, false},
    {get_jackpot_value, "get_jackpot_value", read, kNoFields, loose, false},
    {update_lottery_count, "update_lottery_count", write, kOnlyUser, none, false},
    {get_currency, "get_currency", read, kOnlyUser, strict, true},
    {update_currency, "update_currency", write, kCurrency, none, false},
    {get_user_data_scratch, "get_user_data_scratch", read, kOnlyUser, strict, false},
    {update_user_data_scratch, "update_user_data_scratch", write, kScratch, none, false},
    {update_scratch_count, "update_scratch_count", write, kOnlyUser, none, false},
    {set_special_tickets, "set_special_tickets", write, kSpecial, none, false},
    {get_special_tickets, "get_special_tickets", read, kOnlyUser, loose, false},
    {set_two_day_tciket_time, "set_two_day_tciket_time", write, kTwoDay, none, false},
    {get_two_day_tciket_time, "get_two_day_tciket_time", read, kOnlyUser, loose, false},
    {add_user_to_winners, "add_user_to_winners", write, kWinner, none, false},
    {add_user_to_prize_winners, "add_user_to_prize_winners", write, kPrizeWinner, strict, false},
    {get_all_winners, "get_all_winners", read, kNoFields, strict, false},
    // The free-ticket timer tests these by the transport outcome only.
    {get_tickets_time, "get_tickets_time", read, kOnlyUser, loose, false},
    {update_tickets_time_stamp, "update_tickets_time_stamp", write, kOnlyUser, none, false},
    // The draw proofs. "get_draw_commitment" may also carry "user_id" or "draw_id" (optional).
    {get_draw_commitment, "get_draw_commitment", read, kNoFields, strict, false},
    {get_draw_proof, "get_draw_proof", read, kDrawId, strict, false},
    // The published ends of the draws' seed chains: every chain draw verifies against them.
    {get_draw_anchors, "get_draw_anchors", read, kNoFields, strict, false},
    // Sessions. "open_session" also carries its proof (optional fields: "public_key" at a
    // device's first registration, "challenge", "signature"); "close_session" the session.
    {get_session_challenge, "get_session_challenge", write, kDevice, strict, false},
    {open_session, "open_session", write, kDevice, strict, false},
    {close_session, "close_session", write, kOnlyUser, strict, false},
    // A redemption: "Success;COINS;DOLLARS" (the balances after it) or an "Error!" refusal.
    {redeem_cash, "redeem_cash", write, kRedeemCash, strict, false},
    {redeem_gift_card, "redeem_gift_card", write, kRedeemGift, strict, false},
    // A scratch ticket played on the server: "ticket" its position 1 to 12, "play_key" the
    // game's own key for this play (a retry with it answers the first reply again).
    {play_scratch_ticket, "play_scratch_ticket", write, kPlay, strict, false},
    // The daily reward calendar: the state, and the claim of today's day ("claim_key" the
    // game's own key for this claim; a retry with it answers the first reply again).
    {get_daily_reward, "get_daily_reward", read, kOnlyUser, strict, false},
    {claim_daily_reward, "claim_daily_reward", write, kClaim, strict, false},
};

constexpr bool in_enum_order() {
    for (std::size_t i = 0; i < std::size(kActions); ++i) {
        if (static_cast<std::size_t>(kActions[i].action) != i) return false;
    }
    return true;
}
static_assert(in_enum_order(), "kActions must list the actions in the order of enum Action");

// Every action has its row. The switch names each action and has no default, so that an action
// added to the enum does not compile until it is named here; once named, the count below asks
// for its row (and the row for its access).
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr bool named(Action a) {
    switch (a) {
        case set_login_data:
        case get_all_user_data:
        case edit_profile_data:
        case get_user_login_time:
        case update_tutorial_trigger:
        case get_game_version:
        case set_user_numbers:
        case get_user_numbers:
        case get_count_down:
        case draw_lottery:
        case delete_user_numbers:
        case get_jackpot_value:
        case update_lottery_count:
        case get_currency:
        case update_currency:
        case get_user_data_scratch:
        case update_user_data_scratch:
        case update_scratch_count:
        case set_special_tickets:
        case get_special_tickets:
        case set_two_day_tciket_time:
        case get_two_day_tciket_time:
        case add_user_to_winners:
        case add_user_to_prize_winners:
        case get_all_winners:
        case get_tickets_time:
        case update_tickets_time_stamp:
        case get_draw_commitment:
        case get_draw_proof:
        case get_draw_anchors:
        case get_session_challenge:
        case open_session:
        case close_session:
        case redeem_cash:
        case redeem_gift_card:
        case play_scratch_ticket:
        case get_daily_reward:
        case claim_daily_reward:
            return true;
    }
    return false;
}
#pragma GCC diagnostic pop

constexpr std::size_t named_count() {
    std::size_t n = 0;
    for (int i = 0; i < 1024; ++i) n += named(static_cast<Action>(i)) ? 1 : 0;
    return n;
}
static_assert(named_count() == std::size(kActions), "every action needs its row in kActions");

}  // namespace

std::span<const ActionInfo> all_actions() {
    return kActions;
}

// Uses the enum value as an index without a bounds check, so the argument must be a listed
// enumerator. The reference is to the constant table and stays valid.
const ActionInfo& action_info(Action action) {
    return kActions[static_cast<std::size_t>(action)];
}

// The match is exact and case-sensitive. An unknown name gives an empty optional, which the caller
// has to test before using it.
std::optional<Action> find_action(std::string_view name) {
    for (const ActionInfo& a : kActions) {
        if (a.name == name) return a.action;
    }
    return std::nullopt;
}

// Looks at the listed fields only. For get_draw_commitment it returns false, although that request
// may carry a user id as an option.
bool sends_user_id(const ActionInfo& info) {
    return std::find(info.fields.begin(), info.fields.end(), kUserIdField) != info.fields.end();
}

bool sends_session(const ActionInfo& info) {
    return sends_user_id(info) && info.action != Action::get_session_challenge &&
           info.action != Action::open_session;
}

std::string session_proof_message(std::string_view challenge, std::string_view user_id,
                                  std::string_view device_id) {
    std::string m = "zestory session\n";
    m.append(challenge).append("\n").append(user_id).append("\n").append(device_id);
    return m;
}

}  // namespace zestory::protocol
