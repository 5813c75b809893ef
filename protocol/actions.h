// The backend actions as both sides speak them: wire names, the fields each action sends in wire
// order, and the reply separators and markers. The game's backend client builds its forms from
// this table and the server reads requests with it, so the two can never drift apart.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zestory::protocol {

// Fields every request carries.
inline constexpr std::string_view kApiKeyField = "api_key";
inline constexpr std::string_view kUserIdField = "user_id";
// The signed-in session, appended after an action's own fields by a client that holds one (a
// peer that speaks only the bare protocol sends none; a server with "require_sessions" then
// refuses it). 64 lowercase hex digits.
inline constexpr std::string_view kSessionField = "session";
// A refused session: HTTP status 401 with a body that starts with this text and goes on with a
// one-line reason ("signed out: the session has expired"). Nothing changes on the server.
inline constexpr int kSignedOutStatus = 401;
inline constexpr std::string_view kSignedOutPrefix = "signed out: ";
// The value of the action flag field.
inline constexpr std::string_view kFlagValue = "true";

// Reply separators and markers.
inline constexpr std::string_view kLineSeparator = ",";    // numbers of a line; the two balances
inline constexpr std::string_view kRecordSeparator = ";";  // fields of a record; the three lines
inline constexpr std::string_view kTimeSeparator = ":";    // hours:minutes:seconds
inline constexpr std::string_view kWinnerSeparator = "@#$%^";   // between winner records
inline constexpr std::string_view kImageByteSeparator = "@*@";  // bytes of the winner image string
inline constexpr std::string_view kErrorMarker = "Error!";      // strict test
inline constexpr std::string_view kLooseErrorMarker = "Error";  // loose test
inline constexpr std::string_view kNullMarker = "NULL";
inline constexpr std::string_view kAnchorSeparator = "\n";  // between the draw chains' anchors
inline constexpr std::string_view kLotteryExpired = "Lottery Expired";
inline constexpr std::string_view kExistingUserLogin = "Existing User Login Success";
// What "play_scratch_ticket" answers with, its fields joined by kRecordSeparator in this order:
// the play's id, the ticket's position, the drawn row (-1: no prize), the prize, its currency
// (kPrizeCoins or kPrizeDollars), then coins, dollars and tickets after the play.
inline constexpr std::string_view kPrizeCoins = "coins";
inline constexpr std::string_view kPrizeDollars = "dollars";
// A play key: 1 to kMaxPlayKey characters of A-Z, a-z, 0-9, '-' and '_'.
inline constexpr std::size_t kMaxPlayKey = 64;
// What "get_daily_reward" answers with, joined by kRecordSeparator: the day that can be claimed
// now (0: none), the last claimed day of the running cycle (0: none), and the seconds until the
// next day can be claimed (0 while one can).
// What "claim_daily_reward" answers with, joined by kRecordSeparator: the claim's id, the day,
// the wheel's sector (-1: not the wheel day), the prize, its currency (kPrizeCoins or
// kPrizeDollars), then coins and dollars after the claim. Its "claim_key" is a key like a play
// key (kMaxPlayKey).

enum class Action {
    set_login_data,
    get_all_user_data,
    edit_profile_data,
    get_user_login_time,
    update_tutorial_trigger,
    get_game_version,
    set_user_numbers,
    get_user_numbers,
    get_count_down,
    draw_lottery,
    delete_user_numbers,
    get_jackpot_value,
    update_lottery_count,
    get_currency,
    update_currency,
    get_user_data_scratch,
    update_user_data_scratch,
    update_scratch_count,
    set_special_tickets,
    get_special_tickets,
    set_two_day_tciket_time,
    get_two_day_tciket_time,
    add_user_to_winners,
    add_user_to_prize_winners,
    get_all_winners,
    get_tickets_time,
    update_tickets_time_stamp,
    // Not the game's own: the proofs of the draws, for anyone who wants to check one (the game
    // may show them). Read-only.
    get_draw_commitment,
    get_draw_proof,
    get_draw_anchors,
    // Not the game's own either: sign-in that the server checks. A fresh challenge for one
    // player and device; a session opened with a proof (a device key's signature of the
    // challenge); the device's session ended (log-out).
    get_session_challenge,
    open_session,
    close_session,
    // Not the game's original pair of winners entries: a whole redemption in one request, checked
    // against the stored wallet, recorded with the typed address, paid from the balance, and its
    // two e-mails queued for the server to send. Writes.
    redeem_cash,
    redeem_gift_card,
    // Not the game's own either: a scratch ticket played where the wallet is kept. The server
    // charges it, draws its row, credits the prize and answers with the row and the balances.
    play_scratch_ticket,
    // The daily reward calendar kept on the server: its state for the player, and the claim of
    // the day it offers (on the wheel day, the server spins the wheel).
    get_daily_reward,
    claim_daily_reward,
};

// How the client tests a reply for the error marker.
enum class MarkerTest { none, strict, loose };

// Whether the server may answer the action at once beside others (read) or queues it behind the
// storage's one writer (write). Every row states it: none is a write by default.
enum class Access { read, write };

struct ActionInfo {
    Action action;
    std::string_view name;  // the wire name, also the flag field's name
    Access access;
    // The fields after "api_key" and the flag, in wire order; "user_id" is one of them unless the
    // action omits it.
    std::span<const std::string_view> fields;
    MarkerTest test;
    bool null_marker;  // the client treats a reply containing "NULL" as "nothing stored"
};

// All actions, in the order of the enum.
std::span<const ActionInfo> all_actions();
const ActionInfo& action_info(Action action);
// Looks an action up by its wire name.
std::optional<Action> find_action(std::string_view name);
// Whether the action's fields include "user_id".
bool sends_user_id(const ActionInfo& info);
// Whether a client that holds a session sends it with the action: every action that names a
// player, except the two that open a session (they carry a proof instead).
bool sends_session(const ActionInfo& info);

// What a device signs to open a session: the server's challenge bound to the player and the
// device, so that a signature made for one cannot open another's session.
std::string session_proof_message(std::string_view challenge, std::string_view user_id,
                                  std::string_view device_id);

}  // namespace zestory::protocol
