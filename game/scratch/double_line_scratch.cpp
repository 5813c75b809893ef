#include "scratch/double_line_scratch.h"

#include "core/lottery_controller.h"
#include "platform/log.h"
#include "platform/random.h"

namespace zestory {

// ================================================================= structure

std::vector<zs::Object*> DoubleLineScratch::CardManagerObjects() const {
    std::vector<zs::Object*> out;
    for (MyScratchSystem* d : Drivers())
        if (zs::ScratchCardManager* m = d ? d->CardManager.Get() : nullptr)
            out.push_back(&m->object());
    return out;
}

// ================================================================= opening

void DoubleLineScratch::WireButtons() {
    Rewire(BackButton.Get(), &PaidTicket::OnClickCloseButton);
    Rewire(LessTicketsOkayButton.Get(), &PaidTicket::OnClickGiveFreeTickets);
}

void DoubleLineScratch::OnEnable() {
    boxValue.fill(0);
    PaidTicket::OnEnable();
}

void DoubleLineScratch::ChargeTicket() {
    LotteryController& lc = LotteryController::Instance();
    lc.tickets -= cost;
    lc.SaveData();
}

// ================================================================= layout

bool DoubleLineScratch::UsedBefore(int32_t value, int index) const {
    for (int k = 0; k < index && k < kCells; ++k)
        if (boxValue[size_t(k)] == value) return true;
    return false;
}
bool DoubleLineScratch::NumberUsedForDealer(int32_t value, int index) const {
    return UsedBefore(value, index);
}
bool DoubleLineScratch::NumberUsedForBoth(int32_t value, int index) const {
    return UsedBefore(value, index);
}

void DoubleLineScratch::InitSymbols() {
    int32_t d = DrawRow();
    boxValue.fill(0);
    zs::Random rng = zs::Random::Fork();                      // one generator for the whole layout
    const int a = rng.RangeInclusive(0, kDealers - 1);        // the winning dealer cell
    const int b = rng.RangeInclusive(0, kPlayers - 1);        // the winning player
    const int32_t c = rng.RangeInclusive(1, kHighestNumber);  // the winning number
    if (d >= 0) amountWon = payouts[size_t(d)].amount;
    const bool win = amountWon > 0;

    for (int i = 0; i < kDealers; ++i) {
        if (win && i == a) {
            boxValue[size_t(i)] = c;
            continue;
        }
        int32_t v;
        do v = rng.RangeInclusive(1, kHighestNumber);
        while (v == c || NumberUsedForDealer(v, i));
        boxValue[size_t(i)] = v;
    }

    // A decoy prize must differ from the won amount; a table holding nothing else
    // would redraw for ever, so it then takes what it drew.
    bool otherAmount = false;
    for (const Payout& p : payouts) otherAmount = otherAmount || p.amount != amountWon;
    const int32_t rows = int32_t(payouts.size());
    for (int i = kDealers; i < kDealers + kPlayers; ++i) {
        const size_t prize = size_t(i + kPlayers);
        if (win && i == b + kDealers) {
            boxValue[size_t(i)] = c;
            boxValue[prize] = amountWon;
            continue;
        }
        int32_t v;
        do v = rng.RangeInclusive(1, kHighestNumber);
        while (v == c || NumberUsedForBoth(v, i));
        boxValue[size_t(i)] = v;
        if (rows == 0) continue;
        do boxValue[prize] = payouts[size_t(rng.Range(0, rows))].amount;
        while (otherAmount && boxValue[prize] == amountWon);
    }

    for (int i = 0; i < kDealers; ++i)
        if (zs::Label* l = DealerLabel(i)) l->text = std::to_string(boxValue[size_t(i)]);
    for (int j = 0; j < kPlayers; ++j) {
        if (zs::Label* l = PlayerNumberLabel(j))
            l->text = std::to_string(boxValue[size_t(kDealers + j)]);
        if (zs::Label* l = PlayerPrizeLabel(j))
            l->text = AmountText(boxValue[size_t(kDealers + kPlayers + j)], specialAmount);
    }
    for (MyScratchSystem* drv : Drivers())
        if (drv) drv->SetScratchState(true);
}

// ================================================================= scratching

void DoubleLineScratch::InvokeScratchReminder(bool show) {
    if (show) {
        ScheduleReminder();
        return;
    }
    NoteStrokeStarted();  // a stroke started on one of the areas
    if (isScratchReminderShown) HideScratchReminder();
    CancelReminders();
}

void DoubleLineScratch::ShowScratchReminder() {
    if (!isScratchAllowed) return;
    SetShown(ScratchReminderImage, true);
    isScratchReminderShown = true;
}

void DoubleLineScratch::CheckResults() {
    if (!isScratchAllowed) return;
    auto drivers = Drivers();
    for (MyScratchSystem* drv : drivers)
        if (!drv || !drv->isScratchCompleted) return;
    for (MyScratchSystem* drv : drivers) {
        drv->SetScratchState(false);
        if (zs::ScratchCardManager* m = drv->CardManager.Get())
            if (zs::Object* overlay = m->ScratchSurfaceObject()) overlay->Hide();
    }
    isScratchAllowed = false;
    CalculateResults();
}

// ================================================================= the result

void DoubleLineScratch::CalculateResults() {
    bool hasWon = false, isDollar = false;
    for (int i = 0; i < kDealers; ++i) {
        zs::Label* dl = DealerLabel(i);
        int32_t dealer = dl ? ParseAmountText(dl->text) : -1;
        for (int j = 0; j < kPlayers; ++j) {
            zs::Label* pl = PlayerNumberLabel(j);
            if (!pl || ParseAmountText(pl->text) != dealer) continue;
            if (zs::Object* m = DealerMarker(i)) m->Show();
            if (zs::Object* m = PlayerMarker(j)) m->Show();
            zs::Label* prize = PlayerPrizeLabel(j);
            amountWon = prize ? ParseAmountText(prize->text) : 0;
            hasWon = true;
            isDollar = amountWon == specialAmount && _IsDollar;
            break;
        }
    }
    ShowResults(hasWon, isDollar);
}

// ================================================================= out of tickets, reset

void DoubleLineScratch::OnClickGiveFreeTickets() {
    if (!giveTickets) zs::Log::Info("FreeTicketNotAvailable");
    PaidTicket::OnClickGiveFreeTickets();
}

void DoubleLineScratch::ResetScratchAreas() {
    for (MyScratchSystem* drv : Drivers())
        if (drv) drv->ResetMe();
}

void DoubleLineScratch::HideMatchMarkers() {
    for (int i = 0; i < kDealers; ++i)
        if (zs::Object* m = DealerMarker(i)) m->Hide();
    for (int j = 0; j < kPlayers; ++j)
        if (zs::Object* m = PlayerMarker(j)) m->Hide();
}

}  // namespace zestory
