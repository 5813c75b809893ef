/*
 * Runs a scratch ticket from charge to result and back to the next play. Opening the screen, the
 * end of the reset sequence and a free-ticket grant lead to InitTicket, which either charges and
 * lays out a play or takes the out-of-tickets path. A pointer release seen in OnFrame finishes the
 * play through the ticket type, whose ShowResults credits a win and starts ResetTicket. The flags
 * isScratchAllowed, playTouched_ and resultShowing_ tie together pointer events, frame checks and
 * the delayed task. Between plays ResetMe has to run before InitTicket, because it clears flags
 * that InitTicket sets.
 */
#include "scratch/paid_ticket.h"

#include <charconv>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"
#include "rewards/ticket_daily.h"
#include "scratch/my_scratcher.h"
#include "scratch/ticket_parts.h"
#include "text/date_text.h"
#include "text/number_text.h"
#include "text/rounded_percentage.h"

namespace zestory {

// ================================================================= helpers

void PaidTicket::SetShown(zs::Handle h, bool shown) const {
    // A handle that resolves to no object is skipped, so callers need no check of their own.
    if (zs::Object* o = Obj(h)) o->SetActive(shown);
}

bool PaidTicket::IsShown(zs::Handle h) const {
    zs::Object* o = Obj(h);
    return o && o->ActiveSelf();
}

zs::Object* PaidTicket::TicketsLeftBanner() const {
    zs::Label* l = TicketsLeftText.Get();
    return l ? l->GetObject().Parent() : nullptr;
}

zs::Object* PaidTicket::OverlayImage() const {
    return CardOverlay(CardManager.Get());
}

MyScratcher* PaidTicket::Lobby() const {
    return GetWorld().FindComponent<MyScratcher>();
}

// Without a card manager the list is empty and the loops over it do nothing. A ticket with several
// areas returns more objects and those loops need no change.
std::vector<zs::Object*> PaidTicket::CardManagerObjects() const {
    std::vector<zs::Object*> out;
    if (zs::ScratchCardManager* m = CardManager.Get()) out.push_back(&m->GetObject());
    return out;
}

void PaidTicket::LeaveScreen() {
    zs::Object& screen = GetObject();
    zs::Object* parent = screen.Parent();
    zs::Object* grandparent = parent ? parent->Parent() : nullptr;
    if (grandparent) grandparent->Hide();
    if (parent) parent->Hide();
    screen.Hide();
    // Counterpart of OnEnable, which hides this same panel; without it the player would be left
    // with neither screen.
    if (zs::Object* top = MenuTopLevelPanel()) top->Show();
}

// The raw `this` is touched only after the object reference has tested alive. Since `fn` is a
// member pointer, a virtual handler still reaches the override in the ticket type.
std::function<void()> PaidTicket::Guarded(void (PaidTicket::*fn)()) {
    return [this, self = zs::ObjectRef(&GetObject()), fn] {
        if (self) (this->*fn)();
    };
}

void PaidTicket::ScheduleReminder() {
    ScheduleGuarded(
        *this, kReminderDelay, [this] { ShowScratchReminder(); }, reminders_);
}

void PaidTicket::CancelReminders() {
    CancelAll(*this, reminders_);
}

std::string PaidTicket::ResultText(int32_t amount, bool isDollar) {
    bool plural = amount > 9;
    const char* unit = isDollar ? (plural ? " Dollars" : " Dollar") : (plural ? " Coins" : " Coin");
    return std::to_string(amount) + unit;
}

std::string PaidTicket::AmountText(int32_t amount, int32_t specialAmount) {
    std::string text = std::to_string(amount);
    if (amount == specialAmount) text += "$";
    return text;
}

int32_t PaidTicket::ParseAmountText(const std::string& text) {
    std::string_view digits = text;
    // With "250$" the view shrinks to "250" and yields 250. The last character goes wherever the
    // "$" stands, so "$25" becomes "$2", fails to parse and gives 0.
    if (text.find('$') != std::string::npos && !digits.empty()) digits.remove_suffix(1);
    int32_t value = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Two tests are needed: the error code catches text without a leading number and values too
    // large for int32_t, while the end pointer catches leftovers such as "12x", which would
    // otherwise read as 12.
    if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) {
        zs::Log::Error("Unreadable amount text: " + text);
        return 0;
    }
    return value;
}

std::array<int32_t, 9> PaidTicket::CyclicArrangement(zs::Random& rng) {
    std::array<int32_t, 9> q{};
    for (int32_t i = 0; i < 9; ++i) q[i] = i;
    // Each position swaps only with one below it: the result is one cycle through
    // all nine, so no position keeps its own value.
    for (int32_t k = 8; k >= 0; --k) {
        // The same steps on three values: 0 1 2 becomes 2 1 0 when position 2 swaps with 0, then 1
        // 2 0 when position 1 swaps with 0, and no value is at home.
        int32_t a = rng.Range(0, k);
        std::swap(q[k], q[a]);
    }
    return q;
}

int32_t PaidTicket::DrawRow() {
    // The screen's place among its siblings is its catalogue index, so reordering the screens in
    // the scene would give them each other's prize tables.
    size_t p = GetObject().SiblingIndex();
    LotteryController& lc = LotteryController::Instance();
    if (p < lc.ticketInfo.size()) {
        payouts = lc.ticketInfo[p].payouts;
    } else {
        zs::Log::Error("Ticket screen " + GetObject().Name() + " has no catalogue entry");
        payouts.clear();
    }
    int32_t d = LotteryController::GetPayoutIndex(payouts);
    // The last row is the dollar prize: in a table of six rows that is d = 5. The d >= 0 test
    // matters for an empty table, where -1 cast to size_t and increased by one wraps to 0 and
    // would equal the size.
    if (d >= 0 && size_t(d) + 1 == payouts.size()) {
        zs::Log::Info("IS DOLLAR");
        // Set here but not cleared for other rows; ResetMe clears it, so it has to run between two
        // draws.
        _IsDollar = true;
    }
    drawnRow = d;
    return d;
}

// Closes the play on the first call and returns true; a second call finds the flag down and
// returns false, so one play cannot be paid twice by a ticket type that checks this.
bool PaidTicket::BeginFinish() {
    if (!isScratchAllowed) return false;
    isScratchAllowed = false;
    return true;
}

// ================================================================= opening

void PaidTicket::WireButtons() {
    Rewire(BackButton.Get(), &PaidTicket::OnClickCloseButton);
    Rewire(LessTicketBackButton.Get(), &PaidTicket::OnClickGiveFreeTickets);
}

void PaidTicket::Rewire(zs::Button* b, void (PaidTicket::*fn)()) {
    if (!b) return;
    // Wiring is repeated at every opening; without this removal the second opening would make one
    // click run the handler twice.
    b->RemoveAllListeners();
    b->AddListener(Guarded(fn));
}

void PaidTicket::OnEnable() {
    isScratchingCompleted = false;
    isScratchReminderShown = false;
    isScratchAllowed = false;
    if (zs::Object* top = MenuTopLevelPanel()) top->Hide();
    // A screen closed between its result and its reset (the special ticket taken) never
    // ran the step that shows the back button again; opening must always offer a way out.
    if (zs::Button* b = BackButton.Get()) b->GetObject().Show();
    WireButtons();
    // Has to come last: InitTicket raises isScratchAllowed, which the lines at the top would lower
    // again.
    InitTicket();
}

void PaidTicket::ChargeTicket() {
    LotteryController& lc = LotteryController::Instance();
    // InitTicket has already compared the count with `cost`, so this does not go below zero there.
    // CloseMe holds the matching refund.
    lc.SetTickets(lc.tickets - cost);
}

void PaidTicket::BeginScratching() {
    if (zs::ScratchCardManager* m = CardManager.Get()) m->SetEraseTexture(Brush);
    if (zs::EraseProgress* ep = EraseProgress.Get())
        ep->SubscribeProgress(this, [this](float p) { OnEraseProgress(p); });
}

void PaidTicket::InitTicket() {
    if (LotteryController::Instance().tickets < cost) {
        isScratchAllowed = false;
        // May grant free tickets and enter InitTicket again from within. The banner below is
        // filled from the live count afterwards, so it is right in both cases.
        LessTickets();
    } else {
        ChargeTicket();
        playTouched_ = false;
        // The reset sequence and the special-ticket offer hide these objects, so each play has to
        // show them again.
        for (zs::Object* o : CardManagerObjects()) o->Show();
        isScratchAllowed = true;
        BeginScratching();
        InitSymbols();
    }
    if (zs::Object* banner = TicketsLeftBanner()) banner->Show();
    if (zs::Label* l = TicketsLeftText.Get())
        l->text = "Tickets Left: " + std::to_string(LotteryController::Instance().tickets);
}

// ================================================================= scratching

void PaidTicket::OnClickDownMe() {
    // During the result the finished play has isScratchAllowed down, and a press would otherwise
    // fall into the branch below and raise the out-of-tickets dialogue.
    if (resultShowing_) return;
    CancelReminders();
    if (!isScratchAllowed) {
        for (zs::Object* o : CardManagerObjects()) o->Hide();
        LessTickets();
        return;
    }
    NoteStrokeStarted();
    if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(1);
    if (zs::Object* banner = TicketsLeftBanner(); banner && banner->ActiveSelf()) banner->Hide();
    if (isScratchReminderShown) HideScratchReminder();
}

void PaidTicket::OnClickUpMe() {
    if (!isScratchAllowed) return;
    if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(0);
    // Every accepted press cancels pending reminders, so one appears only after the card has been
    // left alone for the whole delay.
    if (LeftUnfinished(EraseProgress.Get(), kFinishThreshold, isScratchingCompleted) &&
        !isScratchReminderShown)
        ScheduleReminder();
}

void PaidTicket::ShowScratchReminder() {
    // Conditions are tested again when the delay has run out, since the play may have ended after
    // the reminder was scheduled.
    if (ReminderMayShow(CardManager.Get(), isScratchAllowed))
        SetReminderShown(*this, ScratchReminderImage, true, isScratchReminderShown);
}

void PaidTicket::HideScratchReminder() {
    SetReminderShown(*this, ScratchReminderImage, false, isScratchReminderShown);
}

// Progress is only noted here. The result waits for the finger to lift, in OnReleasedDuringPlay,
// so a stroke is not cut short at the threshold.
void PaidTicket::OnEraseProgress(float progress) {
    NoteEraseProgress(progress, kFinishThreshold, isScratchingCompleted);
}

void PaidTicket::OnReleasedDuringPlay() {
    zs::EraseProgress* ep = EraseProgress.Get();
    if (!ep || RoundedPercentage(ep->CurrentProgress()) < kFinishThreshold) return;
    if (zs::Object* overlay = OverlayImage()) overlay->Hide();
    OnFinishTicketScratch();
}

void PaidTicket::OnFrame() {
    if (GetWorld().GetInput().PointerReleasedThisFrame() && isScratchAllowed) {
        // Only a stroke on the card puts the banner away: a tap elsewhere (closing the
        // prize table that the first opening shows) leaves it.
        if (zs::Object* banner = TicketsLeftBanner();
            banner && banner->ActiveSelf() && playTouched_)
            banner->Hide();
        OnReleasedDuringPlay();
    }
    // While the dialogue waits, this repeats each frame: it refreshes the countdown and, once the
    // timer reaches zero, hands out the tickets and starts a play without a click.
    if (isLowTicketStatusActive && !isScratchAllowed) LessTickets();
}

// ================================================================= the result

void PaidTicket::ShowResults(bool hasWon, bool isDollar) {
    SetShown(ResultBox, true);
    zs::Object* box = Obj(ResultBox);
    zs::Object* textObj = box ? box->Child(0) : nullptr;
    zs::Label* resultText = textObj ? textObj->GetComponent<zs::Label>() : nullptr;
    if (hasWon) {
        if (zs::SoundSource* s = WinSound.Get()) {
            s->SetVolume(1);
            s->Play();
        }
        SetShown(WinnerImageObj, true);
        if (resultText) resultText->text = ResultText(amountWon, isDollar);
        LotteryController& lc = LotteryController::Instance();
        if (isDollar)
            lc.AddDollars(float(amountWon));
        else
            lc.AddCoins(amountWon);
        // Saved right after crediting, before the delayed reset starts, so the win does not depend
        // on that sequence finishing.
        lc.SaveData();
        if (DatabaseManager::instance) DatabaseManager::instance->UpdateScratchCount();
    } else {
        if (zs::SoundSource* s = LooseSound.Get()) {
            s->SetVolume(1);
            s->Play();
        }
        if (resultText) resultText->text = LoseText();
    }
    // Hidden so the player cannot leave in the middle of the reset sequence; ResetTicket shows it
    // again.
    if (zs::Button* b = BackButton.Get()) b->GetObject().Hide();
    HideScratchReminder();
    resultShowing_ = true;
    StartTask(ResetTicket());
}

// The result stands for one second before the offer and advert, and the next play is laid out two
// seconds after those calls.
zs::Task PaidTicket::ResetTicket() {
    co_await zs::Wait::Seconds{1.0};
    CheckAndShowSpecialTicket();
    if (MyScratcher* lobby = Lobby())
        lobby->ShowAdForTicket();
    else
        zs::Log::Error("No scratch lobby in the scene: no advert pacing");
    for (zs::Object* o : CardManagerObjects()) o->Hide();
    co_await zs::Wait::Seconds{2.0};
    if (zs::Button* b = BackButton.Get()) b->GetObject().Show();
    // This order is essential: the other way round, ResetMe would close the play that InitTicket
    // had just charged.
    ResetMe();
    InitTicket();
}

void PaidTicket::CheckAndShowSpecialTicket() {
    zs::Prefs& prefs = zs::Prefs::Global();
    int32_t played = prefs.GetInt(PrefKeys::TwoTicketsPlayed) + 1;
    prefs.SetInt(PrefKeys::TwoTicketsPlayed, played);
    // Every way out of the offer below still saves the counter.
    auto offer = [&]() {
        // The counter returns to 0 only when the popup is raised. If an offer is refused at 2, the
        // next play makes it 3 and the conditions are tried again.
        if (played < 2) return;
        float saved = prefs.GetFloat(PrefKeys::SpecialTicketCurrency);
        // A saved amount above zero wins over the game manager's; with neither, c is 0, which
        // still qualifies for an offer.
        float c =
            saved > 0 ? saved : (GameManager::instance ? GameManager::instance->currency2 : 0);
        if (c < 0 || c > 7.5f) return;
        MyScratcher* lobby = Lobby();
        if (!lobby) {
            zs::Log::Error("No scratch lobby in the scene: no special-ticket offer");
            return;
        }
        std::string text;
        const std::string& last = lobby->SpecialTicketLastOpenTime;
        // The lobby's field starts as "NULL" rather than empty, so a reply that has not arrived is
        // not taken for a first opening.
        if (last.empty()) {
            text = "TAP TO PLAY";
            zs::Log::Info("First Time - Ticket Time");
        } else {
            // Larger balances wait longer: c = 3 needs 2 days, c = 4 needs 3 and c = 6 needs 5.
            // With c = 4 and two whole days passed, 2 < 3 and no offer is made.
            long required = c <= 3 ? 2 : (c <= 5 ? 3 : 5);
            auto lastTime = ParseDateTime(last);
            if (!lastTime) {
                // The server read failed ("NULL") or sent something else: no offer now.
                zs::Log::Info("Special ticket: no readable last open time (" + last + ")");
                return;
            }
            if (WholeDaysBetween(*lastTime, zs::DeviceClock::Now()) < required) return;
            text = "WATCH AN AD FOR TICKET";
            zs::Log::Info("Ticket Time");
        }
        for (zs::Object* o : CardManagerObjects()) {
            lobby->CurrentActiveScratchManagersList.push_back(o->GetHandle());
            o->Hide();
        }
        lobby->ShowSpecialTicketPopup(text, PopupClassName());
        prefs.SetInt(PrefKeys::TwoTicketsPlayed, 0);
    };
    offer();
    prefs.Save();
}

// ================================================================= out of tickets

void PaidTicket::ShowTicketsDialogue() {
    TicketDaily* timer = DailyTicketObject.Get();
    zs::Object* dialogue = Obj(TicketsDialogue);
    if (zs::Object* textObj = dialogue ? dialogue->Child(0) : nullptr)
        if (auto* l = textObj->GetComponent<zs::Label>()) {
            l->text = "You will get free tickets after: ";
            if (timer) l->text += CountdownText(timer->_hours, timer->_minutes, timer->_seconds);
        }
    SetShown(TicketsDialogue, true);
}

void PaidTicket::LessTickets() {
    TicketDaily* timer = DailyTicketObject.Get();
    // The batch is due only when all three parts have run out; 0 h 0 min 5 s still shows the
    // dialogue. A missing timer never counts as due.
    if (timer && timer->_hours <= 0 && timer->_minutes <= 0 && timer->_seconds <= 0) {
        giveTickets = true;
        OnClickGiveFreeTickets();
        return;
    }
    isLowTicketStatusActive = timer != nullptr;  // nothing to refresh without a timer
    // Makes the dialogue's button leave the screen instead of granting tickets.
    giveTickets = false;
    ShowTicketsDialogue();
}

// Serves two callers: LessTickets raises giveTickets first to have the due batch granted, while a
// click on the waiting dialogue finds it down and leaves the screen.
void PaidTicket::OnClickGiveFreeTickets() {
    SetShown(TicketsDialogue, false);
    if (giveTickets) {
        giveTickets = false;
        isLowTicketStatusActive = false;
        if (TicketDaily* timer = DailyTicketObject.Get()) timer->OnClickGetFreeTickets();
        if (LotteryController::Instance().tickets >= cost) {
            InitTicket();
        } else {
            // The timer granted nothing (the player state holds more than 9 tickets,
            // or a play costs more than was granted): asking again at once would
            // find the batch due and loop forever. Show the dialogue instead.
            zs::Log::Info("Free tickets were due but none were granted");
            // Both flags were lowered above, so OnFrame does not ask again and the dialogue's
            // button leads out.
            ShowTicketsDialogue();
        }
        return;
    }
    LeaveScreen();
}

// ================================================================= leaving

void PaidTicket::OnClickCloseButton() {
    if (zs::SoundSource* s = CloseSound.Get()) s->Play();
    CloseMe();
}

void PaidTicket::CloseMe() {
    // A play charged but never touched (left with the back button, or put away for
    // the special ticket after the reset charged it) is given back, and the server
    // hears the count with it.
    if (isScratchAllowed && !playTouched_) {
        LotteryController& lc = LotteryController::Instance();
        lc.SetTickets(lc.tickets + cost);
        zs::Log::Info("Untouched play given back");
    }
    for (zs::Object* o : CardManagerObjects()) o->Show();
    ResetMe();
    LeaveScreen();
}

void PaidTicket::ResetScratchAreas() {
    if (zs::Object* overlay = OverlayImage()) overlay->Show();
    if (zs::ScratchCardManager* m = CardManager.Get())
        if (zs::ScratchCard* card = m->Card.Get()) card->Reset();
    // Resetting the card alone is not enough: progress left at the finish would end the next play
    // at its first release.
    if (zs::EraseProgress* ep = EraseProgress.Get()) ep->Reset();
}

// Ticket counts are not touched here, so a caller that owes a refund settles it first, as CloseMe
// does.
void PaidTicket::ResetMe() {
    HideMatchMarkers();
    SetShown(WinnerImageObj, false);
    SetShown(ResultBox, false);
    // A reminder still pending from this play could otherwise appear over the next one.
    CancelReminders();
    SetShown(ScratchReminderImage, false);
    isScratchingCompleted = false;
    isScratchReminderShown = false;
    isScratchAllowed = false;
    ResetScratchAreas();
    _IsDollar = false;
    amountWon = 0;
    isLowTicketStatusActive = false;
    resultShowing_ = false;
    playTouched_ = false;
}

}  // namespace zestory
