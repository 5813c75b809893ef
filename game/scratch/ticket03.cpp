/*
 * Lays out, shows and settles five rows of two symbols and a prize. InitSymbols draws a payout
 * row, fills boxValue and then copies it to the images and labels; OnFinishTicketScratch later
 * reads the same boxValue to find the pair, so the cells must not change between the two. A cell's
 * index is 3 * row, plus 0 or 1 for a symbol and 2 for the prize.
 */
#include "scratch/ticket03.h"

#include <algorithm>

#include "platform/object/random.h"

namespace zestory {

zs::Image* Ticket03::SymbolImage(int row, int which) const {
    zs::Object* o = Obj(SymbolsDataObjs[size_t(3 * row + which)]);
    zs::Object* img = o ? o->Child(0) : nullptr;
    return img ? img->GetComponent<zs::Image>() : nullptr;
}

zs::Label* Ticket03::PrizeLabel(int row) const {
    zs::Object* o = Obj(SymbolsDataObjs[size_t(3 * row + 2)]);
    zs::Object* text = o ? o->Child(0) : nullptr;
    return text ? text->GetComponent<zs::Label>() : nullptr;
}

zs::Object* Ticket03::MatchMarker(int row) const {
    zs::Object* o = Obj(SymbolsDataObjs[size_t(3 * row + 2)]);
    zs::Object* parent = o ? o->Parent() : nullptr;
    return parent ? parent->Child(1) : nullptr;
}

void Ticket03::OnEnable() {
    boxValue.fill(0);
    PaidTicket::OnEnable();
}

// Testing amountWon as well reserves the winning prize before its row is written: with the winning
// row at 3, rows 0 to 2 already avoid it.
bool Ticket03::PrizeUsed(int32_t value, int index) const {
    for (int r = 0; r < index && r < kRows; ++r)
        if (boxValue[size_t(3 * r + 2)] == value) return true;
    return value == amountWon;
}

void Ticket03::InitSymbols() {
    int32_t d = DrawRow();
    boxValue.fill(0);
    zs::Random rng = zs::Random::Fork();             // one generator for the whole layout
    const int a = rng.RangeInclusive(0, kRows - 1);  // the winning row
    if (d >= 0) amountWon = payouts[size_t(d)].amount;
    const int32_t rows = int32_t(payouts.size());

    for (int r = 0; r < kRows; ++r) {
        const size_t s1 = size_t(3 * r), s2 = s1 + 1, prize = s1 + 2;
        const int32_t b = rng.RangeInclusive(0, 3);
        if (r == a && amountWon > 0) {
            boxValue[s1] = boxValue[s2] = b;
            boxValue[prize] = amountWon;
            continue;
        }
        int32_t c;
        // Redraws until the symbols differ, because the finish goes by the symbols alone and would
        // take an equal pair for a win. With b = 2, c ends as 0, 1 or 3.
        do c = rng.RangeInclusive(0, 3);
        while (c == b);
        boxValue[s1] = b;
        boxValue[s2] = c;
        // An empty payout table has nothing to draw from, so the prize stays at the 0 written by
        // the fill.
        if (rows == 0) continue;
        // A table with too few amounts for five different prizes would redraw for
        // ever; then the drawn amount stands.
        bool unusedLeft = std::any_of(payouts.begin(), payouts.end(),
                                      [&](const Payout& p) { return !PrizeUsed(p.amount, r); });
        // PrizeUsed looks only at rows before r, so the amount just written here does not count
        // against itself.
        do boxValue[prize] = payouts[size_t(rng.Range(0, rows))].amount;
        while (unusedLeft && PrizeUsed(boxValue[prize], r));
    }

    for (int r = 0; r < kRows; ++r) {
        for (int w = 0; w < 2; ++w)
            if (zs::Image* img = SymbolImage(r, w)) {
                size_t s = size_t(boxValue[size_t(3 * r + w)]);
                // An index beyond the sprites set in the scene gives an empty sprite instead of a
                // read past the vector.
                img->sprite = s < Symbols.size() ? Symbols[s] : zs::Sprite{};
            }
        if (zs::Label* l = PrizeLabel(r))
            l->text = AmountText(boxValue[size_t(3 * r + 2)], specialAmount);
    }
}

void Ticket03::OnFinishTicketScratch() {
    if (!BeginFinish()) return;
    bool hasWon = false, isDollar = false;
    for (int r = 0; r < kRows; ++r) {
        if (boxValue[size_t(3 * r)] != boxValue[size_t(3 * r + 1)]) continue;
        hasWon = true;
        if (zs::Object* m = MatchMarker(r)) m->Show();
        amountWon = boxValue[size_t(3 * r + 2)];
        isDollar = amountWon == specialAmount && _IsDollar;
        break;
    }
    ShowResults(hasWon, isDollar);
}

void Ticket03::HideMatchMarkers() {
    for (int r = 0; r < kRows; ++r)
        if (zs::Object* m = MatchMarker(r)) m->Hide();
}

}  // namespace zestory
