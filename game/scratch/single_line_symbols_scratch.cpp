/*
 * Lays out and settles a nine-box ticket on which symbol 0 marks the winning box. InitSymbols
 * draws a payout row, fills boxValue and prizeValue and copies them to the labels and images;
 * OnFinishTicketScratch later searches boxValue for the 0 and reads the amount back from that
 * box's label, so the layout must have run first. The lookup methods walk the object tree and give
 * null when a link is absent, and their callers then skip that box's label, image or marker.
 */
#include "scratch/single_line_symbols_scratch.h"

#include "platform/object/random.h"

namespace zestory {

zs::Object* SingleLineSymbolsScratch::BoxObject(int j) const {
    zs::Object* data = Obj(SymbolsDataObjs[size_t(j)]);
    return data ? data->Parent() : nullptr;
}

zs::Label* SingleLineSymbolsScratch::AmountLabel(int j) const {
    zs::Object* data = Obj(SymbolsDataObjs[size_t(j)]);
    zs::Object* text = data ? data->Child(0) : nullptr;
    return text ? text->GetComponent<zs::Label>() : nullptr;
}

zs::Image* SingleLineSymbolsScratch::SymbolImage(int j) const {
    zs::Object* box = BoxObject(j);
    zs::Object* img = box ? box->Child(0) : nullptr;
    return img ? img->GetComponent<zs::Image>() : nullptr;
}

zs::Object* SingleLineSymbolsScratch::MatchMarker(int j) const {
    zs::Object* box = BoxObject(j);
    return box ? box->Child(2) : nullptr;
}

void SingleLineSymbolsScratch::InitSymbols() {
    int32_t d = DrawRow();
    prizeValue.fill(0);
    boxValue.fill(0);

    zs::Random rng = zs::Random::Fork();  // one generator for the whole layout
    std::array<int32_t, 9> q = CyclicArrangement(rng);

    int i = 0;
    // A negative row is a losing play: i stays 0 and all nine boxes get symbols 1 to 3, so none
    // holds the winning 0. With a row of 2, box q[0] gets symbol 0 and that row's amount, and the
    // loop below fills the other eight.
    if (d >= 0) {
        amountWon = payouts[size_t(d)].amount;
        boxValue[size_t(q[0])] = 0;
        prizeValue[size_t(q[0])] = amountWon;
        i = 1;
    }
    const int32_t rows = int32_t(payouts.size());
    for (; i < 9; ++i) {
        size_t box = size_t(q[size_t(i)]);
        boxValue[box] = rng.RangeInclusive(1, 3);
        prizeValue[box] = rows > 0 ? payouts[size_t(rng.Range(0, rows))].amount : 0;
    }

    for (int j = 0; j < 9; ++j) {
        if (zs::Label* l = AmountLabel(j))
            l->text = AmountText(prizeValue[size_t(j)], specialAmount);
        if (zs::Image* img = SymbolImage(j)) {
            size_t s = size_t(boxValue[size_t(j)]);
            img->sprite = s < Symbols.size() ? Symbols[s] : zs::Sprite{};
        }
    }
}

void SingleLineSymbolsScratch::OnFinishTicketScratch() {
    if (!BeginFinish()) return;
    bool hasWon = false, isDollar = false;
    for (int j = 0; j < 9; ++j) {
        if (boxValue[size_t(j)] != 0) continue;
        hasWon = true;
        if (zs::Object* marker = MatchMarker(j)) marker->Show();
        zs::Label* l = AmountLabel(j);
        // The prize comes from the label's text and replaces the amount set at layout; a missing
        // label makes it 0.
        amountWon = l ? ParseAmountText(l->text) : 0;
        isDollar = amountWon == specialAmount && _IsDollar;
        break;
    }
    ShowResults(hasWon, isDollar);
}

void SingleLineSymbolsScratch::HideMatchMarkers() {
    for (int j = 0; j < 9; ++j)
        if (zs::Object* marker = MatchMarker(j)) marker->Hide();
}

}  // namespace zestory
