#include "core/lottery_controller.h"

#include "core/game_manager.h"
#include "core/views.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/world.h"

namespace zestory {

std::unique_ptr<LotteryController> LotteryController::instance;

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
    auto entry = [&](std::vector<Payout> rows) { return TicketInfo{1, coin, std::move(rows)}; };
    ticketInfo = {
        entry({{5, 40},
               {8, 80},
               {17, 160},
               {31, 320},
               {43, 400},
               {83, 800},
               {417, 1600},
               {2400, 3200},
               {3200, 7500},
               {370000, 15000}}),
        entry({{3, 20},
               {6, 25},
               {10, 50},
               {31, 150},
               {43, 200},
               {83, 500},
               {417, 1000},
               {2400, 4000},
               {4200000, 100}}),
        entry({{5, 80},
               {7, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {4200000, 1}}),
        entry({{5, 80},
               {7, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {370000, 30000}}),
        entry({{3, 20},
               {6, 40},
               {10, 50},
               {31, 150},
               {43, 200},
               {83, 400},
               {417, 1000},
               {1500, 8000},
               {4200000, 100}}),
        entry({{5, 80},
               {7, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {4200000, 2}}),
        entry({{3, 20},
               {6, 40},
               {10, 50},
               {31, 150},
               {43, 200},
               {83, 400},
               {417, 1000},
               {4200000, 100}}),
        entry({{3, 20},
               {6, 25},
               {10, 50},
               {31, 150},
               {43, 200},
               {83, 500},
               {417, 1000},
               {1500, 4000},
               {4200000, 100}}),
        entry({{2, 80},
               {5, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {4200000, 5}}),
        entry({{5, 80},
               {7, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {370000, 30000}}),
        entry({{5, 40},
               {8, 80},
               {17, 160},
               {31, 320},
               {43, 450},
               {83, 800},
               {417, 1600},
               {1500, 3200},
               {3000, 7500},
               {4200000, 400}}),
        entry({{5, 80},
               {7, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {4200000, 25}}),
    };
}

int32_t LotteryController::Threshold(int32_t odds) {
    // A row with no positive odds can never be drawn (and 1/0 must not reach the cast).
    if (odds <= 0) return -1;
    float share = 1.0f / static_cast<float>(odds);
    return static_cast<int32_t>(share * static_cast<float>(LotteryConstants::maxOddsNumber));
}

int32_t LotteryController::PayoutIndexForDraw(const std::vector<Payout>& payouts, int32_t a) {
    int32_t result = -1;
    for (const Payout& row : payouts) {
        if (a <= Threshold(row.odds)) {
            // The first row equal to this one: its own index, as no table repeats a row.
            for (size_t i = 0; i < payouts.size(); ++i)
                if (payouts[i] == row) {
                    result = static_cast<int32_t>(i);
                    break;
                }
        }
    }
    return result;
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
        int32_t coinDelta = Coins - baseCoins_;
        int32_t ticketDelta = tickets - baseTickets_;
        gm->currency1 += coinDelta;
        gm->tickets += ticketDelta;
        // Floats: assign outright when nobody else moved the balance, so the common
        // case is exact; otherwise add this catalogue's change to the newer balance.
        if (gm->currency2 == baseDollars_)
            gm->currency2 = Dollars;
        else
            gm->currency2 += Dollars - baseDollars_;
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

void LotteryController::SetTickets(int32_t number) {
    tickets = number;
    SaveData();
}

void LotteryController::AddTickets(int32_t number) {
    tickets += number;
    SaveData();
}

}  // namespace zestory
