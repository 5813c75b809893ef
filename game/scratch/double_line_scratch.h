#pragma once
// The double-line ticket: three dealer numbers over seven player numbers, each
// player number with a prize beside it. A player number equal to a dealer number
// wins the prize beside it. The two rows lie under two overlays, each driven by a
// scratch driver on a child object of this screen; the play is decided when both
// areas are complete and a finger is lifted.
//
// Structure: each dealer object's first child carries its number text; each
// player object's first child its number text and second child its prize text;
// the parent of every dealer and player object has a second child, its match marker.
#include <array>
#include <cstdint>

#include "scratch/my_scratch_system.h"
#include "scratch/paid_ticket.h"

namespace zestory {

class DoubleLineScratch : public PaidTicket, public ScratchDriverParent {
    ZS_COMPONENT(DoubleLineScratch)
  public:
    static constexpr int kDealers = 3;
    static constexpr int kPlayers = 7;
    static constexpr int kCells = kDealers + 2 * kPlayers;  // 17
    static constexpr int32_t kHighestNumber = 49;

    zs::Ref<MyScratchSystem> UpperScratchSystemObj, LowerScratchSystemObj;
    zs::Handle TicketInitButton;  // scene data only
    std::array<zs::Handle, kDealers> DealersNumbers{};
    std::array<zs::Handle, kPlayers> PlayerNumbers{};
    // Cells 0-2 the dealer numbers, 3-9 the player numbers, 10-16 their prizes.
    std::array<int32_t, kCells> boxValue{};
    zs::Ref<zs::Button> LessTicketsOkayButton;

    void OnEnable() override;
    void InitSymbols() override;
    void OnFinishTicketScratch() override { CalculateResults(); }
    void ShowScratchReminder() override;
    void OnClickGiveFreeTickets() override;

    // From the drivers.
    void InvokeScratchReminder(bool show) override;
    void CheckResults() override;

    void CalculateResults();
    // Whether `value` stands in cells 0 to index - 1.
    bool NumberUsedForDealer(int32_t value, int index) const;
    bool NumberUsedForBoth(int32_t value, int index) const;

    zs::Label* DealerLabel(int i) const;
    zs::Label* PlayerNumberLabel(int j) const;
    zs::Label* PlayerPrizeLabel(int j) const;
    zs::Object* DealerMarker(int i) const;
    zs::Object* PlayerMarker(int j) const;

  protected:
    std::vector<zs::Object*> CardManagerObjects() const override;
    void ChargeTicket() override;
    void BeginScratching() override {}  // each driver sets its brush when the layout is done
    void OnReleasedDuringPlay() override { CheckResults(); }
    std::string LoseText() const override { return "Try Again!"; }
    void ResetScratchAreas() override;
    void HideMatchMarkers() override;
    void WireButtons() override;

  private:
    bool UsedBefore(int32_t value, int index) const;
    std::array<MyScratchSystem*, 2> Drivers() const;
};

}  // namespace zestory
