#include "backend/database_manager.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>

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

// Section index
//   frame        singleton, settings, form building, wallet line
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

// The whole reply of a "set_user_numbers" that stored the lines.
constexpr std::string_view kLinesStored = "Success";

// Lowercase hex digits only, at most `most` of them (exactly, with `exact`).
bool IsLowerHex(std::string_view text, size_t most, bool exact) {
    if (text.empty() || text.size() > most || (exact && text.size() != most)) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool Contains(std::string_view text, std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
}

// The photo address the server may keep and show to others: a web address only. A
// picture on this device ("file:///home/...") names the player's folders and is no
// use to anyone else, so it is not sent.
std::string PhotoAddressForServer(const std::string& url) {
    auto starts = [&](std::string_view p) { return url.compare(0, p.size(), p) == 0; };
    return starts("https://") || starts("http://") ? url : std::string();
}

// Of the two screens a row may name, the first one present.
template <class Screen>
Screen* FirstPresent(const ScreenRef<Screen>& first, const ScreenRef<Screen>& second) {
    if (Screen* s = first.Get()) return s;
    return second.Get();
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

// The player's id, read for the form; every action but three sends it.
DatabaseManager::Fields::value_type UserId() {
    return {std::string(proto::kUserIdField), Player() ? Player()->userName : std::string()};
}

// Coins, then dollars: the first two pieces of both balance replies.
ReplyReader& ReadBalances(ReplyReader& in, GameManager& gm) {
    return in.Int(gm.currency1, "coins").Float(gm.currency2, "dollars");
}

// The form of the actions that send nothing but the player's id.
DatabaseManager::Fields OnlyUserId() {
    return {UserId()};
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

// ===================================================================== the session

std::string DatabaseManager::DeviceId() {
    zs::Prefs& prefs = zs::Prefs::Global();
    std::string id = prefs.GetString(PrefKeys::DeviceId);
    bool ok = !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (ok) return id;
    std::random_device rd;
    static constexpr char kDigits[] = "0123456789abcdef";
    id.clear();
    for (int i = 0; i < 32; ++i) id += kDigits[rd() % 16];
    prefs.SetString(PrefKeys::DeviceId, id);
    prefs.Save();
    return id;
}

zs::Task DatabaseManager::OpenSession(zs::SignInKit* kit, std::shared_ptr<std::string> failure) {
    session_.clear();
    const std::string user = Player()->userName;
    const std::string device = DeviceId();
    Fields ids{UserId(), {"device_id", device}};
    Reply challenge = co_await Ask(Action::get_session_challenge, ids);
    // A server that speaks only the bare protocol has no challenge to give (it does not
    // know the action): the sign-in goes on without a session, as it always did. A
    // server that requires one then says so at "set_login_data".
    if (!challenge || !IsLowerHex(challenge.text, 64, true)) co_return;
    Fields proofFields;
    if (!Player()->signInProof.empty()) {
        // A provider's token proves the sign-in in place of the challenge's signature; the
        // server takes it once, so the login that follows goes without it.
        proofFields = std::exchange(Player()->signInProof, {});
    } else {
        std::optional<zs::DeviceProof> proof =
            kit ? kit->SignForServer(proto::session_proof_message(challenge.text, user, device))
                : std::nullopt;
        // A kit without a device key: its own sign-in is all this client can show.
        if (!proof) co_return;
        proofFields.emplace_back("challenge", challenge.text);
        proofFields.emplace_back("signature", proof->signature);
        proofFields.emplace_back("public_key", proof->publicKey);
    }
    // The reply is the session's token: never logged.
    RequestRules quiet;
    quiet.log = RequestLog::none;
    Reply opened = co_await Ask(Action::open_session, ids, quiet, std::move(proofFields));
    if (!opened) {
        if (opened.kind == Reply::Kind::error_reply) zs::Log::Error(opened.text);
        *failure = opened.text;
        co_return;
    }
    std::string token = opened.text.substr(0, opened.text.find(proto::kRecordSeparator));
    if (!IsLowerHex(token, 64, true)) {
        zs::Log::Error("open_session: the reply is not a session");
        *failure = "The server's sign-in reply is not a session";
        co_return;
    }
    zs::Log::Info("open_session: signed in on this device");
    session_ = std::move(token);
}

void DatabaseManager::CloseSession() {
    if (session_.empty() || !Player()) return;
    StartTask(CloseSessionRoutine());
}

zs::Task DatabaseManager::CloseSessionRoutine() {
    // The form carries the session; the client forgets it at once, whatever the
    // server answers.
    BackendRequest request = Ask(Action::close_session, OnlyUserId());
    session_.clear();
    co_await request;
}

std::string DatabaseManager::TakeSignedOutReason() {
    return std::exchange(signedOutReason_, std::string());
}

void DatabaseManager::SignedOut(const std::string& sent, const std::string& reason) {
    // The answer to an older session (or to none) says nothing of the one held now.
    if (sent.empty() || sent != session_) return;
    session_.clear();
    signedOutReason_ = reason;
    zs::Log::Info("Signed out by the server: " + reason);
    if (MenuView* menu = MenuView::instance) menu->SignedOut();
}

// Each wallet push carries the whole wallet of its moment, and the server keeps
// the one it handles last. Sent side by side, an older push can overtake a newer
// one and the server would keep stale balances; so wallet pushes go out one at a
// time, in call order, each after the previous one's reply. The form is still
// built at the call.
DatabaseManager::WalletTurn::WalletTurn(DatabaseManager& client, Action action, Fields values)
    : client_(client), action_(action), form_(client.BuildForm(action, std::move(values))) {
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

zs::Wait::Until DatabaseManager::WalletTurn::Wait() const {
    return zs::Wait::Until{[this] { return Mine(); }};
}

BackendRequest DatabaseManager::WalletTurn::Send() const {
    return BackendRequest(client_.serverUrl, action_, form_);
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

// ========================================================================= lottery

void DatabaseManager::SaveUserNumbers(const std::string& _obj, LineStoreScreen* _screen) {
    const GameManager* gm = Player();
    StartForPlayer(
        "SaveUserNumbers",
        gm ? SendUserNumbersToServer({gm->userNumbers1, gm->userNumbers2, gm->userNumbers3}, _obj,
                                     ScreenRef<LineStoreScreen>(_screen))
           : zs::Task{});
}

zs::Task DatabaseManager::SendUserNumbersToServer(std::array<std::array<int32_t, 6>, 3> lines,
                                                  std::string _obj,
                                                  ScreenRef<LineStoreScreen> _screen) {
    (void)_obj;  // the scene opened after an upload is always the countdown
    BackendRequest request = Ask(Action::set_user_numbers,
                                 {UserId(),
                                  {"numbers1", LineText(lines[0])},
                                  {"numbers2", LineText(lines[1])},
                                  {"numbers3", LineText(lines[2])}},
                                 {.log = RequestLog::none});
    Reply reply = co_await request;
    if (!reply) {
        if (auto* screen = _screen.Get()) screen->UserNumbersNotSent();
        co_return;
    }
    // Only "Success" means the lines are stored for the draw; anything else ("Error!
    // ...", such as a line sent once its draw has taken place) is a refusal: a line the
    // server does not hold must neither open the countdown nor be paid at the draw.
    if (reply.text != kLinesStored) {
        zs::Log::Error("set_user_numbers: the lines were not stored: " + reply.text);
        if (auto* screen = _screen.Get()) screen->UserNumbersRefused(reply.text);
        co_return;
    }
    if (GameManager* gm = Player()) gm->storedNumbers = lines;
    GetWorld().LoadScene(SceneNames::WinningNumbers);
    zs::Log::Info("User numbers upload complete!");
}

void DatabaseManager::GetUserNumbers() {
    StartForPlayer("GetUserNumbers", GetUserNumbersFromServer());
}

zs::Task DatabaseManager::GetUserNumbersFromServer() {
    Reply reply = co_await Ask(Action::get_user_numbers, OnlyUserId());
    GameManager* gm = Player();
    if (!reply || !gm) co_return;  // a "NULL" reply: nothing stored for this player
    ReplyReader lines(Action::get_user_numbers, reply.text, proto::kRecordSeparator);
    ReplyReader line1 = lines.Nested(proto::kLineSeparator, "line 1");
    ReplyReader line2 = lines.Nested(proto::kLineSeparator, "line 2");
    ReplyReader line3 = lines.Nested(proto::kLineSeparator, "line 3");
    // Line 1's slot count governs all three; each slot is written line by line, so
    // a bad piece leaves the slots before it with their new values.
    for (size_t i = 0; lines.ok() && !line1.AtEnd(); ++i) {
        if (i == gm->userNumbers1.size()) {
            lines.Fail("more than 6 numbers in line 1");
            break;
        }
        line1.Int(gm->userNumbers1[i], "a number of line 1");
        line2.Int(gm->userNumbers2[i], "a number of line 2");
        line3.Int(gm->userNumbers3[i], "a number of line 3");
    }
    // Read whole, these are the lines the server holds for the player's draw.
    if (lines.ok()) gm->storedNumbers = {gm->userNumbers1, gm->userNumbers2, gm->userNumbers3};
}

void DatabaseManager::GetCountDownTime(LobbyScreen* _uiHandler) {
    StartForPlayer("GetCountDownTime",
                   GetCountDownTimeFromServer(ScreenRef<LobbyScreen>(_uiHandler)));
}

zs::Task DatabaseManager::GetCountDownTimeFromServer(ScreenRef<LobbyScreen> _uiHandler) {
    Reply reply = co_await Ask(Action::get_count_down, OnlyUserId());
    GameManager* gm = Player();
    if (!reply || !gm) co_return;
    float hours = 0, minutes = 0, seconds = 0;  // "Lottery Expired": all zero
    if (!Contains(reply.text, proto::kLotteryExpired)) {
        // All three are read before any is written: a countdown is never left half
        // old, half new.
        ReplyReader in(Action::get_count_down, reply.text, proto::kTimeSeparator);
        in.Float(hours, "hours").Float(minutes, "minutes").Float(seconds, "seconds");
        if (!in.ok()) co_return;
    }
    gm->lotterySeconds = seconds;
    gm->lotteryMinutes = minutes;
    gm->lotteryHours = hours;
    if (auto* lobby = _uiHandler.Get()) lobby->InitMe();
}

void DatabaseManager::GetCountDownTime(CountdownScreen* _winNum, CountdownScreen* _winNum2) {
    StartForPlayer("GetCountDownTime",
                   GetCountDownTimeFromServer(ScreenRef<CountdownScreen>(_winNum),
                                              ScreenRef<CountdownScreen>(_winNum2)));
}

zs::Task DatabaseManager::GetCountDownTimeFromServer(ScreenRef<CountdownScreen> _winNum,
                                                     ScreenRef<CountdownScreen> _winNum2) {
    // No marker test here: the countdown screen reads expiry and errors itself.
    Reply reply =
        co_await Ask(Action::get_count_down, OnlyUserId(), {.test = proto::MarkerTest::none});
    if (!reply) co_return;
    if (auto* screen = FirstPresent(_winNum, _winNum2)) screen->SetCountDownTime(reply.text);
}

void DatabaseManager::DrawLottery(CountdownScreen* _winNum, CountdownScreen* _winNum2) {
    StartForPlayer("DrawLottery", DrawLotteryRoutine(_winNum, _winNum2));
}

zs::Task DatabaseManager::DrawLotteryRoutine(ScreenRef<CountdownScreen> _winNum,
                                             ScreenRef<CountdownScreen> _winNum2) {
    Reply reply = co_await Ask(Action::draw_lottery, OnlyUserId());
    GameManager* gm = Player();
    if (!reply || !gm) co_return;
    // Read whole before anything is written: six numbers, each 1 to 54 (the reader's
    // bounds), the first five distinct. Anything else is no draw: it would be matched
    // and paid as if real (five equal balls matched five times over).
    std::array<int32_t, 6> drawn{};
    ReplyReader in(Action::draw_lottery, reply.text, proto::kLineSeparator);
    size_t count = 0;
    for (; in.ok() && !in.AtEnd(); ++count) {
        if (count == drawn.size()) {
            in.Fail("more than 6 winning numbers");
            break;
        }
        in.Int(drawn[count], "winning numbers");
    }
    if (!in.ok()) co_return;
    if (count != drawn.size()) {
        in.Fail(std::to_string(count) + " winning numbers, not 6");
        co_return;
    }
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = i + 1; j < 5; ++j)
            if (drawn[i] == drawn[j]) {
                in.Fail("winning number " + std::to_string(drawn[i]) + " drawn twice");
                co_return;
            }
    gm->winningNumbers = drawn;
    if (auto* screen = FirstPresent(_winNum, _winNum2)) screen->DrawLottery();
}

void DatabaseManager::DeleteUserNumbers() {
    StartForPlayer("DeleteUserNumbers", DeleteUserDataAfterLottery());
}

zs::Task DatabaseManager::DeleteUserDataAfterLottery() {
    Reply reply =
        co_await Ask(Action::delete_user_numbers, OnlyUserId(), {.log = RequestLog::none});
    if (reply) zs::Log::Info("User data deleted after lottery opened!");
}

void DatabaseManager::UpdateUserDataAfterLottery(DrawResultsScreen* _obj) {
    StartForPlayer("UpdateUserDataAfterLottery", UpdateUserDataAfterLotteryDraw(_obj));
}

zs::Task DatabaseManager::UpdateUserDataAfterLotteryDraw(ScreenRef<DrawResultsScreen> _obj) {
    // Both steps run to their end whatever their outcome; the button shows regardless.
    co_await UpdateUserCurrency();
    co_await DeleteUserDataAfterLottery();
    if (auto* results = _obj.Get()) results->SetActivePlayAgainButton();
}

void DatabaseManager::GetJackpot() {
    StartTask(GetJackpotValue());
}

zs::Task DatabaseManager::GetJackpotValue() {
    Reply reply = co_await Ask(Action::get_jackpot_value, {});
    GameManager* gm = Player();
    if (!reply || !gm) co_return;
    ReplyReader(Action::get_jackpot_value, reply.text, {}).Float(gm->jackpotValue, "jackpot");
}

void DatabaseManager::UpdateLotteryCount() {
    StartForPlayer("UpdateLotteryCount", SetLotteryCount());
}

zs::Task DatabaseManager::SetLotteryCount() {
    co_await Ask(Action::update_lottery_count, OnlyUserId());
}

namespace {

bool ReadInt64(std::string_view text, int64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool IsHex64(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == text.npos;
}

// DRAW_ID;DRAW_TIME;COMMITMENT;FIXED_AT, then ;SEED;N1,...,N5,LUCKY in a proof.
std::optional<DrawProof> ReadDrawProof(std::string_view text, bool withSeed) {
    std::vector<std::string> p = reply::Split(text, proto::kRecordSeparator);
    DrawProof out;
    if (p.size() != (withSeed ? 6u : 4u) || !ReadInt64(p[0], out.drawId) ||
        !ReadInt64(p[1], out.drawTime) || !IsHex64(p[2]) || !ReadInt64(p[3], out.fixedAt))
        return std::nullopt;
    out.commitment = p[2];
    if (withSeed) {
        std::vector<std::string> n = reply::Split(p[5], proto::kLineSeparator);
        if (!IsHex64(p[4]) || n.size() != out.numbers.size()) return std::nullopt;
        out.seed = p[4];
        for (size_t i = 0; i < n.size(); ++i) {
            std::optional<int32_t> v = reply::ParseInt(n[i]);
            if (!v || *v < 1 || *v > 54) return std::nullopt;
            out.numbers[i] = *v;
        }
    }
    return out;
}

}  // namespace

void DatabaseManager::GetDrawCommitment(DrawProofScreen* _obj) {
    StartForPlayer("GetDrawCommitment", GetDrawCommitmentRoutine(ScreenRef<DrawProofScreen>(_obj)));
}

zs::Task DatabaseManager::GetDrawCommitmentRoutine(ScreenRef<DrawProofScreen> _obj) {
    // "user_id" is an optional field of this action: the draw of the player's lines.
    Fields form = BuildForm(Action::get_draw_commitment, {});
    form.push_back(UserId());
    Reply reply = co_await BackendRequest(serverUrl, Action::get_draw_commitment, form);
    if (!reply) co_return;
    std::optional<DrawProof> proof = ReadDrawProof(reply.text, false);
    if (!proof) {
        zs::Log::Error("get_draw_commitment: not a commitment: " + reply.text.substr(0, 200));
        co_return;
    }
    if (auto* screen = _obj.Get()) screen->SetDrawProof(*proof);
    // The anchors published so far, kept before the draw takes place.
    Reply anchors = co_await Ask(Action::get_draw_anchors, {});
    if (anchors) KeepAnchors(anchors.text);
}

// The preference keys of a server's kept anchors, followed by its address.
constexpr std::string_view kAnchorsKey = "drawAnchors ";
constexpr std::string_view kAnchorsChangedKey = "drawAnchorsChanged ";

DatabaseManager::ServerAnchors& DatabaseManager::KeptAnchors() {
    auto [it, fresh] = anchors_.try_emplace(serverUrl);
    if (fresh) {
        zs::Prefs& prefs = zs::Prefs::Global();
        const std::string kept = prefs.GetString(std::string(kAnchorsKey) + serverUrl);
        if (auto anchors = ReadDrawAnchors(kept)) it->second.book.Keep(*anchors);
        it->second.changed = prefs.GetInt(std::string(kAnchorsChangedKey) + serverUrl) != 0;
    }
    return it->second;
}

void DatabaseManager::KeepAnchors(const std::string& reply) {
    std::optional<std::vector<DrawAnchor>> anchors = ReadDrawAnchors(reply);
    if (!anchors) return;
    ServerAnchors& kept = KeptAnchors();
    const size_t before = kept.book.size();
    zs::Prefs& prefs = zs::Prefs::Global();
    if (!kept.book.Keep(*anchors)) {
        if (!kept.changed) {
            kept.changed = true;
            prefs.SetInt(std::string(kAnchorsChangedKey) + serverUrl, 1);
            prefs.Save();
        }
        zs::Log::Error(
            "get_draw_anchors: the server shows another anchor of a chain it had "
            "published");
        return;
    }
    if (kept.book.size() != before) {
        prefs.SetString(std::string(kAnchorsKey) + serverUrl, kept.book.Text());
        prefs.Save();
    }
}

void DatabaseManager::GetDrawProof(int64_t drawId, DrawProofScreen* _obj) {
    StartTask(GetDrawProofRoutine(drawId, ScreenRef<DrawProofScreen>(_obj)));
}

zs::Task DatabaseManager::GetDrawProofRoutine(int64_t drawId, ScreenRef<DrawProofScreen> _obj) {
    Fields fields;
    fields.emplace_back("draw_id", std::to_string(drawId));
    Reply reply = co_await Ask(Action::get_draw_proof, std::move(fields));
    if (!reply) co_return;
    std::optional<DrawProof> proof = ReadDrawProof(reply.text, true);
    if (!proof || proof->drawId != drawId) {
        zs::Log::Error("get_draw_proof: not the proof of draw " + std::to_string(drawId) + ": " +
                       reply.text.substr(0, 200));
        co_return;
    }
    // Checked against the anchors kept from this server, never against new ones alone.
    const std::string proofText = reply.text;
    Reply anchors = co_await Ask(Action::get_draw_anchors, {});
    if (anchors) KeepAnchors(anchors.text);
    const ServerAnchors& kept = KeptAnchors();
    const DrawAnchor* anchor = kept.changed ? nullptr : kept.book.Covering(drawId);
    std::array<int32_t, 6> winning = proof->numbers;
    if (GameManager* gm = Player()) winning = gm->winningNumbers;
    proof->verified = anchor && CheckChainProof(proofText, drawId, *anchor, winning) == "verified";
    if (auto* screen = _obj.Get()) screen->SetDrawProof(*proof);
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
