#include "catalogue/lottery_controller.h"

#include <algorithm>
#include <limits>

#include "catalogue/views.h"
#include "core/game_manager.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/object/world.h"
#include "protocol/wallet.h"

namespace zestory {

std::unique_ptr<LotteryController> LotteryController::instance;

namespace {

// A sum in 64 bits brought back into 32: at most `most`, and never below the 32-bit range.
int32_t WithinWallet(int64_t value, int32_t most) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), most));
}

}  // namespace

LotteryController& LotteryController::Instance() {
    if (!instance) instance = std::make_unique<LotteryController>();
    return *instance;
}

LotteryController::LotteryController() {
    TakeCopies();
    volume = 1;
    SetTicketsInfo();
}

void LotteryController::TakeCopies() {
    if (GameManager* gm = GameManager::instance) {
        Coins = gm->currency1;
        Dollars = gm->currency2;
        tickets = gm->tickets;
    } else {
        Coins = 0;
        Dollars = 0;
        tickets = 0;
    }
    baseCoins_ = Coins;
    baseDollars_ = Dollars;
    baseTickets_ = tickets;
}

void LotteryController::InitFunc() {
    // Build first, then swap: when called on the live instance, `this` goes with the old one.
    auto fresh = std::make_unique<LotteryController>();
    instance = std::move(fresh);
}

void LotteryController::SetTicketsInfo() {
    const Currency coin{CurrencyType::Hard, "coin", "coins"};
    ticketInfo.clear();
    for (const std::vector<Payout>& rows : protocol::payout_tables())
        ticketInfo.push_back(TicketInfo{1, coin, rows});
}

int32_t LotteryController::Threshold(int32_t odds) {
    return protocol::payout_threshold(odds);
}

int32_t LotteryController::PayoutIndexForDraw(const std::vector<Payout>& payouts, int32_t a) {
    return protocol::payout_index_for_draw(payouts, a);
}

int32_t LotteryController::GetPayoutIndex(const std::vector<Payout>& payouts) {
    zs::Random rng = zs::Random::Fork();
    int32_t a = rng.RangeInclusive(1, LotteryConstants::maxOddsNumber);
    return PayoutIndexForDraw(payouts, a);
}

void LotteryController::SaveData() {
    // The copies were taken when this catalogue was built; another screen (a lottery
    // prize, a server reload) may have changed the player state since. Writing the
    // copies back as they are would undo that change, so a save applies only what
    // changed here since the copies were last in step, on top of the player state.
    if (GameManager* gm = GameManager::instance) {
        // In 64 bits and held within the wallet's bounds, whatever the two sides hold.
        gm->currency1 = WithinWallet(int64_t(gm->currency1) + (int64_t(Coins) - baseCoins_),
                                     protocol::kMaxCoins);
        gm->tickets = WithinWallet(int64_t(gm->tickets) + (int64_t(tickets) - baseTickets_),
                                   protocol::kMaxTickets);
        // Floats: assign outright when nobody else moved the balance, so the common
        // case is exact; otherwise add this catalogue's change to the newer balance.
        if (gm->currency2 == baseDollars_)
            gm->currency2 = Dollars;
        else
            gm->currency2 += Dollars - baseDollars_;
        gm->currency2 = std::min(gm->currency2, float(protocol::kMaxDollars));
        Coins = gm->currency1;
        Dollars = gm->currency2;
        tickets = gm->tickets;
        baseCoins_ = Coins;
        baseDollars_ = Dollars;
        baseTickets_ = tickets;
    }

    if (MenuView::instance) MenuView::instance->UpdateUserCurrency();
    if (WalletStore::instance) WalletStore::instance->SaveUserDataForScratch();

    zs::World* world = zs::World::Current();
    ScratchLobbyView* lobby = world ? world->FindComponent<ScratchLobbyView>() : nullptr;
    if (lobby)
        lobby->UpdateCurrencyData();
    else
        zs::Log::Info("SaveData: no scratch lobby in the scene to show the balances");
}

void LotteryController::FollowPlayerState() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    Coins =
        WithinWallet(int64_t(gm->currency1) + (int64_t(Coins) - baseCoins_), protocol::kMaxCoins);
    tickets = WithinWallet(int64_t(gm->tickets) + (int64_t(tickets) - baseTickets_),
                           protocol::kMaxTickets);
    // Exact when the catalogue has nothing of its own pending, as in SaveData.
    if (Dollars == baseDollars_)
        Dollars = gm->currency2;
    else
        Dollars = std::clamp(gm->currency2 + (Dollars - baseDollars_), 0.0f,
                             float(protocol::kMaxDollars));
    baseCoins_ = gm->currency1;
    baseDollars_ = gm->currency2;
    baseTickets_ = gm->tickets;
    zs::World* world = zs::World::Current();
    if (ScratchLobbyView* lobby = world ? world->FindComponent<ScratchLobbyView>() : nullptr)
        lobby->UpdateCurrencyData();
}

void LotteryController::SetTickets(int32_t number) {
    tickets = number;
    SaveData();
}

void LotteryController::AddTickets(int32_t number) {
    tickets = WithinWallet(int64_t(tickets) + number, protocol::kMaxTickets);
    SaveData();
}

void LotteryController::AddCoins(int32_t amount) {
    Coins = WithinWallet(int64_t(Coins) + amount, protocol::kMaxCoins);
}

void LotteryController::AddDollars(float amount) {
    Dollars = std::min(Dollars + amount, float(protocol::kMaxDollars));
}

}  // namespace zestory
