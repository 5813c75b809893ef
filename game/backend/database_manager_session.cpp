// The backend client's session: the device's id and key, the server's challenge answered, the
// session every request that names the player carries, and its end at log-out.
#include <algorithm>
#include <charconv>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "backend/database_manager.h"
#include "backend/database_manager_parts.h"
#include "backend/reply_reader.h"
#include "backend/reply_text.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"

namespace zestory {

using protocol::Action;
namespace proto = protocol;
using namespace db_parts;  // the helpers every file of DatabaseManager uses

namespace {

// Lowercase hex digits only, at most `most` of them (exactly, with `exact`).
bool IsLowerHex(std::string_view text, size_t most, bool exact) {
    if (text.empty() || text.size() > most || (exact && text.size() != most)) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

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

}  // namespace zestory
