#pragma once
// The game's one backend client: every request to the backend server goes out
// from here as a form POST to `serverUrl`, and its reply is written into the
// player state before the screen that asked is called back.
//
// Each operation is a starter (returns nothing, never blocks) and the request
// task it starts on this component's object. Starting a task runs its first
// step at once, so the form is built from the player state and sent inside the
// starter call: a caller may change the player state right afterwards and the
// request still carries the earlier values.
//
// Screens come in through the small interfaces of backend/screens.h and are held
// as ScreenRef: one destroyed while its request is in flight is simply not
// called; the player-state effects of the reply still happen. Every request goes
// through BackendRequest (request.h) and good replies are read with ReplyReader
// (reply_reader.h), so each action below is only its fields, its pieces and the
// screen it tells.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/draw_anchors.h"
#include "backend/request.h"
#include "backend/screens.h"
#include "catalogue/views.h"
#include "platform/net/http.h"
#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/services/sign_in_kit.h"
#include "protocol/actions.h"
#include "protocol/form.h"

namespace zestory {

class DatabaseManager : public zs::Component, public WalletStore {
    ZS_COMPONENT(DatabaseManager)
  public:
    static DatabaseManager* instance;

    // Absolute URL of the backend endpoint; every action goes to this one address.
    std::string serverUrl;
    // The game's own version text, compared whole with the server's "get_game_version".
    std::string applicationVersion = std::string(kApplicationVersion);
    static constexpr std::string_view kApplicationVersion = "1.0";

    // Reads "serverUrl" and the API key from the settings when created.
    void OnCreate() override;

    // ---------------------------------------------------------------- the session
    // The server's session of the signed-in player (empty: none). The login opens it
    // before "set_login_data" when the player's sign-in kit can prove the account (a
    // device key signs the server's challenge); every later request that names the
    // player carries it. A server that does not know sessions is spoken to without.
    const std::string& SessionToken() const { return session_; }
    // Log-out: the server ends this device's session; the client forgets it at once.
    void CloseSession();
    // Why the server signed the player out (one line), once: the sign-in screen shows
    // it and this empties it.
    std::string TakeSignedOutReason();
    // This device's id for the server's sessions, made once and kept in the preferences.
    static std::string DeviceId();
    // Whether a server is set. Without one (an offline session) nothing is sent: every
    // request ends at once as not sent, and that is no error worth a log line.
    bool Online() const { return !serverUrl.empty(); }
    void OnDestroyed() override;

    // ---------------------------------------------------------- account and profile
    void Login(SignInScreen* _fb, SignInScreen* _gg);
    void GetAllUserData();
    void GetUserData(SignInScreen* _FB, SignInScreen* _GG);
    void EditUserProfile();
    void GetUserTime(CashRedeemScreen* _redeemCashObj);
    void UpdateTutorialPlayed();
    void GetGameVersion();

    // ---------------------------------------------------------------------- lottery
    // `_obj` is not read: a stored upload (the server's "Success") always opens
    // "WinningNumbers"; any other outcome is told to `_screen` if present.
    void SaveUserNumbers(const std::string& _obj, LineStoreScreen* _screen = nullptr);
    void GetUserNumbers();
    void GetCountDownTime(LobbyScreen* _uiHandler);
    void GetCountDownTime(CountdownScreen* _winNum, CountdownScreen* _winNum2);
    void DrawLottery(CountdownScreen* _winNum, CountdownScreen* _winNum2);
    void DeleteUserNumbers();
    void UpdateUserDataAfterLottery(DrawResultsScreen* _obj);
    void GetJackpot();
    void UpdateLotteryCount();
    // The proof of a draw, not part of the game's own requests: the commitment of the
    // draw the player's countdown counts to, and the proof of a past draw. A reply that
    // is not one is logged and the screen is not told.
    void GetDrawCommitment(DrawProofScreen* _obj);
    void GetDrawProof(int64_t drawId, DrawProofScreen* _obj);

    // ------------------------------------------------------------ wallet and scratch
    void GetUserCurrencies();
    void UpdateUserCurrencies();
    void GetUserDataForScratch();
    void SaveUserDataForScratch() override;
    void UpdateScratchCount();
    void SetSpecialTicketsList(const std::string& ticketName);
    void SetTwoDayTicketTimeToServer(const std::string& val);
    void GetTwoDayTicketTimeFromServer();

    // ---------------------------------------------------------------------- winners
    // A whole redemption in one request, in the line of wallet pushes: the server checks it
    // against the stored wallet, takes the amount, adds the winners entry and sends the two
    // e-mails; the reply's balances become the player state's. `email` is the typed address.
    void RedeemCash(CashRedeemScreen* _obj, const std::string& email);
    // `prize_name` is the card's name followed by " - Coins" or " - Dollars".
    void RedeemGiftCard(PrizeRedeemScreen* _obj, const std::string& prize_name,
                        const std::string& prize_value, const std::string& email);
    void GetAllWinners(WinnersBoard* _obj);

    // ------------------------------------------------------------------------ tasks
    zs::Task SendLoginDataToServer(ScreenRef<SignInScreen> _fb, ScreenRef<SignInScreen> _gg);
    zs::Task GetAllDataOfUser();
    zs::Task GetUserDataRoutine(ScreenRef<SignInScreen> _FB, ScreenRef<SignInScreen> _GG);
    zs::Task EditProfileData();
    zs::Task GetUserLoginTime(ScreenRef<CashRedeemScreen> _redeemCashObj);
    zs::Task SetTutorialString();
    zs::Task GetGameVersionFromServer();
    zs::Task SendUserNumbersToServer(std::array<std::array<int32_t, 6>, 3> lines, std::string _obj,
                                     ScreenRef<LineStoreScreen> _screen);
    zs::Task GetUserNumbersFromServer();
    zs::Task GetCountDownTimeFromServer(ScreenRef<LobbyScreen> _uiHandler);
    zs::Task GetCountDownTimeFromServer(ScreenRef<CountdownScreen> _winNum,
                                        ScreenRef<CountdownScreen> _winNum2);
    zs::Task DrawLotteryRoutine(ScreenRef<CountdownScreen> _winNum,
                                ScreenRef<CountdownScreen> _winNum2);
    zs::Task DeleteUserDataAfterLottery();
    zs::Task UpdateUserDataAfterLotteryDraw(ScreenRef<DrawResultsScreen> _obj);
    zs::Task GetJackpotValue();
    zs::Task SetLotteryCount();
    zs::Task GetDrawCommitmentRoutine(ScreenRef<DrawProofScreen> _obj);
    zs::Task GetDrawProofRoutine(int64_t drawId, ScreenRef<DrawProofScreen> _obj);
    zs::Task GetUserCurrency();
    zs::Task UpdateUserCurrency();
    zs::Task GetDataForScratch();
    zs::Task UpdateUserDataScratch();
    zs::Task SetScratchCount();
    zs::Task SetSpecialTicketsListRoutine(std::string ticketName);
    zs::Task GetSpecialTicketsListRoutine();
    zs::Task SetTwoDayTicketTime(std::string val);
    zs::Task GetTwoDayTicketTime();
    zs::Task RedeemCashRoutine(ScreenRef<CashRedeemScreen> _obj, std::string email);
    zs::Task RedeemGiftCardRoutine(ScreenRef<PrizeRedeemScreen> _obj, std::string prize_name,
                                   std::string prize_value, std::string email);
    zs::Task GetAllWinnersData(ScreenRef<WinnersBoard> _obj);

    // The form of an action: "api_key", the action flag, then `fields` put in the
    // action's wire order.
    using Fields = protocol::Form;
    // Then the session where the action names the player, then `extra` as given (fields
    // past the action's own, such as a sign-in proof).
    Fields BuildForm(protocol::Action action, Fields fields, Fields extra = {}) const;
    // How a redemption ended: made, or the refusal ("Error!" reply; empty when no answer came).
    struct Redemption {
        bool made = false;
        std::string refusal;
    };
    // Sends a redemption's form in the wallet's line and takes the balances it left.
    zs::Task RedeemInLine(protocol::Action action, Fields values, Redemption& outcome);
    // Posts `action` with this client's frame; the caller reads the reply itself
    // (the free-ticket timer posts its two actions so, and the bot its wallet check).
    // A "signed out" answer is seen here as well, as for every other request.
    zs::HttpRequestPtr Post(protocol::Action action, Fields fields);

    // The most winner records read from "get_all_winners": far more than a board has
    // rows or the server sends (20 unless set otherwise).
    static constexpr size_t kMaxWinnerRecords = 1000;

    // Wallet pushes called for and not yet answered (they go out one at a time).
    size_t PendingWalletPushes() const { return walletQueue_.size(); }

  private:
    // Keeps the anchors of a "get_draw_anchors" reply: the first seen of each chain of the
    // server, kept in the preferences (by server address) across runs; a server that later
    // shows another anchor of a kept chain has none of its draws verified again.
    void KeepAnchors(const std::string& reply);
    struct ServerAnchors {
        AnchorBook book;
        bool changed = false;
    };
    // This server's kept anchors, read from the preferences the first time.
    ServerAnchors& KeptAnchors();
    std::map<std::string, ServerAnchors> anchors_;  // by serverUrl

    // A wallet push ("update_user_data_scratch", "update_currency") and its place in
    // the line of them: the form is built when it is made, it goes out when its
    // turn comes, and leaving it (task ended or cancelled) lets the next one go.
    class WalletTurn {
      public:
        WalletTurn(DatabaseManager& client, protocol::Action action, Fields values);
        ~WalletTurn();
        WalletTurn(const WalletTurn&) = delete;
        WalletTurn& operator=(const WalletTurn&) = delete;
        bool Mine() const;
        zs::Wait::Until Wait() const;
        BackendRequest Send() const;

      private:
        DatabaseManager& client_;
        protocol::Action action_;
        Fields form_;
        uint64_t id_ = 0;
    };

    BackendRequest Ask(protocol::Action action, Fields values, RequestRules rules = {},
                       Fields extra = {}) const;
    // Opens the server's session for the player (see SessionToken); a failure that
    // should end the sign-in goes to `failure` (empty otherwise).
    zs::Task OpenSession(zs::SignInKit* kit, std::shared_ptr<std::string> failure);
    zs::Task CloseSessionRoutine();
    zs::Task WatchForSignOut(zs::HttpRequestPtr request, Fields form);
    // The server refused the session `sent`: the player goes back to the sign-in screen.
    void SignedOut(const std::string& sent, const std::string& reason);
    std::string session_;
    std::string signedOutReason_;
    void StartForPlayer(std::string_view starter, zs::Task task);
    zs::Task PushWallet(protocol::Action action);

    // The API key sent as "api_key" (from the settings or ZESTORY_API_KEY). Never logged.
    std::string apiKey_;
    std::deque<uint64_t> walletQueue_;
    uint64_t walletTickets_ = 0;
};

}  // namespace zestory
