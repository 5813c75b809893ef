/*
 * Runs a double-line play from layout to result. InitSymbols draws the cells and writes them into
 * the labels, the two drivers report strokes through InvokeScratchReminder and CheckResults, and
 * CalculateResults reads the labels back to find the matches. The play is decided once both areas
 * are complete, and clearing isScratchAllowed at that point keeps it from being decided again.
 */
#include "scratch/double_line_scratch.h"

#include "catalogue/lottery_controller.h"
#include "platform/object/log.h"
#include "platform/object/random.h"

namespace zestory {

// ================================================================= structure

std::vector<zs::Object*> DoubleLineScratch::CardManagerObjects() const {
    std::vector<zs::Object*> out;
    for (MyScratchSystem* d : Drivers())
        if (zs::ScratchCardManager* m = d ? d->CardManager.Get() : nullptr)
            out.push_back(&m->GetObject());
    return out;
}

// ================================================================= opening

void DoubleLineScratch::WireButtons() {
    Rewire(BackButton.Get(), &PaidTicket::OnClickCloseButton);
    Rewire(LessTicketsOkayButton.Get(), &PaidTicket::OnClickGiveFreeTickets);
}

void DoubleLineScratch::OnEnable() {
    // Cleared before the base class runs, so that a layout made from there is not wiped
    // afterwards.
    boxValue.fill(0);
    PaidTicket::OnEnable();
}

void DoubleLineScratch::ChargeTicket() {
    LotteryController& lc = LotteryController::Instance();
    lc.tickets -= cost;
    lc.SaveData();
}

// ================================================================= layout

void DoubleLineScratch::InitSymbols() {
    // A negative result means no payout row, and amountWon is then not changed here.
    int32_t d = DrawRow();
    if (d >= 0) amountWon = payouts[size_t(d)].amount;
    zs::Random rng = zs::Random::Fork();  // one generator for the whole layout
    // Only a positive amount lays out a win. Otherwise all ten numbers differ, so no player can
    // match a dealer.
    DrawCells(rng, amountWon > 0, amountWon, payouts);
    ShowCells([this](int32_t amount) { return AmountText(amount, specialAmount); });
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
    if (isScratchAllowed)
        SetReminderShown(*this, ScratchReminderImage, true, isScratchReminderShown);
}

void DoubleLineScratch::CheckResults() {
    // Either driver or the ticket's own release handler can call this, so later calls in a decided
    // play must stop here.
    if (!isScratchAllowed) return;
    auto drivers = Drivers();
    // Getting past this loop also proves that both drivers exist, which the next loop relies on.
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
        // Drawn numbers run from 1 to 49, so the -1 of a missing label equals none of them.
        int32_t dealer = dl ? ParseAmountText(dl->text) : -1;
        for (int j = 0; j < kPlayers; ++j) {
            zs::Label* pl = PlayerNumberLabel(j);
            if (!pl || ParseAmountText(pl->text) != dealer) continue;
            if (zs::Object* m = DealerMarker(i)) m->Show();
            if (zs::Object* m = PlayerMarker(j)) m->Show();
            zs::Label* prize = PlayerPrizeLabel(j);
            // The prize is read back from its text, so what the card shows is what counts.
            // DrawCells lays out at most one match; with several, the last dealer's would stand.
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

// The markers are looked up through the number objects, and those that cannot be found are
// skipped.
void DoubleLineScratch::HideMatchMarkers() {
    for (int i = 0; i < kDealers; ++i)
        if (zs::Object* m = DealerMarker(i)) m->Hide();
    for (int j = 0; j < kPlayers; ++j)
        if (zs::Object* m = PlayerMarker(j)) m->Hide();
}

}  // namespace zestory
