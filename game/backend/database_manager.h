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
// Screens are held as zs::Ref: one destroyed while its request is in flight is
// simply not called; the player-state effects of the reply still happen.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/task.h"
#include "platform/world.h"
#include "protocol/actions.h"

namespace zestory {

class FBLogin;
class GoogleLogin;
class UIHandler;
class WinningNumbers;
class SecondWinningNumbers;
class LottoUIHandler;
class RedeemCash;
class RedeemPrizes;
class WinnersManager;

class DatabaseManager : public zs::Component {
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
    void OnDestroyed() override;

    // The API key sent as "api_key" (from the settings or ZESTORY_API_KEY). Never logged.
    void SetApiKey(std::string key) { apiKey_ = std::move(key); }

    // ---------------------------------------------------------- account and profile
    void Login(FBLogin* _fb, GoogleLogin* _gg);
    void GetAllUserData();
    void GetUserData(FBLogin* _FB, GoogleLogin* _GG);
    void EditUserProfile();
    void GetUserTime(RedeemCash* _redeemCashObj);
    void UpdateTutorialPlayed();
    void GetGameVersion();

    // ---------------------------------------------------------------------- lottery
    // `_obj` is not read: a successful upload always opens "WinningNumbers".
    void SaveUserNumbers(const std::string& _obj);
    void GetUserNumbers();
    void GetCountDownTime(UIHandler* _uiHandler);
    void GetCountDownTime(WinningNumbers* _winNum, SecondWinningNumbers* _winNum2);
    void DrawLottery(WinningNumbers* _winNum, SecondWinningNumbers* _winNum2);
    void DeleteUserNumbers();
    void UpdateUserDataAfterLottery(LottoUIHandler* _obj);
    void GetJackpot();
    void UpdateLotteryCount();

    // ------------------------------------------------------------ wallet and scratch
    void GetUserCurrencies();
    void UpdateUserCurrencies();
    void GetUserDataForScratch();
    void SaveUserDataForScratch();
    void UpdateScratchCount();
    void SetSpecialTicketsList(const std::string& ticketName);
    void SetTwoDayTicketTimeToServer(const std::string& val);
    void GetTwoDayTicketTimeFromServer();

    // ---------------------------------------------------------------------- winners
    void AddToWinners(RedeemCash* _obj);
    void AddToPrizeWinners(RedeemPrizes* _obj, const std::string& prize_name,
                           const std::string& prize_value);
    void GetAllWinners(WinnersManager* _obj);

    // ------------------------------------------------------------------------ tasks
    zs::Task SendLoginDataToServer(zs::Ref<FBLogin> _fb, zs::Ref<GoogleLogin> _gg);
    zs::Task GetAllDataOfUser();
    zs::Task GetUserDataRoutine(zs::Ref<FBLogin> _FB, zs::Ref<GoogleLogin> _GG);
    zs::Task EditProfileData();
    zs::Task GetUserLoginTime(zs::Ref<RedeemCash> _redeemCashObj);
    zs::Task SetTutorialString();
    zs::Task GetGameVersionFromServer();
    zs::Task SendUserNumbersToServer(std::string numbers1, std::string numbers2,
                                     std::string numbers3, std::string _obj);
    zs::Task GetUserNumbersFromServer();
    zs::Task GetCountDownTimeFromServer(zs::Ref<UIHandler> _uiHandler);
    zs::Task GetCountDownTimeFromServer(zs::Ref<WinningNumbers> _winNum,
                                        zs::Ref<SecondWinningNumbers> _winNum2);
    zs::Task DrawLotteryRoutine(zs::Ref<WinningNumbers> _winNum,
                                zs::Ref<SecondWinningNumbers> _winNum2);
    zs::Task DeleteUserDataAfterLottery();
    zs::Task UpdateUserDataAfterLotteryDraw(zs::Ref<LottoUIHandler> _obj);
    zs::Task GetJackpotValue();
    zs::Task SetLotteryCount();
    zs::Task GetUserCurrency();
    zs::Task UpdateUserCurrency();
    zs::Task GetDataForScratch();
    zs::Task UpdateUserDataScratch();
    zs::Task SetScratchCount();
    zs::Task SetSpecialTicketsListRoutine(std::string ticketName);
    zs::Task GetSpecialTicketsListRoutine();
    zs::Task SetTwoDayTicketTime(std::string val);
    zs::Task GetTwoDayTicketTime();
    zs::Task AddUserToWinners(zs::Ref<RedeemCash> _obj);
    zs::Task AddUserToPrizeWinners(zs::Ref<RedeemPrizes> _obj, std::string prize_name,
                                   std::string prize_value);
    zs::Task GetAllWinnersData(zs::Ref<WinnersManager> _obj);

    // The form of an action: "api_key", the action flag, then `fields` (already in
    // the action's wire order). Exposed for the free-ticket timer, which posts its
    // two actions with the same frame.
    using Fields = std::vector<std::pair<std::string, std::string>>;
    Fields BuildForm(protocol::Action action, Fields fields) const;

    // Wallet pushes called for and not yet answered (they go out one at a time).
    size_t PendingWalletPushes() const { return walletQueue_.size(); }

  private:
    // A place in the line of wallet pushes ("update_user_data_scratch",
    // "update_currency"); leaving it (task ended or cancelled) lets the next one go.
    class WalletTurn {
      public:
        explicit WalletTurn(DatabaseManager& client);
        ~WalletTurn();
        WalletTurn(const WalletTurn&) = delete;
        WalletTurn& operator=(const WalletTurn&) = delete;
        bool Mine() const;

      private:
        DatabaseManager& client_;
        uint64_t id_ = 0;
    };

    std::string apiKey_;
    std::deque<uint64_t> walletQueue_;
    uint64_t walletTickets_ = 0;
};

}  // namespace zestory
