#pragma once
// The ticket catalogue: the twelve paid scratch-ticket types with their payout
// tables, the weighted outcome draw, and the scratch tickets' working copy of
// the player's coins, dollars and ticket count.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/ticket_catalogue.h"

namespace zestory {

enum class CurrencyType : int32_t { Hard = 0, Soft = 1, Hard2 = 2, Soft2 = 3, Other = 4 };

struct Currency {
    CurrencyType type = CurrencyType::Hard;
    std::string singular;
    std::string plural;
};

// One row of a payout table (the tables are shared with the server).
using Payout = protocol::Payout;

struct TicketInfo {
    int32_t cost = 1;
    Currency currency;
    std::vector<Payout> payouts;  // rarest row last
};

namespace LotteryConstants {
inline constexpr int32_t maxOddsNumber = protocol::kMaxOddsNumber;  // the draw range
}

class LotteryController {
  public:
    // The live catalogue; `Instance()` creates one when there is none.
    static std::unique_ptr<LotteryController> instance;
    static LotteryController& Instance();

    std::vector<TicketInfo> ticketInfo;  // catalogue order: position N is entry N-1
    int32_t tickets = 0;                 // working copy of the player's ticket count
    float volume = 1;                    // sound volume of the scratch screens
    int32_t Coins = 0;                   // working copy of the coin balance
    float Dollars = 0;                   // working copy of the dollar balance

    // Takes the copies from the player state (zeros when there is none) and builds the tables.
    LotteryController();

    // Replaces the live catalogue with a fresh one (whatever instance it is called on).
    // The caller must not touch the old catalogue afterwards: it is gone.
    static void InitFunc();
    void SetTicketsInfo();

    // The weighted outcome draw: the drawn row's index, or -1 for no prize.
    static int32_t GetPayoutIndex(const std::vector<Payout>& payouts);
    // The same for a given draw `a` in 1..maxOddsNumber (what GetPayoutIndex does after drawing).
    static int32_t PayoutIndexForDraw(const std::vector<Payout>& payouts, int32_t a);
    // A row's threshold: (1 / odds) * maxOddsNumber in single precision, truncated.
    static int32_t Threshold(int32_t odds);

    // Pushes the copies into the player state, the menu, the server and the lobby's labels.
    void SaveData();
    // The player state moved outside the tickets (a redemption, a calendar reward): the
    // copies take that move on top of their own unsaved changes, and the scratch lobby's
    // labels show it. Nothing is sent.
    void FollowPlayerState();
    void SetTickets(int32_t number);
    void AddTickets(int32_t number);
    // Add a prize to the working copies. The wallet holds no more than the server
    // stores: a full wallet stays full (and no sum overflows).
    void AddCoins(int32_t amount);
    void AddDollars(float amount);
    int32_t GetTicketsLeft() const { return tickets; }
    float GetVolume() const { return volume; }

  private:
    // The player state's values when the copies were last in step with it, so that a
    // save carries only this catalogue's own changes (see SaveData).
    int32_t baseCoins_ = 0;
    float baseDollars_ = 0;
    int32_t baseTickets_ = 0;
    void TakeCopies();
};

}  // namespace zestory
