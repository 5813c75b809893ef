#pragma once
// The three-of-a-kind ticket: nine boxes, each showing a prize amount, under one
// overlay. Three boxes with the same amount win that amount; a losing ticket
// shows no amount three times, a winning one the won amount exactly three times
// and every other amount at most twice.
//
// Structure: each box's first child carries its amount text; the second child of
// each box's parent is its match marker.
#include <array>
#include <cstdint>

#include "scratch/paid_ticket.h"

namespace zestory {

class Ticket02 : public PaidTicket {
    ZS_COMPONENT(Ticket02)
  public:
    std::array<zs::Handle, 9> Symbols{};  // the boxes
    std::array<int32_t, 9> boxValue{};    // the amount of each box

    void InitSymbols() override;
    void OnFinishTicketScratch() override;
    // How many of the nine cells hold `value`.
    int InstancesOfSymbol(int32_t value) const;

    zs::Label* AmountLabel(int j) const;
    zs::Object* MatchMarker(int j) const;

  protected:
    void HideMatchMarkers() override;
};

}  // namespace zestory
