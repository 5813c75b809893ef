#pragma once
// The rows of a double-line card, as the paid double-line ticket and the Facebook
// ticket both have them: three dealer numbers over seven player numbers, each player
// number with a prize beside it, the dealers under the upper scratch area and the
// players under the lower one.
//
// Structure: each dealer object's first child carries its number text; each
// player object's first child its number text and second child its prize text;
// the parent of every dealer and player object has a second child, its match marker.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/lottery_controller.h"
#include "platform/object/random.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"
#include "scratch/my_scratch_system.h"
#include "scratch/ticket_parts.h"

namespace zestory {

// `Ticket` is the component that derives from this: its world holds the rows' objects.
template <class Ticket>
class DoubleLineRows {
  public:
    static constexpr int kDealers = 3;
    static constexpr int kPlayers = 7;
    static constexpr int kCells = kDealers + 2 * kPlayers;  // 17
    static constexpr int32_t kHighestNumber = 49;

    zs::Ref<MyScratchSystem> UpperScratchSystemObj, LowerScratchSystemObj;  // dealer, player
    std::array<zs::Handle, kDealers> DealersNumbers{};
    std::array<zs::Handle, kPlayers> PlayerNumbers{};
    // Cells 0-2 the dealer numbers, 3-9 the player numbers, 10-16 their prizes.
    std::array<int32_t, kCells> boxValue{};

    zs::Label* DealerLabel(int i) const { return ChildLabel(DealerObject(i), 0); }
    zs::Label* PlayerNumberLabel(int j) const { return ChildLabel(PlayerObject(j), 0); }
    zs::Label* PlayerPrizeLabel(int j) const { return ChildLabel(PlayerObject(j), 1); }
    zs::Object* DealerMarker(int i) const { return BoxMatchMarker(DealerObject(i)); }
    zs::Object* PlayerMarker(int j) const { return BoxMatchMarker(PlayerObject(j)); }

  protected:
    // Lays out a play with `rng` (its first three draws: the winning dealer, player and
    // number). When `win`, that dealer and that player show the winning number and the
    // player's prize is `amountWon`. Every other number differs from the winning one and
    // from those before it; every other prize is drawn from `payouts` and differs from
    // `amountWon` (unless the table holds nothing else, when it takes what it drew).
    void DrawCells(zs::Random& rng, bool win, int32_t amountWon,
                   const std::vector<Payout>& payouts) {
        boxValue.fill(0);
        const int a = rng.RangeInclusive(0, kDealers - 1);        // the winning dealer cell
        const int b = rng.RangeInclusive(0, kPlayers - 1);        // the winning player
        const int32_t c = rng.RangeInclusive(1, kHighestNumber);  // the winning number
        auto usedBefore = [&](int32_t v, int cell) {
            for (int k = 0; k < cell; ++k)
                if (boxValue[size_t(k)] == v) return true;
            return false;
        };
        for (int i = 0; i < kDealers; ++i) {
            if (win && i == a) {
                boxValue[size_t(i)] = c;
                continue;
            }
            int32_t v;
            do v = rng.RangeInclusive(1, kHighestNumber);
            while (v == c || usedBefore(v, i));
            boxValue[size_t(i)] = v;
        }
        bool otherPrize = false;
        for (const Payout& p : payouts) otherPrize = otherPrize || p.amount != amountWon;
        const int32_t rows = int32_t(payouts.size());
        for (int j = 0; j < kPlayers; ++j) {
            const size_t cell = size_t(kDealers + j), prize = size_t(kDealers + kPlayers + j);
            if (win && j == b) {
                boxValue[cell] = c;
                boxValue[prize] = amountWon;
                continue;
            }
            int32_t v;
            do v = rng.RangeInclusive(1, kHighestNumber);
            while (v == c || usedBefore(v, int(cell)));
            boxValue[cell] = v;
            if (rows == 0) continue;
            do boxValue[prize] = payouts[size_t(rng.Range(0, rows))].amount;
            while (otherPrize && boxValue[prize] == amountWon);
        }
    }
    // Writes the cells into the labels (`prizeText` turns a prize into its text) and opens
    // both areas for scratching.
    template <class PrizeText>
    void ShowCells(PrizeText prizeText) {
        for (int i = 0; i < kDealers; ++i)
            if (zs::Label* l = DealerLabel(i)) l->text = std::to_string(boxValue[size_t(i)]);
        for (int j = 0; j < kPlayers; ++j) {
            if (zs::Label* l = PlayerNumberLabel(j))
                l->text = std::to_string(boxValue[size_t(kDealers + j)]);
            if (zs::Label* l = PlayerPrizeLabel(j))
                l->text = prizeText(boxValue[size_t(kDealers + kPlayers + j)]);
        }
        for (MyScratchSystem* drv : Drivers())
            if (drv) drv->SetScratchState(true);
    }

    // The upper (dealer) and the lower (player) driver; either may be nullptr.
    std::array<MyScratchSystem*, 2> Drivers() const {
        return {UpperScratchSystemObj.Get(), LowerScratchSystemObj.Get()};
    }

  private:
    zs::Object* DealerObject(int i) const { return RowObject(DealersNumbers[size_t(i)]); }
    zs::Object* PlayerObject(int j) const { return RowObject(PlayerNumbers[size_t(j)]); }
    zs::Object* RowObject(zs::Handle h) const {
        return static_cast<const Ticket&>(*this).GetWorld().Get(h);
    }
};

}  // namespace zestory
