#include "backend/database_manager.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

#include "backend/database_manager_parts.h"
#include "backend/reply_reader.h"
#include "backend/reply_text.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "core/singleton.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "text/display_name.h"

// Section index (the session is in database_manager_session.cpp, the lottery in
// database_manager_lottery.cpp)
//   frame        singleton, settings, form building, wallet line
//   account      login, record, chain, profile, login time, tutorial, version
//   wallet       balances, scratch data, special tickets, two-day ticket time
//   winners      the two add actions and the list

namespace zestory {

using protocol::Action;
namespace proto = protocol;
using namespace db_parts;  // the helpers every file of DatabaseManager uses

DatabaseManager* DatabaseManager::instance = nullptr;

namespace {

// The photo address the server may keep and show to others: a web address only. A
// picture on this device ("file:///home/...") names the player's folders and is no
// use to anyone else, so it is not sent.
std::string PhotoAddressForServer(const std::string& url) {
    auto starts = [&](std::string_view p) { return url.compare(0, p.size(), p) == 0; };
    return starts("https://") || starts("http://") ? url : std::string();
}

// Coins, then dollars: the first two pieces of both balance replies.
ReplyReader& ReadBalances(ReplyReader& in, GameManager& gm) {
    return in.Int(gm.currency1, "coins").Float(gm.currency2, "dollars");
}

}  // namespace

// Starters need a player state to read the form from; without one (a screen
// called before the game's first scene) the task is dropped unstarted, with a
// log line.
void DatabaseManager::StartForPlayer(std::string_view starter, zs::Task task) {
    if (!Player()) {
        zs::Log::Error(std::string(starter) + ": no player state, nothing sent");
        return;
    }
    StartTask(std::move(task));
}

// =========================================================================== frame

void DatabaseManager::OnCreate() {
    if (!ClaimPersistentInstance(instance, this)) return;
    WalletStore::instance = this;
    const zs::Settings& s = zs::Settings::Global();
    if (serverUrl.empty()) serverUrl = s.GetString("serverUrl");
    apiKey_ = s.GetString("api_key");
    if (const char* env = std::getenv("ZESTORY_API_KEY"); env && *env) apiKey_ = env;
    if (!Online())
        zs::Log::Info("DatabaseManager: no server set; playing offline, nothing is sent");
    else if (apiKey_.empty())
        zs::Log::Error("DatabaseManager: no API key (\"api_key\" or ZESTORY_API_KEY)");
    // Every request that comes back "signed out" passes through here.
    SetSignedOutHandler([](const std::string& sent, const std::string& reason) {
        if (DatabaseManager* db = instance) db->SignedOut(sent, reason);
    });
}

void DatabaseManager::OnDestroyed() {
    if (instance == this) SetSignedOutHandler(nullptr);
    ReleaseInstance(instance, this);
    if (WalletStore::instance == this) WalletStore::instance = nullptr;
}

DatabaseManager::Fields DatabaseManager::BuildForm(Action action, Fields values,
                                                   Fields extra) const {
    const proto::ActionInfo& a = proto::action_info(action);
    Fields form;
    form.reserve(a.fields.size() + 3 + extra.size());
    form.emplace_back(std::string(proto::kApiKeyField), apiKey_);
    form.emplace_back(std::string(a.name), std::string(proto::kFlagValue));
    // The wire order is the protocol table's, whatever order the caller listed them in.
    for (std::string_view name : a.fields) {
        std::string value;
        for (auto& [k, v] : values)
            if (k == name) value = v;
        form.emplace_back(std::string(name), std::move(value));
    }
    // After the action's own fields, so that a server of the bare protocol reads the
    // form as it always did.
    if (!session_.empty() && proto::sends_session(a))
        form.emplace_back(std::string(proto::kSessionField), session_);
    for (auto& field : extra) form.push_back(std::move(field));
    return form;
}

zs::HttpRequestPtr DatabaseManager::Post(Action action, Fields fields) {
    if (!Online()) return nullptr;  // offline: nothing to send to
    Fields form = BuildForm(action, std::move(fields));
    zs::HttpRequestPtr request = PostCapped(serverUrl, action, proto::encode_form(form));
    if (request) StartTask(WatchForSignOut(request, std::move(form)));
    return request;
}

zs::Task DatabaseManager::WatchForSignOut(zs::HttpRequestPtr request, Fields form) {
    co_await request->Done();
    NoteIfSignedOut(*request, form);
}

// Runs inside the starter call (the task's first step), so the values sent are
// those of that moment.
BackendRequest DatabaseManager::Ask(Action action, Fields values, RequestRules rules,
                                    Fields extra) const {
    return BackendRequest(serverUrl, action, BuildForm(action, std::move(values), std::move(extra)),
                          rules);
}

// ========================================================================= account

void DatabaseManager::Login(SignInScreen* _fb, SignInScreen* _gg) {
    StartForPlayer("Login", SendLoginDataToServer(_fb, _gg));
}

zs::Task DatabaseManager::SendLoginDataToServer(ScreenRef<SignInScreen> _fb,
                                                ScreenRef<SignInScreen> _gg) {
    // The server's session first, proved by the kit the player signed in with.
    auto failure = std::make_shared<std::string>();
    co_await OpenSession(_fb.Get() ? &zs::SignInKit::Facebook() : &zs::SignInKit::Google(),
                         failure);
    if (!failure->empty()) {
        if (auto* screen = FirstPresent(_fb, _gg)) screen->LoadNextScene(*failure);
        co_return;
    }
    if (!Player()) co_return;
    GameManager& gm = *Player();
    Fields form =
        BuildForm(Action::set_login_data, {UserId(),
                                           {"email", gm._email},
                                           {"first_name", gm.firstName},
                                           {"last_name", gm.lastName},
                                           {"photo_url", PhotoAddressForServer(gm.photoUrl)}});
    // The provider's token for the server to verify: sent once (the server takes it once).
    for (auto& field : gm.signInProof) form.push_back(std::move(field));
    gm.signInProof.clear();
    BackendRequest request(serverUrl, Action::set_login_data, form);
    Reply reply = co_await request;
    // The one action whose failures reach the player: the sign-in screen shows them.
    if (!reply) {
        if (auto* screen = FirstPresent(_fb, _gg)) screen->LoadNextScene(reply.text);
        co_return;
    }
    if (Contains(reply.text, proto::kExistingUserLogin)) co_await GetAllDataOfUser();
    if (_fb.Get())
        GetUserData(_fb.Get(), nullptr);
    else
        GetUserData(nullptr, _gg.Get());
}

void DatabaseManager::GetAllUserData() {
    StartForPlayer("GetAllUserData", GetAllDataOfUser());
}

zs::Task DatabaseManager::GetAllDataOfUser() {
    Reply reply = co_await Ask(Action::get_all_user_data, OnlyUserId());
    GameManager* gm = Player();
    if (!reply || !gm) co_return;
    ReplyReader(Action::get_all_user_data, reply.text, proto::kRecordSeparator)
        .Text(gm->_email, "e-mail")
        .Text(gm->firstName, "first name")
        .Text(gm->lastName, "last name")
        .Text(gm->phone_number, "phone number")
        .Skip(10, "fields 4 to 13")
        .Flag(gm->isTutorialPlayed, "1", "tutorial flag (field 14)");
    // Kept no longer than the server stores them, whatever the reply held.
    gm->_email = CapDisplayName(gm->_email);
    gm->firstName = CapDisplayName(gm->firstName);
    gm->lastName = CapDisplayName(gm->lastName);
}

void DatabaseManager::GetUserData(SignInScreen* _FB, SignInScreen* _GG) {
    StartForPlayer("GetUserData", GetUserDataRoutine(_FB, _GG));
}

zs::Task DatabaseManager::GetUserDataRoutine(ScreenRef<SignInScreen> _FB,
                                             ScreenRef<SignInScreen> _GG) {
    // Each step waits for the previous one to end, whatever its outcome: a failed
    // load leaves its part of the player state as it was and the menu still opens.
    co_await GetUserNumbersFromServer();
    co_await GetUserCurrency();
    co_await GetCountDownTimeFromServer(ScreenRef<LobbyScreen>{});
    co_await GetDataForScratch();
    co_await GetSpecialTicketsListRoutine();
    if (auto* screen = FirstPresent(_FB, _GG)) screen->LoadNextScene(std::nullopt);
}

void DatabaseManager::EditUserProfile() {
    StartForPlayer("EditUserProfile", EditProfileData());
}

zs::Task DatabaseManager::EditProfileData() {
    GameManager& gm = *Player();
    BackendRequest request = Ask(Action::edit_profile_data, {UserId(),
                                                             {"email", gm._email},
                                                             {"first_name", gm.firstName},
                                                             {"last_name", gm.lastName},
                                                             {"phone_number", gm.phone_number}});
    Reply reply = co_await request;
    MenuView* menu = MenuView::instance;
    if (!reply) {
        // The editor is told, so the player is not left on its saving overlay.
        if (menu) menu->EditProfileFailed(reply.kind != Reply::Kind::transport_failure);
        co_return;
    }
    if (menu) {
        menu->UpdateUserName();
        menu->EditProfileIsDone();
    }
}

void DatabaseManager::GetUserTime(CashRedeemScreen* _redeemCashObj) {
    StartForPlayer("GetUserTime", GetUserLoginTime(_redeemCashObj));
}

zs::Task DatabaseManager::GetUserLoginTime(ScreenRef<CashRedeemScreen> _redeemCashObj) {
    Reply reply = co_await Ask(Action::get_user_login_time, OnlyUserId());
    auto* screen = _redeemCashObj.Get();
    if (!reply) {
        if (screen) screen->UserTimeFailed(reply.text);
        co_return;
    }
    if (screen) screen->SetUserTime(reply.text);
}

void DatabaseManager::UpdateTutorialPlayed() {
    StartForPlayer("UpdateTutorialPlayed", SetTutorialString());
}

zs::Task DatabaseManager::SetTutorialString() {
    co_await Ask(Action::update_tutorial_trigger, OnlyUserId());
}

void DatabaseManager::GetGameVersion() {
    StartTask(GetGameVersionFromServer());
}

zs::Task DatabaseManager::GetGameVersionFromServer() {
    Reply reply = co_await Ask(Action::get_game_version, {});
    auto* check = GetWorld().FindComponent<VersionCheckScreen>();
    if (!reply) {
        if (check) check->VersionCheckFailed();
        co_return;
    }
    // The whole reply against the whole version text: a trailing line break differs.
    if (check) check->UpdateGameVersionDialogue(reply.text != applicationVersion);
}

// ========================================================================== wallet

void DatabaseManager::GetUserCurrencies() {
    StartForPlayer("GetUserCurrencies", GetUserCurrency());
}

zs::Task DatabaseManager::GetUserCurrency() {
    Reply reply = co_await Ask(Action::get_currency, OnlyUserId());
    GameManager* gm = Player();
    if (!reply || !gm) co_return;  // a "NULL" reply: nothing stored for this player
    ReplyReader in(Action::get_currency, reply.text, proto::kLineSeparator);
    ReadBalances(in, *gm);
}

void DatabaseManager::UpdateUserCurrencies() {
    StartForPlayer("UpdateUserCurrencies", UpdateUserCurrency());
}

zs::Task DatabaseManager::UpdateUserCurrency() {
    return PushWallet(Action::update_currency);
}

void DatabaseManager::GetUserDataForScratch() {
    StartForPlayer("GetUserDataForScratch", GetDataForScratch());
}

zs::Task DatabaseManager::GetDataForScratch() {
    Reply reply = co_await Ask(Action::get_user_data_scratch, OnlyUserId());
    GameManager* gm = Player();
    if (!reply || !gm) co_return;
    ReplyReader in(Action::get_user_data_scratch, reply.text, proto::kRecordSeparator);
    ReadBalances(in, *gm).Int(gm->tickets, "tickets");
}

void DatabaseManager::SaveUserDataForScratch() {
    StartForPlayer("SaveUserDataForScratch", UpdateUserDataScratch());
}

zs::Task DatabaseManager::UpdateUserDataScratch() {
    return PushWallet(Action::update_user_data_scratch);
}

// Both wallet pushes send the wallet of the player state as it is at the call
// (each action takes the fields of its own row from it), in the line of pushes.
zs::Task DatabaseManager::PushWallet(Action action) {
    GameManager& gm = *Player();
    WalletTurn turn(*this, action,
                    {UserId(),
                     {"currency1", std::to_string(gm.currency1)},
                     {"currency2", reply::FloatText(gm.currency2)},
                     {"tickets", std::to_string(gm.tickets)}});
    if (!turn.Mine()) co_await turn.Wait();
    Reply reply = co_await turn.Send();
    // "update_currency" has no marker test: any reply refreshes the menu.
    if (reply && action == Action::update_currency && MenuView::instance)
        MenuView::instance->UpdateUserCurrency();
}

void DatabaseManager::UpdateScratchCount() {
    StartForPlayer("UpdateScratchCount", SetScratchCount());
}

zs::Task DatabaseManager::SetScratchCount() {
    co_await Ask(Action::update_scratch_count, OnlyUserId());
}

void DatabaseManager::SetSpecialTicketsList(const std::string& ticketName) {
    StartForPlayer("SetSpecialTicketsList", SetSpecialTicketsListRoutine(ticketName));
}

zs::Task DatabaseManager::SetSpecialTicketsListRoutine(std::string ticketName) {
    // BuildForm puts "special_ticket" before "user_id", as this action has it on the wire.
    BackendRequest request =
        Ask(Action::set_special_tickets, {UserId(), {"special_ticket", ticketName}});
    co_await request;
}

zs::Task DatabaseManager::GetSpecialTicketsListRoutine() {
    if (!Player()) co_return;
    Reply reply = co_await Ask(Action::get_special_tickets, OnlyUserId());
    if (GameManager* gm = Player(); reply && gm) gm->specialTicketsList = reply.text;
}

void DatabaseManager::SetTwoDayTicketTimeToServer(const std::string& val) {
    StartForPlayer("SetTwoDayTicketTimeToServer", SetTwoDayTicketTime(val));
}

zs::Task DatabaseManager::SetTwoDayTicketTime(std::string val) {
    BackendRequest request =
        Ask(Action::set_two_day_tciket_time, {UserId(), {"two_day_time_value", val}});
    co_await request;
}

void DatabaseManager::GetTwoDayTicketTimeFromServer() {
    StartForPlayer("GetTwoDayTicketTimeFromServer", GetTwoDayTicketTime());
}

zs::Task DatabaseManager::GetTwoDayTicketTime() {
    Reply reply = co_await Ask(Action::get_two_day_tciket_time, OnlyUserId());
    if (!reply) co_return;
    // The lobby present when the reply arrives; none present: the reply is dropped.
    if (auto* lobby = GetWorld().FindComponent<SpecialTicketClock>())
        lobby->SetSpecialTicketLastOpenTime(reply.text);
}

// ========================================================================= winners

void DatabaseManager::RedeemCash(CashRedeemScreen* _obj, const std::string& email) {
    StartForPlayer("RedeemCash", RedeemCashRoutine(_obj, email));
}

zs::Task DatabaseManager::RedeemCashRoutine(ScreenRef<CashRedeemScreen> _obj, std::string email) {
    GameManager& gm = *Player();
    // The amount is the balance as it is at the call: the whole of it is redeemed.
    Fields form{UserId(),
                {"first_name", gm.firstName},
                {"last_name", gm.lastName},
                {"profile_url", gm.userImageDataForWinnerScreen},
                {"cash_amount", reply::FloatText(gm.currency2)},
                {"email", email}};
    Redemption outcome;
    co_await RedeemInLine(Action::redeem_cash, std::move(form), outcome);
    auto* screen = _obj.Get();
    if (!screen) co_return;
    if (outcome.made)
        screen->UserIsAddedToWinners();
    else
        screen->RedemptionFailed(std::move(outcome.refusal));
}

void DatabaseManager::RedeemGiftCard(PrizeRedeemScreen* _obj, const std::string& prize_name,
                                     const std::string& prize_value, const std::string& email) {
    StartForPlayer("RedeemGiftCard", RedeemGiftCardRoutine(_obj, prize_name, prize_value, email));
}

zs::Task DatabaseManager::RedeemGiftCardRoutine(ScreenRef<PrizeRedeemScreen> _obj,
                                                std::string prize_name, std::string prize_value,
                                                std::string email) {
    GameManager& gm = *Player();
    Fields form{UserId(),
                {"first_name", gm.firstName},
                {"last_name", gm.lastName},
                {"profile_url", gm.userImageDataForWinnerScreen},
                {"prize_name", prize_name},
                {"prize_value", prize_value},
                {"email", email}};
    Redemption outcome;
    co_await RedeemInLine(Action::redeem_gift_card, std::move(form), outcome);
    auto* screen = _obj.Get();
    if (!screen) co_return;
    if (outcome.made)
        screen->UserIsAddedToWinners();
    else
        screen->RedemptionFailed(std::move(outcome.refusal));
}

// A redemption changes the wallet on the server, so it takes its turn with the pushes: one
// called before it lands before it, and none sent before it can land after it with the
// balance it took.
zs::Task DatabaseManager::RedeemInLine(Action action, Fields values, Redemption& outcome) {
    WalletTurn turn(*this, action, std::move(values));
    if (!turn.Mine()) co_await turn.Wait();
    Reply reply = co_await turn.Send();
    if (!reply) {
        bool answered = reply.kind != Reply::Kind::transport_failure;
        outcome.refusal = answered ? reply.text : std::string();
        co_return;
    }
    outcome.made = true;
    // "Success;COINS;DOLLARS": the balances the redemption left.
    GameManager* gm = Player();
    if (!gm) co_return;
    int32_t coins = 0;
    float dollars = 0;
    ReplyReader in(action, reply.text, proto::kRecordSeparator);
    in.Skip(1, "status").Int(coins, "coins").Float(dollars, "dollars");
    if (in.ok()) {
        gm->currency1 = coins;
        gm->currency2 = dollars;
    } else {
        // Made all the same (the reply said so): the balances are read again.
        GetUserCurrencies();
    }
    if (MenuView::instance) MenuView::instance->UpdateUserCurrency();
}

void DatabaseManager::GetAllWinners(WinnersBoard* _obj) {
    StartTask(GetAllWinnersData(_obj));
}

zs::Task DatabaseManager::GetAllWinnersData(ScreenRef<WinnersBoard> _obj) {
    // The list is not logged: it carries every winner's photo as text.
    Reply reply = co_await Ask(Action::get_all_winners, {}, {.log = RequestLog::errors_only});
    if (!reply) co_return;
    // At most kMaxWinnerRecords records are built, however many separators the reply has.
    bool cut = false;
    std::vector<std::string> records =
        reply::Split(reply.text, proto::kWinnerSeparator, kMaxWinnerRecords, &cut);
    if (cut)
        zs::Log::Error("get_all_winners: more than " + std::to_string(kMaxWinnerRecords) +
                       " winner records; the rest are not read");
    if (auto* board = _obj.Get()) board->SetData(std::move(records));
}

}  // namespace zestory
