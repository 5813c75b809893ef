#include "scratch/ticket02.h"

#include <algorithm>

#include "platform/object/random.h"
#include "scratch/ticket_parts.h"

namespace zestory {

zs::Label* Ticket02::AmountLabel(int j) const {
    return BoxAmountLabel(Obj(Symbols[size_t(j)]));
}

zs::Object* Ticket02::MatchMarker(int j) const {
    return BoxMatchMarker(Obj(Symbols[size_t(j)]));
}

int Ticket02::InstancesOfSymbol(int32_t value) const {
    return int(std::count(boxValue.begin(), boxValue.end(), value));
}

void Ticket02::InitSymbols() {
    int32_t d = DrawRow();
    // The cells are reused by every play; clearing them keeps an earlier play's
    // amounts out of the "at most twice" count below.
    boxValue.fill(0);
    zs::Random rng = zs::Random::Fork();  // one generator for the whole layout
    std::array<int32_t, 9> q = CyclicArrangement(rng);

    amountWon = 0;
    int i = 0;
    if (d >= 0) {
        amountWon = payouts[size_t(d)].amount;
        for (; i < 3; ++i) boxValue[size_t(q[size_t(i)])] = amountWon;
    }
    const int32_t rows = int32_t(payouts.size());
    for (; i < 9 && rows > 0; ++i) {
        size_t box = size_t(q[size_t(i)]);
        // A table too small to keep every amount to two boxes would redraw for
        // ever; then the drawn amount stands.
        bool roomLeft = std::any_of(payouts.begin(), payouts.end(), [&](const Payout& p) {
            return InstancesOfSymbol(p.amount) < 2;
        });
        do boxValue[box] = payouts[size_t(rng.Range(0, rows))].amount;
        while (roomLeft && InstancesOfSymbol(boxValue[box]) > 2);
    }

    for (int j = 0; j < 9; ++j)
        if (zs::Label* l = AmountLabel(j)) l->text = AmountText(boxValue[size_t(j)], specialAmount);
}

void Ticket02::OnFinishTicketScratch() {
    if (!BeginFinish()) return;
    bool hasWon = ShowThreeOfAKind(boxValue, [this](int k) { return MatchMarker(k); });
    bool isDollar = hasWon && amountWon == specialAmount && _IsDollar;
    ShowResults(hasWon, isDollar);
}

void Ticket02::HideMatchMarkers() {
    for (int j = 0; j < 9; ++j)
        if (zs::Object* m = MatchMarker(j)) m->Hide();
}

}  // namespace zestory
