/*
 * Runs a ticket that is laid out as a win on each opening and can be reopened. OnEnable clears the
 * flags and calls InitTicket, which opens the isScratchAllowed gate and has InitSymbols place
 * three boxes of the first table row among six fillers. A pointer release past the threshold makes
 * OnFrame call OnFinishTicketScratch, which closes the gate, credits amountWon and records the
 * time. The delayed TicketFinished then schedules or cancels a notification and resets the surface
 * for the next opening. Amounts stay whole hundredths of a dollar until shown or credited.
 */
#include "scratch/special_ticket.h"

#include <algorithm>
#include <chrono>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/object/time.h"
#include "platform/storage/prefs.h"
#include "scratch/my_scratcher.h"
#include "scratch/paid_ticket.h"
#include "scratch/ticket_parts.h"
#include "text/date_text.h"
#include "text/number_text.h"
#include "text/rounded_percentage.h"

namespace zestory {

// ================================================================= tables and texts

std::vector<Payout> SpecialTicket::Table() {
    return {{1, 25},         {2000000, 50},   {2000000, 100}, {2000000, 200},  {2000000, 500},
            {2000000, 1000}, {2000000, 2000}, {2000000, 500}, {2000000, 10000}};
}

int SpecialTicket::NotificationDays(float c) {
    // The bounds are 3.01 and 5.01: a balance just above 3 or 5 (3.005) gets no reminder.
    if (c >= 3.01f && c <= 5.0f) return 3;
    // A balance of 4 gives 3 days and one of 6 gives 5. Below the first band, above 7.5 and
    // between the two bands the answer is 0, which SetNotification takes as no reminder wanted.
    if (c >= 5.01f && c <= 7.5f) return 5;
    return 0;
}

std::string SpecialTicket::BoxText(int32_t hundredths) {
    // The division is done in float, so 25 becomes 0.25; in integers it would be 0.
    return FloatText(float(hundredths) / 100.0f) + "$";
}

// ================================================================= structure

zs::Label* SpecialTicket::AmountLabel(int j) const {
    return BoxAmountLabel(Obj(Symbols[size_t(j)]));
}

zs::Object* SpecialTicket::MatchMarker(int j) const {
    return BoxMatchMarker(Obj(Symbols[size_t(j)]));
}

void SpecialTicket::SetShown(zs::Handle h, bool shown) const {
    if (zs::Object* o = Obj(h)) o->SetActive(shown);
}

zs::Object* SpecialTicket::OverlayImage() const {
    return CardOverlay(CardManager.Get());
}

int SpecialTicket::InstancesOfSymbol(int32_t value) const {
    return int(std::count(boxValue.begin(), boxValue.end(), value));
}

// ================================================================= opening

void SpecialTicket::OnEnable() {
    // The same object serves several plays, so its flags are cleared on each enabling. The gate
    // stays closed until InitTicket opens it.
    isScratchingCompleted = false;
    isScratchReminderShown = false;
    isScratchAllowed = false;
    if (zs::Object* top = MenuTopLevelPanel()) top->Hide();
    InitTicket();
}

void SpecialTicket::InitTicket() {
    isScratchAllowed = true;
    if (zs::ScratchCardManager* m = CardManager.Get()) {
        // A press during the last result hid the card (see OnClickDownMe); without
        // this the next special ticket would open with nothing to scratch.
        m->GetObject().Show();
        m->SetEraseTexture(Brush);
    }
    if (zs::EraseProgress* ep = EraseProgress.Get())
        ep->SubscribeProgress(this, [this](float p) { OnEraseProgress(p); });
    InitSymbols();
}

void SpecialTicket::InitSymbols() {
    payouts = Table();
    // The cells are reused by every play; clearing them keeps an earlier play's
    // amounts out of the "at most twice" count below.
    boxValue.fill(0);
    zs::Random rng = zs::Random::Fork();  // one generator for the whole layout
    std::array<int32_t, 9> q = PaidTicket::CyclicArrangement(rng);
    // No row is drawn here: the prize is the table's first row, 25 or a quarter dollar, on every
    // opening.
    amountWon = payouts[0].amount;
    for (int i = 0; i < 3; ++i) boxValue[size_t(q[size_t(i)])] = amountWon;
    const int32_t rows = int32_t(payouts.size());
    for (int i = 3; i < 9; ++i) {
        size_t box = size_t(q[size_t(i)]);
        // The box just written is part of its own count, so more than 2 means a third copy and
        // another draw. The prize 25 already fills three boxes, so it is redrawn whenever it comes
        // up. The seven other amounts at two each offer 14 places for six boxes, so a draw that
        // fits remains. 500 stands in two rows and so has two chances in each draw.
        do boxValue[box] = payouts[size_t(rng.Range(0, rows))].amount;
        while (InstancesOfSymbol(boxValue[box]) > 2);
    }
    for (int j = 0; j < 9; ++j)
        if (zs::Label* l = AmountLabel(j)) l->text = BoxText(boxValue[size_t(j)]);
}

// ================================================================= scratching

void SpecialTicket::CancelReminders() {
    CancelAll(*this, reminders_);
}

void SpecialTicket::OnClickDownMe() {
    CancelReminders();
    if (!isScratchAllowed) {
        if (zs::ScratchCardManager* m = CardManager.Get()) m->GetObject().Hide();
        return;
    }
    if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(1);
    if (isScratchReminderShown) HideScratchReminder();
}

void SpecialTicket::OnClickUpMe() {
    if (!isScratchAllowed) return;
    if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(0);
    zs::EraseProgress* ep = EraseProgress.Get();
    float progress = ep ? ep->CurrentProgress() : 0;
    // No reminder is scheduled once enough is scratched or while one is showing. Without an erase
    // component the progress counts as 0.
    if (isScratchingCompleted || RoundedPercentage(progress) >= kFinishThreshold ||
        isScratchReminderShown)
        return;
    ScheduleGuarded(
        *this, kReminderDelay, [this] { ShowScratchReminder(); }, reminders_);
}

void SpecialTicket::ShowScratchReminder() {
    if (ReminderMayShow(CardManager.Get(), isScratchAllowed))
        SetReminderShown(*this, ScratchReminderImage, true, isScratchReminderShown);
}

void SpecialTicket::HideScratchReminder() {
    SetReminderShown(*this, ScratchReminderImage, false, isScratchReminderShown);
}

void SpecialTicket::OnEraseProgress(float progress) {
    // Nothing ends here: OnFrame makes its own reading of the progress on release and finishes the
    // ticket from that.
    NoteEraseProgress(progress, kFinishThreshold, isScratchingCompleted);
}

void SpecialTicket::OnFrame() {
    // Waiting for the release keeps the overlay in place during a stroke, even one already past
    // the threshold. Releases after the result are ignored because the gate is closed by then.
    if (GetWorld().GetInput().PointerReleasedThisFrame() && isScratchAllowed) {
        zs::EraseProgress* ep = EraseProgress.Get();
        if (ep && RoundedPercentage(ep->CurrentProgress()) >= kFinishThreshold) {
            if (zs::Object* overlay = OverlayImage()) overlay->Hide();
            OnFinishTicketScratch();
        }
    }
    // Something (a balance refresh, a lobby enable) may bring the menu back over
    // the ticket; it stays hidden while the ticket is up.
    if (zs::Object* top = MenuTopLevelPanel(); top && top->ActiveSelf()) top->Hide();
}

// ================================================================= the result

void SpecialTicket::OnFinishTicketScratch() {
    if (!isScratchAllowed) return;
    // Closing the gate before anything else makes a second call return at once, so the prize is
    // credited and the time recorded once per opening.
    isScratchAllowed = false;
    zs::Object* box = Obj(ResultBox);
    zs::Object* textObj = box ? box->Child(0) : nullptr;
    zs::Label* resultText = textObj ? textObj->GetComponent<zs::Label>() : nullptr;

    bool hasWon = ShowThreeOfAKind(boxValue, [this](int k) { return MatchMarker(k); });
    SetShown(ResultBox, true);
    if (hasWon) {
        if (zs::SoundSource* s = WinSound.Get()) {
            s->SetVolume(1);
            s->Play();
        }
        SetShown(WinnerImageObj, true);
        // amountWon still holds the 25 set by InitSymbols, so 0.25 is credited; TicketFinished
        // zeroes it only after the delay. SaveData must follow AddDollars for the saved wallet to
        // include the prize.
        float dollars = float(amountWon) / 100.0f;
        if (resultText) resultText->text = FloatText(dollars) + " Dollar";
        LotteryController& lc = LotteryController::Instance();
        lc.AddDollars(dollars);
        lc.SaveData();
        if (DatabaseManager::instance) DatabaseManager::instance->UpdateScratchCount();
    } else {
        if (zs::SoundSource* s = LooseSound.Get()) {
            s->SetVolume(1);
            s->Play();
        }
        if (resultText) resultText->text = "Try again";
    }

    // The time is taken once so that the server and the lobby get the same text, and it is
    // recorded whether or not the play won.
    std::string now = NowDateTimeText();
    if (DatabaseManager::instance) DatabaseManager::instance->SetTwoDayTicketTimeToServer(now);
    if (MyScratcher* lobby = GetWorld().FindComponent<MyScratcher>())
        lobby->SpecialTicketLastOpenTime = now;
    else
        zs::Log::Error("No scratch lobby in the scene: the special ticket's time stays unset");
    HideScratchReminder();
    // The object can be destroyed before the delay is over, so the callback checks its reference
    // first.
    Invoke(kFinishedDelay, [this, self = zs::ObjectRef(&GetObject())] {
        if (self) TicketFinished();
    });
}

void SpecialTicket::TicketFinished() {
    // The reminder is chosen at closing time, after the credit, from the balance as it then
    // stands.
    SetNotification();
    for (int j = 0; j < 9; ++j)
        if (zs::Object* m = MatchMarker(j)) m->Hide();
    if (zs::Object* overlay = OverlayImage()) overlay->Show();
    SetShown(WinnerImageObj, false);
    SetShown(ResultBox, false);
    CancelReminders();
    HideScratchReminder();
    isScratchingCompleted = false;
    isScratchReminderShown = false;
    isScratchAllowed = false;
    // The object is reused, so the card and the erase progress are both reset; progress left over
    // from this play could otherwise end the next one at its first release.
    if (zs::ScratchCardManager* m = CardManager.Get())
        if (zs::ScratchCard* card = m->Card.Get()) card->Reset();
    if (zs::EraseProgress* ep = EraseProgress.Get()) ep->Reset();
    amountWon = 0;
    // The ticket is hidden before the menu returns, because its OnFrame hides the menu whenever it
    // finds it active.
    GetObject().Hide();
    if (zs::Object* top = MenuTopLevelPanel()) top->Show();
    if (MyScratcher* lobby = GetWorld().FindComponent<MyScratcher>()) lobby->ShowRateUsPanel();
}

void SpecialTicket::SetNotification() {
    // Without a GameManager the balance counts as 0, which leads to the branch that deletes the
    // stored value and cancels notifications.
    float c = GameManager::instance ? GameManager::instance->currency2 : 0;
    int days = NotificationDays(c);
    zs::Prefs& prefs = zs::Prefs::Global();
    zs::LocalNotifications& notifications = zs::LocalNotifications::Global();
    if (days == 0) {
        prefs.DeleteKey(PrefKeys::SpecialTicketCurrency);
        prefs.Save();
        notifications.CancelAll();
        return;
    }
    prefs.SetFloat(PrefKeys::SpecialTicketCurrency, c);
    prefs.Save();
    notifications.RegisterChannel({.id = kChannelId,
                                   .name = kChannelName,
                                   .description = kChannelDescription,
                                   .importance = kChannelImportance});
    // The notification names its channel by kChannelId, so the channel is registered first. The
    // delay is counted in hours from now: 3 days become 72 and 5 days become 120.
    notifications.Schedule({.title = kNotificationTitle,
                            .text = kNotificationText,
                            .smallIcon = kSmallIcon,
                            .fireTime = zs::DeviceClock::Now() + std::chrono::hours(24 * days)},
                           kChannelId);
}

}  // namespace zestory
