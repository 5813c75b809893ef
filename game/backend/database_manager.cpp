#include "backend/database_manager.h"

namespace zestory {

DatabaseManager* DatabaseManager::instance = nullptr;

void DatabaseManager::OnCreate() {
    if (instance && instance != this) {
        world().Destroy(&object());
        return;
    }
    instance = this;
    object().MarkPersistent();
}

void DatabaseManager::OnDestroyed() {
    if (instance == this) instance = nullptr;
}

DatabaseManager::Fields DatabaseManager::BuildForm(protocol::Action, Fields fields) const {
    return fields;
}

void DatabaseManager::Login(FBLogin*, GoogleLogin*) {}
void DatabaseManager::GetAllUserData() {}
void DatabaseManager::GetUserData(FBLogin*, GoogleLogin*) {}
void DatabaseManager::EditUserProfile() {}
void DatabaseManager::GetUserTime(RedeemCash*) {}
void DatabaseManager::UpdateTutorialPlayed() {}
void DatabaseManager::GetGameVersion() {}
void DatabaseManager::SaveUserNumbers(const std::string&) {}
void DatabaseManager::GetUserNumbers() {}
void DatabaseManager::GetCountDownTime(UIHandler*) {}
void DatabaseManager::GetCountDownTime(WinningNumbers*, SecondWinningNumbers*) {}
void DatabaseManager::DrawLottery(WinningNumbers*, SecondWinningNumbers*) {}
void DatabaseManager::DeleteUserNumbers() {}
void DatabaseManager::UpdateUserDataAfterLottery(LottoUIHandler*) {}
void DatabaseManager::GetJackpot() {}
void DatabaseManager::UpdateLotteryCount() {}
void DatabaseManager::GetUserCurrencies() {}
void DatabaseManager::UpdateUserCurrencies() {}
void DatabaseManager::GetUserDataForScratch() {}
void DatabaseManager::SaveUserDataForScratch() {}
void DatabaseManager::UpdateScratchCount() {}
void DatabaseManager::SetSpecialTicketsList(const std::string&) {}
void DatabaseManager::SetTwoDayTicketTimeToServer(const std::string&) {}
void DatabaseManager::GetTwoDayTicketTimeFromServer() {}
void DatabaseManager::AddToWinners(RedeemCash*) {}
void DatabaseManager::AddToPrizeWinners(RedeemPrizes*, const std::string&, const std::string&) {}
void DatabaseManager::GetAllWinners(WinnersManager*) {}
zs::Task DatabaseManager::SendLoginDataToServer(zs::Ref<FBLogin>, zs::Ref<GoogleLogin>) {
    co_return;
}
zs::Task DatabaseManager::GetAllDataOfUser() {
    co_return;
}
zs::Task DatabaseManager::GetUserDataRoutine(zs::Ref<FBLogin>, zs::Ref<GoogleLogin>) {
    co_return;
}
zs::Task DatabaseManager::EditProfileData() {
    co_return;
}
zs::Task DatabaseManager::GetUserLoginTime(zs::Ref<RedeemCash>) {
    co_return;
}
zs::Task DatabaseManager::SetTutorialString() {
    co_return;
}
zs::Task DatabaseManager::GetGameVersionFromServer() {
    co_return;
}
zs::Task DatabaseManager::SendUserNumbersToServer(std::string, std::string, std::string,
                                                  std::string) {
    co_return;
}
zs::Task DatabaseManager::GetUserNumbersFromServer() {
    co_return;
}
zs::Task DatabaseManager::GetCountDownTimeFromServer(zs::Ref<UIHandler>) {
    co_return;
}
zs::Task DatabaseManager::GetCountDownTimeFromServer(zs::Ref<WinningNumbers>,
                                                     zs::Ref<SecondWinningNumbers>) {
    co_return;
}
zs::Task DatabaseManager::DrawLotteryRoutine(zs::Ref<WinningNumbers>,
                                             zs::Ref<SecondWinningNumbers>) {
    co_return;
}
zs::Task DatabaseManager::DeleteUserDataAfterLottery() {
    co_return;
}
zs::Task DatabaseManager::UpdateUserDataAfterLotteryDraw(zs::Ref<LottoUIHandler>) {
    co_return;
}
zs::Task DatabaseManager::GetJackpotValue() {
    co_return;
}
zs::Task DatabaseManager::SetLotteryCount() {
    co_return;
}
zs::Task DatabaseManager::GetUserCurrency() {
    co_return;
}
zs::Task DatabaseManager::UpdateUserCurrency() {
    co_return;
}
zs::Task DatabaseManager::GetDataForScratch() {
    co_return;
}
zs::Task DatabaseManager::UpdateUserDataScratch() {
    co_return;
}
zs::Task DatabaseManager::SetScratchCount() {
    co_return;
}
zs::Task DatabaseManager::SetSpecialTicketsListRoutine(std::string) {
    co_return;
}
zs::Task DatabaseManager::GetSpecialTicketsListRoutine() {
    co_return;
}
zs::Task DatabaseManager::SetTwoDayTicketTime(std::string) {
    co_return;
}
zs::Task DatabaseManager::GetTwoDayTicketTime() {
    co_return;
}
zs::Task DatabaseManager::AddUserToWinners(zs::Ref<RedeemCash>) {
    co_return;
}
zs::Task DatabaseManager::AddUserToPrizeWinners(zs::Ref<RedeemPrizes>, std::string, std::string) {
    co_return;
}
zs::Task DatabaseManager::GetAllWinnersData(zs::Ref<WinnersManager>) {
    co_return;
}

}  // namespace zestory
