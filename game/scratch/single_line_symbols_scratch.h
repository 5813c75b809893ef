#pragma once
// The single-line symbols ticket: nine boxes, each with a symbol and an amount,
// under one overlay. The winning symbol (symbol 0) shows on exactly one box when
// the play wins, never on the first box, and on none when it loses.
//
// Box structure: each data object in SymbolsDataObjs is a child of its box; the
// data object's first child carries the amount text; the box's first child
// carries the symbol image and its third child is the match marker.
#include <array>
#include <cstdint>
#include <vector>

#include "scratch/paid_ticket.h"

namespace zestory {

class SingleLineSymbolsScratch : public PaidTicket {
    ZS_COMPONENT(SingleLineSymbolsScratch)
  public:
    std::array<zs::Handle, 9> SymbolsDataObjs{};
    std::vector<zs::Sprite> Symbols;      // 0 the winning symbol, 1 to 3 the others
    std::array<int32_t, 9> boxValue{};    // symbol index per box
    std::array<int32_t, 9> prizeValue{};  // amount per box

    void InitSymbols() override;
    void OnFinishTicketScratch() override;

    zs::Object* BoxObject(int j) const;
    zs::Label* AmountLabel(int j) const;
    zs::Image* SymbolImage(int j) const;
    zs::Object* MatchMarker(int j) const;

  protected:
    void HideMatchMarkers() override;
};

}  // namespace zestory
