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

#include "platform/widgets.h"
#include "platform/world.h"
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
    // The upper (dealer) and the lower (player) driver; either may be nullptr.
    std::array<MyScratchSystem*, 2> Drivers() const {
        return {UpperScratchSystemObj.Get(), LowerScratchSystemObj.Get()};
    }

  private:
    zs::Object* DealerObject(int i) const { return RowObject(DealersNumbers[size_t(i)]); }
    zs::Object* PlayerObject(int j) const { return RowObject(PlayerNumbers[size_t(j)]); }
    zs::Object* RowObject(zs::Handle h) const {
        return static_cast<const Ticket&>(*this).world().Get(h);
    }
};

}  // namespace zestory
