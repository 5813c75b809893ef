#include "backend/database_manager.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "accounts/facebook_login.h"
#include "accounts/google_login.h"
#include "accounts/menu_canvas.h"
#include "backend/reply_text.h"
#include "core/game_manager.h"
#include "core/scene_names.h"
#include "lottery/lotto_ui_handler.h"
#include "lottery/winning_numbers.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "redeem/redeem_cash.h"
#include "redeem/redeem_prizes.h"
#include "redeem/winners_manager.h"
#include "scratch/my_scratcher.h"
#include "shell/game_version_check.h"
#include "shell/lobby.h"

// Section index
//   frame        singleton, settings, form building, classification, screen look-up
//   account      login, record, chain, profile, login time, tutorial, version
//   lottery      lines, countdown, draw, delete, after-draw chain, jackpot, count
//   wallet       balances, scratch data, special tickets, two-day ticket time
//   winners      the two add actions and the list

namespace zestory {

using protocol::Action;
namespace proto = protocol;

DatabaseManager* DatabaseManager::instance = nullptr;

namespace {

// The player state every form is read from and every reply is written into.
GameManager* Player() {
    return GameManager::instance;
}

bool Contains(std::string_view text, std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
}

// A screen handed in with a request counts only while its object lives; one whose
// destruction has been asked this frame is already gone for us.
template <class T>
T* Present(const zs::Ref<T>& ref) {
    T* p = ref.Get();
    return p && !p->object().IsPendingDestroy() ? p : nullptr;
}

template <class T>
std::string LineText(const T& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (i) text += proto::kLineSeparator;
        text += std::to_string(line[i]);
    }
    return text;
}

// What a finished request left to read: nothing on a transport failure (already
// logged), otherwise the reply text.
std::optional<std::string> ReplyOf(const zs::HttpRequest& req) {
    if (!req.ok()) {
        zs::Log::Error(req.error());
        return std::nullopt;
    }
    return req.body();
}

// The marker test of the action's row.
bool IsErrorReply(proto::MarkerTest test, std::string_view reply) {
    switch (test) {
        case proto::MarkerTest::strict:
            return Contains(reply, proto::kErrorMarker);
        case proto::MarkerTest::loose:
            return Contains(reply, proto::kLooseErrorMarker);
        case proto::MarkerTest::none:
            return false;
    }
    return false;
}

bool IsErrorReply(Action action, std::string_view reply) {
    return IsErrorReply(proto::action_info(action).test, reply);
}

// The menu canvas ends its profile editor's saving state here; menus that have
// no editor yet have nothing to end.
template <class Menu>
void TellProfileSaved(Menu& menu) {
    if constexpr (requires { menu.EditProfileIsDone(); }) menu.EditProfileIsDone();
}

void ParseError(Action action, std::string_view what, std::string_view reply) {
    zs::Log::Error(std::string(proto::action_info(action).name) + ": " + std::string(what) +
                   " in reply \"" + std::string(reply) + "\"");
}

}  // namespace

// =========================================================================== frame

void DatabaseManager::OnCreate() {
    if (instance && instance != this && !instance->object().IsPendingDestroy()) {
        world().Destroy(&object());
        return;
    }
    instance = this;
    object().MarkPersistent();
    const zs::Settings& s = zs::Settings::Global();
    if (serverUrl.empty()) serverUrl = s.GetString("serverUrl");
    apiKey_ = s.GetString("api_key");
    if (const char* env = std::getenv("ZESTORY_API_KEY"); env && *env) apiKey_ = env;
    if (apiKey_.empty())
        zs::Log::Error("DatabaseManager: no API key (\"api_key\" or ZESTORY_API_KEY)");
}

void DatabaseManager::OnDestroyed() {
    if (instance == this) instance = nullptr;
}

DatabaseManager::Fields DatabaseManager::BuildForm(Action action, Fields values) const {
    const proto::ActionInfo& a = proto::action_info(action);
    Fields form;
    form.reserve(a.fields.size() + 2);
    form.emplace_back(std::string(proto::kApiKeyField), apiKey_);
    form.emplace_back(std::string(a.name), std::string(proto::kFlagValue));
    // The wire order is the protocol table's, whatever order the caller listed them in.
    for (std::string_view name : a.fields) {
        std::string value;
        for (auto& [k, v] : values)
            if (k == name) value = v;
        form.emplace_back(std::string(name), std::move(value));
    }
    return form;
}

namespace {

// Sends `action` with `values` from the live client. Runs inside the starter
// call (the task's first step), so the values are those of that moment.
zs::HttpRequestPtr Send(const DatabaseManager& client, Action action,
                        DatabaseManager::Fields values) {
    return zs::Http::PostForm(client.serverUrl, client.BuildForm(action, std::move(values)));
}

// The player's id, read for the form; every action but three sends it.
DatabaseManager::Fields::value_type UserId() {
    return {std::string(proto::kUserIdField), Player()->userName};
}

// Starters need a player state to read the form from; without one (a screen
// called before the game's first scene) the request is dropped with a log line.
bool HavePlayer(std::string_view starter) {
    if (Player()) return true;
    zs::Log::Error(std::string(starter) + ": no player state, nothing sent");
    return false;
}

}  // namespace

// ========================================================================= account

void DatabaseManager::Login(FBLogin* _fb, GoogleLogin* _gg) {
    if (!HavePlayer("Login")) return;
    StartTask(SendLoginDataToServer(_fb, _gg));
}

zs::Task DatabaseManager::SendLoginDataToServer(zs::Ref<FBLogin> _fb, zs::Ref<GoogleLogin> _gg) {
    GameManager& gm = *Player();
    auto req = Send(*this, Action::set_login_data,
                    {UserId(),
                     {"email", gm._email},
                     {"first_name", gm.firstName},
                     {"last_name", gm.lastName},
                     {"photo_url", gm.photoUrl}});
    co_await req->Done();

    auto tell = [&](std::optional<std::string> error) {
        if (auto* fb = Present(_fb))
            fb->LoadNextScene(std::move(error));
        else if (auto* gg = Present(_gg))
            gg->LoadNextScene(std::move(error));
    };
    std::optional<std::string> reply = ReplyOf(*req);
    if (!reply) {
        std::string error = req->error();
        req.reset();
        tell(error);
        co_return;
    }
    req.reset();
    if (Contains(*reply, proto::kErrorMarker)) {
        zs::Log::Error(*reply);
        tell(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    if (Contains(*reply, proto::kExistingUserLogin)) co_await GetAllDataOfUser();
    if (Present(_fb))
        GetUserData(_fb.Get(), nullptr);
    else
        GetUserData(nullptr, _gg.Get());
}

void DatabaseManager::GetAllUserData() {
    if (!HavePlayer("GetAllUserData")) return;
    StartTask(GetAllDataOfUser());
}

zs::Task DatabaseManager::GetAllDataOfUser() {
    auto req = Send(*this, Action::get_all_user_data, {UserId()});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::get_all_user_data, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    GameManager* gm = Player();
    if (!gm) co_return;
    std::vector<std::string> f = reply::Split(*reply, proto::kRecordSeparator);
    if (f.size() > 0) gm->_email = f[0];
    if (f.size() > 1) gm->firstName = f[1];
    if (f.size() > 2) gm->lastName = f[2];
    if (f.size() > 3) gm->phone_number = f[3];
    if (f.size() < 15) {
        ParseError(Action::get_all_user_data, "fewer than 15 fields", *reply);
        co_return;
    }
    gm->isTutorialPlayed = f[14] == "1";
}

void DatabaseManager::GetUserData(FBLogin* _FB, GoogleLogin* _GG) {
    if (!HavePlayer("GetUserData")) return;
    StartTask(GetUserDataRoutine(_FB, _GG));
}

zs::Task DatabaseManager::GetUserDataRoutine(zs::Ref<FBLogin> _FB, zs::Ref<GoogleLogin> _GG) {
    // Each step waits for the previous one to end, whatever its outcome: a failed
    // load leaves its part of the player state as it was and the menu still opens.
    co_await GetUserNumbersFromServer();
    co_await GetUserCurrency();
    co_await GetCountDownTimeFromServer(zs::Ref<UIHandler>{});
    co_await GetDataForScratch();
    co_await GetSpecialTicketsListRoutine();
    if (auto* fb = Present(_FB))
        fb->LoadNextScene(std::nullopt);
    else if (auto* gg = Present(_GG))
        gg->LoadNextScene(std::nullopt);
}

void DatabaseManager::EditUserProfile() {
    if (!HavePlayer("EditUserProfile")) return;
    StartTask(EditProfileData());
}

zs::Task DatabaseManager::EditProfileData() {
    GameManager& gm = *Player();
    auto req = Send(*this, Action::edit_profile_data,
                    {UserId(),
                     {"email", gm._email},
                     {"first_name", gm.firstName},
                     {"last_name", gm.lastName},
                     {"phone_number", gm.phone_number}});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::edit_profile_data, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    if (MenuCanvas* menu = MenuCanvas::instance) {
        menu->UpdateUserName();
        TellProfileSaved(*menu);
    }
}

void DatabaseManager::GetUserTime(RedeemCash* _redeemCashObj) {
    if (!HavePlayer("GetUserTime")) return;
    StartTask(GetUserLoginTime(_redeemCashObj));
}

zs::Task DatabaseManager::GetUserLoginTime(zs::Ref<RedeemCash> _redeemCashObj) {
    auto req = Send(*this, Action::get_user_login_time, {UserId()});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::get_user_login_time, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    if (auto* screen = Present(_redeemCashObj)) screen->SetUserTime(*reply);
}

void DatabaseManager::UpdateTutorialPlayed() {
    if (!HavePlayer("UpdateTutorialPlayed")) return;
    StartTask(SetTutorialString());
}

zs::Task DatabaseManager::SetTutorialString() {
    auto req = Send(*this, Action::update_tutorial_trigger, {UserId()});
    co_await req->Done();
    if (auto reply = ReplyOf(*req)) zs::Log::Info(*reply);
}

void DatabaseManager::GetGameVersion() {
    StartTask(GetGameVersionFromServer());
}

zs::Task DatabaseManager::GetGameVersionFromServer() {
    auto req = Send(*this, Action::get_game_version, {});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::get_game_version, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    // The whole reply against the whole version text: a trailing line break differs.
    if (auto* check = world().FindComponent<GameVersionCheck>())
        check->UpdateGameVersionDialogue(*reply != applicationVersion);
}

// ========================================================================= lottery

void DatabaseManager::SaveUserNumbers(const std::string& _obj) {
    if (!HavePlayer("SaveUserNumbers")) return;
    GameManager& gm = *Player();
    StartTask(SendUserNumbersToServer(LineText(gm.userNumbers1), LineText(gm.userNumbers2),
                                      LineText(gm.userNumbers3), _obj));
}

zs::Task DatabaseManager::SendUserNumbersToServer(std::string numbers1, std::string numbers2,
                                                  std::string numbers3, std::string _obj) {
    (void)_obj;  // the scene opened after an upload is always the countdown
    auto req =
        Send(*this, Action::set_user_numbers,
             {UserId(), {"numbers1", numbers1}, {"numbers2", numbers2}, {"numbers3", numbers3}});
    co_await req->Done();
    bool sent = ReplyOf(*req).has_value();
    req.reset();
    if (!sent) co_return;
    world().LoadScene(SceneNames::WinningNumbers);
    zs::Log::Info("User numbers upload complete!");
}

void DatabaseManager::GetUserNumbers() {
    if (!HavePlayer("GetUserNumbers")) return;
    StartTask(GetUserNumbersFromServer());
}

zs::Task DatabaseManager::GetUserNumbersFromServer() {
    auto req = Send(*this, Action::get_user_numbers, {UserId()});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::get_user_numbers, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    if (Contains(*reply, proto::kNullMarker)) co_return;  // nothing stored for this player
    GameManager* gm = Player();
    if (!gm) co_return;
    std::vector<std::string> lines = reply::Split(*reply, proto::kRecordSeparator);
    if (lines.size() < 3) {
        ParseError(Action::get_user_numbers, "fewer than three lines", *reply);
        co_return;
    }
    std::vector<std::string> l1 = reply::Split(lines[0], proto::kLineSeparator);
    std::vector<std::string> l2 = reply::Split(lines[1], proto::kLineSeparator);
    std::vector<std::string> l3 = reply::Split(lines[2], proto::kLineSeparator);
    // Line 1's slot count governs all three; each slot is written line by line, so
    // a bad piece leaves the slots before it with their new values.
    auto set = [&](auto& line, const std::vector<std::string>& pieces, size_t i) {
        if (i >= line.size()) {
            ParseError(Action::get_user_numbers, "more than six numbers in a line", *reply);
            return false;
        }
        if (i >= pieces.size()) {
            ParseError(Action::get_user_numbers, "a line shorter than line 1", *reply);
            return false;
        }
        std::optional<int32_t> v = reply::ParseInt(pieces[i]);
        if (!v) {
            ParseError(Action::get_user_numbers, "\"" + pieces[i] + "\" is not a number", *reply);
            return false;
        }
        line[i] = *v;
        return true;
    };
    for (size_t i = 0; i < l1.size(); ++i) {
        if (!set(gm->userNumbers1, l1, i) || !set(gm->userNumbers2, l2, i) ||
            !set(gm->userNumbers3, l3, i))
            co_return;
    }
}

void DatabaseManager::GetCountDownTime(UIHandler* _uiHandler) {
    if (!HavePlayer("GetCountDownTime")) return;
    StartTask(GetCountDownTimeFromServer(zs::Ref<UIHandler>(_uiHandler)));
}

zs::Task DatabaseManager::GetCountDownTimeFromServer(zs::Ref<UIHandler> _uiHandler) {
    auto req = Send(*this, Action::get_count_down, {UserId()});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::get_count_down, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    GameManager* gm = Player();
    if (!gm) co_return;
    if (Contains(*reply, proto::kLotteryExpired)) {
        gm->lotterySeconds = 0;
        gm->lotteryMinutes = 0;
        gm->lotteryHours = 0;
    } else {
        std::vector<std::string> p = reply::Split(*reply, proto::kTimeSeparator);
        if (p.size() < 3) {
            ParseError(Action::get_count_down, "fewer than three time pieces", *reply);
            co_return;
        }
        // All three are read before any is written: a countdown is never left half
        // old, half new. Seconds come first, then minutes, then hours.
        std::optional<float> v[3];
        for (int k = 0; k < 3; ++k) {
            const std::string& piece = p[2 - k];
            v[k] = reply::ParseFloat(piece);
            if (!v[k]) {
                ParseError(Action::get_count_down, "\"" + piece + "\" is not a number", *reply);
                co_return;
            }
        }
        gm->lotterySeconds = *v[0];
        gm->lotteryMinutes = *v[1];
        gm->lotteryHours = *v[2];
    }
    if (auto* lobby = Present(_uiHandler)) lobby->InitMe();
}

void DatabaseManager::GetCountDownTime(WinningNumbers* _winNum, SecondWinningNumbers* _winNum2) {
    if (!HavePlayer("GetCountDownTime")) return;
    StartTask(GetCountDownTimeFromServer(zs::Ref<WinningNumbers>(_winNum),
                                         zs::Ref<SecondWinningNumbers>(_winNum2)));
}

zs::Task DatabaseManager::GetCountDownTimeFromServer(zs::Ref<WinningNumbers> _winNum,
                                                     zs::Ref<SecondWinningNumbers> _winNum2) {
    auto req = Send(*this, Action::get_count_down, {UserId()});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    // No marker test here: the countdown screen reads expiry and errors itself.
    zs::Log::Info(*reply);
    if (auto* w = Present(_winNum))
        w->SetCountDownTime(*reply);
    else if (auto* w2 = Present(_winNum2))
        w2->SetCountDownTime(*reply);
}

void DatabaseManager::DrawLottery(WinningNumbers* _winNum, SecondWinningNumbers* _winNum2) {
    if (!HavePlayer("DrawLottery")) return;
    StartTask(DrawLotteryRoutine(_winNum, _winNum2));
}

zs::Task DatabaseManager::DrawLotteryRoutine(zs::Ref<WinningNumbers> _winNum,
                                             zs::Ref<SecondWinningNumbers> _winNum2) {
    auto req = Send(*this, Action::draw_lottery, {UserId()});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::draw_lottery, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    GameManager* gm = Player();
    if (!gm) co_return;
    std::vector<std::string> pieces = reply::Split(*reply, proto::kLineSeparator);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i >= gm->winningNumbers.size()) {
            ParseError(Action::draw_lottery, "more than six numbers", *reply);
            co_return;
        }
        std::optional<int32_t> v = reply::ParseInt(pieces[i]);
        if (!v) {
            ParseError(Action::draw_lottery, "\"" + pieces[i] + "\" is not a number", *reply);
            co_return;
        }
        gm->winningNumbers[i] = *v;
    }
    if (auto* w = Present(_winNum))
        w->DrawLottery();
    else if (auto* w2 = Present(_winNum2))
        w2->DrawLottery();
}

void DatabaseManager::DeleteUserNumbers() {
    if (!HavePlayer("DeleteUserNumbers")) return;
    StartTask(DeleteUserDataAfterLottery());
}

zs::Task DatabaseManager::DeleteUserDataAfterLottery() {
    auto req = Send(*this, Action::delete_user_numbers, {UserId()});
    co_await req->Done();
    if (ReplyOf(*req)) zs::Log::Info("User data deleted after lottery opened!");
}

void DatabaseManager::UpdateUserDataAfterLottery(LottoUIHandler* _obj) {
    if (!HavePlayer("UpdateUserDataAfterLottery")) return;
    StartTask(UpdateUserDataAfterLotteryDraw(_obj));
}

zs::Task DatabaseManager::UpdateUserDataAfterLotteryDraw(zs::Ref<LottoUIHandler> _obj) {
    // Both steps run to their end whatever their outcome; the button shows regardless.
    co_await UpdateUserCurrency();
    co_await DeleteUserDataAfterLottery();
    if (auto* results = Present(_obj)) results->SetActivePlayAgainButton();
}

void DatabaseManager::GetJackpot() {
    StartTask(GetJackpotValue());
}

zs::Task DatabaseManager::GetJackpotValue() {
    auto req = Send(*this, Action::get_jackpot_value, {});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::get_jackpot_value, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    std::optional<float> v = reply::ParseFloat(*reply);
    if (!v) {
        ParseError(Action::get_jackpot_value, "not a number", *reply);
        co_return;
    }
    if (GameManager* gm = Player()) gm->jackpotValue = *v;
}

void DatabaseManager::UpdateLotteryCount() {
    if (!HavePlayer("UpdateLotteryCount")) return;
    StartTask(SetLotteryCount());
}

zs::Task DatabaseManager::SetLotteryCount() {
    auto req = Send(*this, Action::update_lottery_count, {UserId()});
    co_await req->Done();
    if (auto reply = ReplyOf(*req)) zs::Log::Info(*reply);
}

// ========================================================================== wallet

// Each wallet push carries the whole wallet of its moment, and the server keeps
// the one it handles last. Sent side by side, an older push can overtake a newer
// one and the server would keep stale balances; so wallet pushes go out one at a
// time, in call order, each after the previous one's reply. The form is still
// built at the call.
DatabaseManager::WalletTurn::WalletTurn(DatabaseManager& client) : client_(client) {
    id_ = ++client_.walletTickets_;
    client_.walletQueue_.push_back(id_);
}

DatabaseManager::WalletTurn::~WalletTurn() {
    auto& q = client_.walletQueue_;
    q.erase(std::remove(q.begin(), q.end(), id_), q.end());
}

bool DatabaseManager::WalletTurn::Mine() const {
    return !client_.walletQueue_.empty() && client_.walletQueue_.front() == id_;
}

void DatabaseManager::GetUserCurrencies() {
    if (!HavePlayer("GetUserCurrencies")) return;
    StartTask(GetUserCurrency());
}

zs::Task DatabaseManager::GetUserCurrency() {
    auto req = Send(*this, Action::get_currency, {UserId()});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::get_currency, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    if (Contains(*reply, proto::kNullMarker)) co_return;
    GameManager* gm = Player();
    if (!gm) co_return;
    std::vector<std::string> p = reply::Split(*reply, proto::kLineSeparator);
    std::optional<int32_t> coins = reply::ParseInt(p[0]);
    if (!coins) {
        ParseError(Action::get_currency, "coins are not a number", *reply);
        co_return;
    }
    gm->currency1 = *coins;
    std::optional<float> dollars = p.size() > 1 ? reply::ParseFloat(p[1]) : std::nullopt;
    if (!dollars) {
        ParseError(Action::get_currency, "no dollar balance", *reply);
        co_return;
    }
    gm->currency2 = *dollars;
}

void DatabaseManager::UpdateUserCurrencies() {
    if (!HavePlayer("UpdateUserCurrencies")) return;
    StartTask(UpdateUserCurrency());
}

zs::Task DatabaseManager::UpdateUserCurrency() {
    GameManager& gm = *Player();
    WalletTurn turn(*this);
    Fields form =
        BuildForm(Action::update_currency, {UserId(),
                                            {"currency1", std::to_string(gm.currency1)},
                                            {"currency2", reply::FloatText(gm.currency2)}});
    if (!turn.Mine()) co_await zs::Wait::Until{[&turn] { return turn.Mine(); }};
    auto req = zs::Http::PostForm(serverUrl, form);
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    zs::Log::Info(*reply);
    if (MenuCanvas* menu = MenuCanvas::instance) menu->UpdateUserCurrency();
}

void DatabaseManager::GetUserDataForScratch() {
    if (!HavePlayer("GetUserDataForScratch")) return;
    StartTask(GetDataForScratch());
}

zs::Task DatabaseManager::GetDataForScratch() {
    auto req = Send(*this, Action::get_user_data_scratch, {UserId()});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::get_user_data_scratch, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    GameManager* gm = Player();
    if (!gm) co_return;
    std::vector<std::string> p = reply::Split(*reply, proto::kRecordSeparator);
    std::optional<int32_t> coins = reply::ParseInt(p[0]);
    if (!coins) {
        ParseError(Action::get_user_data_scratch, "coins are not a number", *reply);
        co_return;
    }
    gm->currency1 = *coins;
    std::optional<float> dollars = p.size() > 1 ? reply::ParseFloat(p[1]) : std::nullopt;
    if (!dollars) {
        ParseError(Action::get_user_data_scratch, "no dollar balance", *reply);
        co_return;
    }
    gm->currency2 = *dollars;
    std::optional<int32_t> tickets = p.size() > 2 ? reply::ParseInt(p[2]) : std::nullopt;
    if (!tickets) {
        ParseError(Action::get_user_data_scratch, "no ticket count", *reply);
        co_return;
    }
    gm->tickets = *tickets;
}

void DatabaseManager::SaveUserDataForScratch() {
    if (!HavePlayer("SaveUserDataForScratch")) return;
    StartTask(UpdateUserDataScratch());
}

zs::Task DatabaseManager::UpdateUserDataScratch() {
    GameManager& gm = *Player();
    WalletTurn turn(*this);
    Fields form =
        BuildForm(Action::update_user_data_scratch, {UserId(),
                                                     {"currency1", std::to_string(gm.currency1)},
                                                     {"currency2", reply::FloatText(gm.currency2)},
                                                     {"tickets", std::to_string(gm.tickets)}});
    if (!turn.Mine()) co_await zs::Wait::Until{[&turn] { return turn.Mine(); }};
    auto req = zs::Http::PostForm(serverUrl, form);
    co_await req->Done();
    if (auto reply = ReplyOf(*req)) zs::Log::Info(*reply);
}

void DatabaseManager::UpdateScratchCount() {
    if (!HavePlayer("UpdateScratchCount")) return;
    StartTask(SetScratchCount());
}

zs::Task DatabaseManager::SetScratchCount() {
    auto req = Send(*this, Action::update_scratch_count, {UserId()});
    co_await req->Done();
    if (auto reply = ReplyOf(*req)) zs::Log::Info(*reply);
}

void DatabaseManager::SetSpecialTicketsList(const std::string& ticketName) {
    if (!HavePlayer("SetSpecialTicketsList")) return;
    StartTask(SetSpecialTicketsListRoutine(ticketName));
}

zs::Task DatabaseManager::SetSpecialTicketsListRoutine(std::string ticketName) {
    // BuildForm puts "special_ticket" before "user_id", as this action has it on the wire.
    auto req = Send(*this, Action::set_special_tickets, {UserId(), {"special_ticket", ticketName}});
    co_await req->Done();
    if (auto reply = ReplyOf(*req)) zs::Log::Info(*reply);
}

zs::Task DatabaseManager::GetSpecialTicketsListRoutine() {
    if (!Player()) co_return;
    auto req = Send(*this, Action::get_special_tickets, {UserId()});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    zs::Log::Info(*reply);
    if (IsErrorReply(Action::get_special_tickets, *reply)) co_return;
    if (GameManager* gm = Player()) gm->specialTicketsList = *reply;
}

void DatabaseManager::SetTwoDayTicketTimeToServer(const std::string& val) {
    if (!HavePlayer("SetTwoDayTicketTimeToServer")) return;
    StartTask(SetTwoDayTicketTime(val));
}

zs::Task DatabaseManager::SetTwoDayTicketTime(std::string val) {
    auto req =
        Send(*this, Action::set_two_day_tciket_time, {UserId(), {"two_day_time_value", val}});
    co_await req->Done();
    if (auto reply = ReplyOf(*req)) zs::Log::Info(*reply);
}

void DatabaseManager::GetTwoDayTicketTimeFromServer() {
    if (!HavePlayer("GetTwoDayTicketTimeFromServer")) return;
    StartTask(GetTwoDayTicketTime());
}

zs::Task DatabaseManager::GetTwoDayTicketTime() {
    auto req = Send(*this, Action::get_two_day_tciket_time, {UserId()});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    zs::Log::Info(*reply);
    if (IsErrorReply(Action::get_two_day_tciket_time, *reply)) co_return;
    // The lobby present when the reply arrives; none present: the reply is dropped.
    if (auto* lobby = world().FindComponent<MyScratcher>())
        lobby->SpecialTicketLastOpenTime = *reply;
}

// ========================================================================= winners

void DatabaseManager::AddToWinners(RedeemCash* _obj) {
    if (!HavePlayer("AddToWinners")) return;
    StartTask(AddUserToWinners(_obj));
}

zs::Task DatabaseManager::AddUserToWinners(zs::Ref<RedeemCash> _obj) {
    GameManager& gm = *Player();
    auto req = Send(*this, Action::add_user_to_winners,
                    {UserId(),
                     {"first_name", gm.firstName},
                     {"last_name", gm.lastName},
                     {"profile_url", gm.userImageDataForWinnerScreen},
                     {"cash_amount", reply::FloatText(gm.currency2)}});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    // No marker test: the redemption screen reads the reply itself.
    zs::Log::Info(*reply);
    if (auto* screen = Present(_obj)) screen->UserIsAddedToWinners(*reply);
}

void DatabaseManager::AddToPrizeWinners(RedeemPrizes* _obj, const std::string& prize_name,
                                        const std::string& prize_value) {
    if (!HavePlayer("AddToPrizeWinners")) return;
    StartTask(AddUserToPrizeWinners(_obj, prize_name, prize_value));
}

zs::Task DatabaseManager::AddUserToPrizeWinners(zs::Ref<RedeemPrizes> _obj, std::string prize_name,
                                                std::string prize_value) {
    GameManager& gm = *Player();
    auto req = Send(*this, Action::add_user_to_prize_winners,
                    {UserId(),
                     {"first_name", gm.firstName},
                     {"last_name", gm.lastName},
                     {"profile_url", gm.userImageDataForWinnerScreen},
                     {"prize_name", prize_name},
                     {"prize_value", prize_value}});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::add_user_to_prize_winners, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    zs::Log::Info(*reply);
    if (auto* screen = Present(_obj)) screen->UserIsAddedToWinners();
}

void DatabaseManager::GetAllWinners(WinnersManager* _obj) {
    StartTask(GetAllWinnersData(_obj));
}

zs::Task DatabaseManager::GetAllWinnersData(zs::Ref<WinnersManager> _obj) {
    auto req = Send(*this, Action::get_all_winners, {});
    co_await req->Done();
    std::optional<std::string> reply = ReplyOf(*req);
    req.reset();
    if (!reply) co_return;
    if (IsErrorReply(Action::get_all_winners, *reply)) {
        zs::Log::Error(*reply);
        co_return;
    }
    // The list is not logged: it carries every winner's photo as text.
    if (auto* board = Present(_obj)) board->SetData(reply::Split(*reply, proto::kWinnerSeparator));
}

}  // namespace zestory
