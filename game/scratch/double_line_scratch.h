#pragma once
// The double-line ticket: three dealer numbers over seven player numbers, each
// player number with a prize beside it. A player number equal to a dealer number
// wins the prize beside it. The two rows lie under two overlays, each driven by a
// scratch driver on a child object of this screen; the play is decided when both
// areas are complete and a finger is lifted. The rows and their structure:
// `DoubleLineRows` (double_line_rows.h).
#include <array>
#include <cstdint>

#include "scratch/double_line_rows.h"
#include "scratch/my_scratch_system.h"
#include "scratch/paid_ticket.h"

namespace zestory {

class DoubleLineScratch : public PaidTicket,
                          public ScratchDriverParent,
                          public DoubleLineRows<DoubleLineScratch> {
    ZS_COMPONENT(DoubleLineScratch)
  public:
    zs::Handle TicketInitButton;  // scene data only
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

  protected:
    std::vector<zs::Object*> CardManagerObjects() const override;
    void ChargeTicket() override;
    void BeginScratching() override {}  // each driver sets its brush when the layout is done
    void OnReleasedDuringPlay() override { CheckResults(); }
    std::string LoseText() const override { return "Try Again!"; }
    void ResetScratchAreas() override;
    void HideMatchMarkers() override;
    void WireButtons() override;
};

}  // namespace zestory
