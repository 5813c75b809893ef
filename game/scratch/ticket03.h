#pragma once
// The matching-pair ticket: five rows, each with two symbols and a prize, under
// one overlay. A row whose two symbols are equal wins its prize. At most one row
// shows a pair and the five prizes all differ.
//
// Structure: SymbolsDataObjs holds the rows as (symbol, symbol, prize) triples;
// a symbol object's first child carries its image, a prize object's first child
// its prize text; the second child of each prize object's parent is the row's
// match marker.
#include <array>
#include <cstdint>
#include <vector>

#include "scratch/paid_ticket.h"

namespace zestory {

class Ticket03 : public PaidTicket {
    ZS_COMPONENT(Ticket03)
  public:
    static constexpr int kRows = 5;

    std::array<zs::Handle, 3 * kRows> SymbolsDataObjs{};
    std::vector<zs::Sprite> Symbols;  // four symbol sprites
    // Row r: cells 3r and 3r + 1 the symbol indices (0 to 3), cell 3r + 2 the prize.
    std::array<int32_t, 3 * kRows> boxValue{};

    void OnEnable() override;
    void InitSymbols() override;
    void OnFinishTicketScratch() override;
    // Whether `value` is the prize of a row before row `index`, or equals amountWon.
    bool PrizeUsed(int32_t value, int index) const;

    zs::Image* SymbolImage(int row, int which) const;
    zs::Label* PrizeLabel(int row) const;
    zs::Object* MatchMarker(int row) const;

  protected:
    void HideMatchMarkers() override;
};

}  // namespace zestory
