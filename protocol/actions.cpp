/*
 * Holds the table that describes each backend action: its wire name, its fields in wire order and
 * how its reply is tested. Lookup by enum value indexes the table directly, and lookup by wire
 * name searches it. The direct index relies on the rows following the enum's order, which is
 * checked at compile time.
 */
#include "protocol/actions.h"

#include <algorithm>

namespace zestory::protocol {
namespace {

using F = std::string_view;

// The order inside each list is the wire order, so moving a name changes the form that is sent.
// The key and flag fields are not listed here.
constexpr F kOnlyUser[] = {"user_id"};
constexpr F kLogin[] = {"user_id", "email", "first_name", "last_name", "photo_url"};
constexpr F kProfile[] = {"user_id", "email", "first_name", "last_name", "phone_number"};
constexpr F kNumbers[] = {"user_id", "numbers1", "numbers2", "numbers3"};
constexpr F kCurrency[] = {"user_id", "currency1", "currency2"};
constexpr F kScratch[] = {"user_id", "currency1", "currency2", "tickets"};
// Here the ticket comes before the user id, unlike the other lists that carry one.
constexpr F kSpecial[] = {"special_ticket", "user_id"};
constexpr F kTwoDay[] = {"user_id", "two_day_time_value"};
constexpr F kWinner[] = {"user_id", "first_name", "last_name", "profile_url", "cash_amount"};
constexpr F kDrawId[] = {"draw_id"};
constexpr F kPrizeWinner[] = {"user_id",     "first_name", "last_name",
                              "profile_url", "prize_name", "prize_value"};

constexpr std::span<const F> kNoFields{};

using enum Action;
using enum MarkerTest;

// Each row's span points at one of the constant arrays above, which live as long as the program,
// so callers may keep the span. The name strings are the wire format, unusual spellings included,
// and must match on both sides.
constexpr ActionInfo kActions[] = {
    {set_login_data, "set_login_data", kLogin, strict, false},
    {get_all_user_data, "get_all_user_data", kOnlyUser, strict, false},
    {edit_profile_data, "edit_profile_data", kProfile, strict, false},
    {get_user_login_time, "get_user_login_time", kOnlyUser, loose, false},
    {update_tutorial_trigger, "update_tutorial_trigger", kOnlyUser, none, false},
    {get_game_version, "get_game_version", kNoFields, loose, false},
    {set_user_numbers, "set_user_numbers", kNumbers, none, false},
    {get_user_numbers, "get_user_numbers", kOnlyUser, strict, true},
    {get_count_down, "get_count_down", kOnlyUser, strict, false},
    {draw_lottery, "draw_lottery", kOnlyUser, strict, false},
    {delete_user_numbers, "delete_user_numbers", kOnlyUser, none, false},
    {get_jackpot_value, "get_jackpot_value", kNoFields, loose, false},
    {update_lottery_count, "update_lottery_count", kOnlyUser, none, false},
    {get_currency, "get_currency", kOnlyUser, strict, true},
    {update_currency, "update_currency", kCurrency, none, false},
    {get_user_data_scratch, "get_user_data_scratch", kOnlyUser, strict, false},
    {update_user_data_scratch, "update_user_data_scratch", kScratch, none, false},
    {update_scratch_count, "update_scratch_count", kOnlyUser, none, false},
    {set_special_tickets, "set_special_tickets", kSpecial, none, false},
    {get_special_tickets, "get_special_tickets", kOnlyUser, loose, false},
    {set_two_day_tciket_time, "set_two_day_tciket_time", kTwoDay, none, false},
    {get_two_day_tciket_time, "get_two_day_tciket_time", kOnlyUser, loose, false},
    {add_user_to_winners, "add_user_to_winners", kWinner, none, false},
    {add_user_to_prize_winners, "add_user_to_prize_winners", kPrizeWinner, strict, false},
    {get_all_winners, "get_all_winners", kNoFields, strict, false},
    // The free-ticket timer tests these by the transport outcome only.
    {get_tickets_time, "get_tickets_time", kOnlyUser, loose, false},
    {update_tickets_time_stamp, "update_tickets_time_stamp", kOnlyUser, none, false},
    // The draw proofs. "get_draw_commitment" may also carry "user_id" or "draw_id" (optional).
    {get_draw_commitment, "get_draw_commitment", kNoFields, strict, false},
    {get_draw_proof, "get_draw_proof", kDrawId, strict, false},
};

// Compares each row's enum value with its position, so row 0 must be set_login_data and row 1
// get_all_user_data.
constexpr bool in_enum_order() {
    for (std::size_t i = 0; i < std::size(kActions); ++i) {
        if (static_cast<std::size_t>(kActions[i].action) != i) return false;
    }
    return true;
}
// Swapping two rows stops the build here; otherwise action_info would return another action's
// fields.
static_assert(in_enum_order(), "kActions must list the actions in the order of enum Action");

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

}  // namespace zestory::protocol
