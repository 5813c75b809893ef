/*
 * Runs two free tickets from layout to payout and close on a shared base. The base's first frame
 * calls InitTicket, which draws a payout row and lays out the cells; scratch events then lead to
 * CalculateResults or FinishScratching, which look for the win and call ShowResult. That credits a
 * prize, and a delayed TicketFinished resets and hides the ticket. isScratchAllowed is the shared
 * gate: it opens before the layout and closes before the win is worked out, so one play is paid
 * once. Amounts travel as prize codes and become dollars only when credited.
 */
#include "scratch/social_tickets.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "backend/database_manager.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "scratch/paid_ticket.h"
#include "scratch/ticket_parts.h"
#include "text/rounded_percentage.h"

namespace zestory {

namespace {

// A number as a card shows it; nothing when the text is not a whole number.
std::optional<int32_t> ReadNumber(const zs::Label* l) {
    if (!l) return std::nullopt;
    int32_t v = 0;
    const std::string& s = l->text;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must parse: "12" gives 12, while "12a", " 12" and an empty text give nothing.
    // The second test catches digits followed by other characters.
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

void PlayAtFullVolume(zs::SoundSource* s) {
    if (!s) return;
    s->SetVolume(1);
    s->Play();
}

}  // namespace

// ================================================================= prize codes

std::string SocialPrize::Text(int32_t code) {
    return code == kHalfDollar ? "0.5$" : std::to_string(code) + "$";
}

std::string SocialPrize::ResultText(int32_t code) {
    std::string amount = code == kHalfDollar ? "0.5" : std::to_string(code);
    // The plural test runs on the code, not on the amount, so the half dollar's 500 passes it just
    // as 10 does.
    return amount + (code > 9 ? " Dollars" : " Dollar");
}

float SocialPrize::Dollars(int32_t code) {
    return code == kHalfDollar ? 0.5f : float(code);
}

int32_t SocialPrize::Parse(const std::string& text) {
    // An empty text has to leave here, since size() - 1 on it would wrap round to a huge length.
    if (text.empty()) return 0;
    std::string_view digits(text.data(), text.size() - 1);
    // This undoes Text: "10$" loses its last character and parses as 10, while "0.5$" becomes
    // "0.5", where the point alone makes it 500. A lone "$" leaves no digits, so it is logged and
    // gives 0.
    if (digits.find('.') != std::string_view::npos) return kHalfDollar;
    int32_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) {
        zs::Log::Error("Unreadable prize text: " + text);
        return 0;
    }
    return v;
}

// ================================================================= shared life cycle

void SocialTicketBase::OnCreate() {
    LotteryController::InitFunc();
}

void SocialTicketBase::OnFirstFrame() {
    if (zs::Object* top = MenuTopLevelPanel()) top->Hide();
    isScratchAllowed = true;
    InitTicket();
}

void SocialTicketBase::OnFrame() {
    // A balance refresh or a lobby enable may bring the menu back over the ticket;
    // it stays away while the ticket is up.
    if (zs::Object* top = MenuTopLevelPanel(); top && top->ActiveSelf()) top->Hide();
}

void SocialTicketBase::SetShown(zs::Handle h, bool shown) const {
    if (zs::Object* o = Obj(h)) o->SetActive(shown);
}

std::string SocialTicketBase::ResultText() const {
    zs::Object* box = Obj(ResultBox);
    // The label can hold text while its box is hidden, so only an active box counts as showing a
    // result.
    zs::Label* l = box && box->ActiveSelf() ? ChildLabel(box, 0) : nullptr;
    return l ? l->text : "";
}

void SocialTicketBase::ScheduleReminder() {
    ScheduleGuarded(
        *this, kReminderDelay, [this] { ShowScratchReminder(); }, reminders_);
}

void SocialTicketBase::CancelReminders() {
    CancelAll(*this, reminders_);
}

void SocialTicketBase::HideScratchReminder() {
    SetReminderShown(*this, ScratchReminderImage, false, isScratchReminderShown);
}

// Both tickets end here, and on a win amountWon must already hold the winning code. Reminders are
// dropped first so that none comes up over the result.
void SocialTicketBase::ShowResult(bool hasWon) {
    CancelReminders();
    HideScratchReminder();
    SetShown(ResultBox, true);
    zs::Label* text = ChildLabel(Obj(ResultBox), 0);
    if (hasWon) {
        PlayAtFullVolume(WinSound.Get());
        SetShown(WinnerImageObj, true);
        if (text) text->text = SocialPrize::ResultText(amountWon);
        LotteryController& lc = LotteryController::Instance();
        // The credit comes before SaveData so that the saved wallet includes it. A code of 500
        // adds 0.5 and a code of 5 adds 5.
        lc.AddDollars(SocialPrize::Dollars(amountWon));
        lc.SaveData();
        if (DatabaseManager* db = DatabaseManager::instance) db->UpdateScratchCount();
    } else {
        PlayAtFullVolume(LooseSound.Get());
        if (text) text->text = LoseText();
    }
    // The object can be destroyed during the delay, so the callback tests its own reference before
    // it touches the ticket.
    Invoke(kFinishedDelay, [this, self = zs::ObjectRef(&GetObject())] {
        if (self) TicketFinished();
    });
}

void SocialTicketBase::TicketFinished() {
    ResetTicket();
    CancelReminders();
    HideScratchReminder();
    SetShown(WinnerImageObj, false);
    SetShown(ResultBox, false);
    isScratchAllowed = false;
    isScratchReminderShown = false;
    // OnFrame hides this panel whenever it finds it active, so the panel stays only because the
    // ticket itself is hidden further down in the same call.
    if (zs::Object* top = MenuTopLevelPanel()) top->Show();
    // Last: hiding the ticket ends its calls. The ticket never shows again: the lobby
    // offers it no more once it is in the special-ticket list.
    GetObject().Hide();
    if (zs::Object* container = GetObject().Parent()) container->Hide();
}

// ================================================================= FbTicket

std::vector<Payout> FbTicket::Table() {
    return {{2, SocialPrize::kHalfDollar}, {5, 1}, {24000, 2}, {37000, 5}, {500000, 10}};
}

void FbTicket::InitTicket() {
    InitSymbols();
}

void FbTicket::InitSymbols() {
    // LayOut picks the prize from payouts by index, so the table must be in place first and must
    // be the one the draw used.
    payouts = Table();
    LayOut(LotteryController::GetPayoutIndex(payouts));
}

void FbTicket::LayOut(int32_t d) {
    amountWon = 0;
    zs::Random rng = zs::Random::Fork();  // one generator for the layout
    // A row outside the table, such as -1, is laid out as a loss with amountWon left at 0. Row 3
    // of Table is a win of 5.
    const bool win = d >= 0 && size_t(d) < payouts.size();
    if (win) amountWon = payouts[size_t(d)].amount;
    DrawCells(rng, win, amountWon, payouts);
    ShowCells(SocialPrize::Text);
}

void FbTicket::OnFrame() {
    SocialTicketBase::OnFrame();
    if (!isScratchAllowed) return;
    const zs::Input& in = GetWorld().GetInput();
    auto overlayShown = [](MyScratchSystem* d) {
        zs::Object* o = d ? CardOverlay(d->CardManager.Get()) : nullptr;
        return o && o->ActiveSelf();
    };
    auto [upper, lower] = Drivers();
    // A press makes at most one driver audible: the upper one while its overlay is up, the lower
    // one only when the upper overlay is not showing. Where the press landed plays no part.
    if (in.PointerPressedThisFrame()) {
        if (overlayShown(upper)) {
            if (zs::SoundSource* s = upper->ScratchSound.Get()) s->SetVolume(1);
        } else if (overlayShown(lower)) {
            if (zs::SoundSource* s = lower->ScratchSound.Get()) s->SetVolume(1);
        }
    }
    // A release silences both drivers, whichever was audible, and is also a moment to look for a
    // result. CheckResults returns unless both areas are done.
    if (in.PointerReleasedThisFrame()) {
        for (MyScratchSystem* d : {upper, lower})
            if (zs::SoundSource* s = d ? d->ScratchSound.Get() : nullptr) s->SetVolume(0);
        CheckResults();
    }
}

// True queues a reminder; false hides one that is showing and drops those still waiting.
void FbTicket::InvokeScratchReminder(bool show) {
    if (show) {
        ScheduleReminder();
        return;
    }
    if (isScratchReminderShown) HideScratchReminder();
    CancelReminders();
}

void FbTicket::ShowScratchReminder() {
    if (!isScratchAllowed) return;
    // One driver whose card does not allow the reminder is enough to hold it back, while a missing
    // driver has no say.
    for (MyScratchSystem* d : Drivers())
        if (d && !ReminderMayShow(d->CardManager.Get(), isScratchAllowed)) return;
    SetReminderShown(*this, ScratchReminderImage, true, isScratchReminderShown);
}

void FbTicket::CheckResults() {
    if (!isScratchAllowed) return;
    auto drivers = Drivers();
    // Both drivers must exist and be complete. With one area finished and the other still covered,
    // the ticket waits for a later call.
    for (MyScratchSystem* d : drivers)
        if (!d || !d->isScratchCompleted) return;
    for (MyScratchSystem* d : drivers) {
        d->SetScratchState(false);
        if (zs::Object* overlay = CardOverlay(d->CardManager.Get())) overlay->Hide();
    }
    // With the gate closed before the evaluation, later calls return at the top and the prize is
    // credited once.
    isScratchAllowed = false;
    CalculateResults();
}

void FbTicket::CalculateResults() {
    bool hasWon = false;
    for (int i = 0; i < kDealers; ++i) {
        std::optional<int32_t> dealer = ReadNumber(DealerLabel(i));
        // Two empty optionals compare equal, so without this skip an unreadable dealer number
        // would match an unreadable player number. An unreadable player number alone never equals
        // a dealer number that was read.
        if (!dealer) continue;
        for (int j = 0; j < kPlayers; ++j) {
            if (ReadNumber(PlayerNumberLabel(j)) != dealer) continue;
            if (zs::Object* m = DealerMarker(i)) m->Show();
            if (zs::Object* m = PlayerMarker(j)) m->Show();
            zs::Label* prize = PlayerPrizeLabel(j);
            // Each match is marked, but amountWon is overwritten and not summed: a match on "2$"
            // followed by one on "5$" leaves 5.
            amountWon = prize ? SocialPrize::Parse(prize->text) : 0;
            hasWon = true;
        }
    }
    ShowResult(hasWon);
}

void FbTicket::ResetTicket() {
    for (int i = 0; i < kDealers; ++i)
        if (zs::Object* m = DealerMarker(i)) m->Hide();
    for (int j = 0; j < kPlayers; ++j)
        if (zs::Object* m = PlayerMarker(j)) m->Hide();
    for (MyScratchSystem* d : Drivers())
        if (d) d->ResetMe();
}

// ================================================================= IgTicket

std::vector<Payout> IgTicket::Table() {
    return {{2, SocialPrize::kHalfDollar}, {5, 1}, {2400, 2}, {37000, 5}, {500000, 10}};
}

zs::Label* IgTicket::PrizeLabel(int j) const {
    return BoxAmountLabel(Obj(Symbols[size_t(j)]));
}

zs::Object* IgTicket::MatchMarker(int j) const {
    return BoxMatchMarker(Obj(Symbols[size_t(j)]));
}

zs::Object* IgTicket::Overlay() const {
    return CardOverlay(CardManager.Get());
}

void IgTicket::InitTicket() {
    if (zs::ScratchCardManager* m = CardManager.Get()) m->SetEraseTexture(Brush);
    // The two callbacks have different parts: progress only marks the ticket as scratched enough,
    // while completion can end it.
    if (zs::EraseProgress* ep = EraseProgress.Get()) {
        ep->SubscribeProgress(this, [this](float p) { OnEraseProgress(p); });
        ep->SubscribeCompleted(this, [this](float p) { OnCompleteProgress(p); });
    }
    InitSymbols();
}

void IgTicket::InitSymbols() {
    payouts = Table();
    LayOut(LotteryController::GetPayoutIndex(payouts));
}

void IgTicket::LayOut(int32_t d) {
    zs::Random rng = zs::Random::Fork();  // one generator for the layout
    std::array<int32_t, 9> p = PaidTicket::CyclicArrangement(rng);
    boxValue.fill(0);
    amountWon = 0;
    int start = 0;
    // A drawn row puts its code in the first three boxes of the arrangement, and filling starts at
    // the fourth. With any other d, start stays 0 and all nine boxes are filler.
    if (d >= 0 && size_t(d) < payouts.size()) {
        amountWon = payouts[size_t(d)].amount;
        for (int i = 0; i < 3; ++i) boxValue[size_t(p[size_t(i)])] = amountWon;
        start = 3;
    }
    auto count = [&](int32_t code) {
        return int(std::count(boxValue.begin(), boxValue.end(), code));
    };
    const int32_t rows = int32_t(payouts.size());
    for (int i = start; i < 9 && rows > 0; ++i) {
        int32_t& cell = boxValue[size_t(p[size_t(i)])];
        // Some prize must still fit at most twice, or the redraw would never end (only
        // a table of one or two prizes runs out; this ticket's has five).
        cell = 0;
        bool fits = false;
        for (const Payout& row : payouts) fits = fits || count(row.amount) < 2;
        // The cell is part of its own count, so more than 2 means a third copy and a new draw.
        // After a win with code 5, another 5 would be the fourth and is redrawn, which keeps the
        // winners at exactly three; a losing layout gets no three of a kind. Five prizes at two
        // each give 10 places for nine cells, so a draw that fits remains.
        do cell = payouts[size_t(rng.Range(0, rows))].amount;
        while (fits && count(cell) > 2);
    }
    for (int j = 0; j < 9; ++j)
        if (zs::Label* l = PrizeLabel(j)) l->text = SocialPrize::Text(boxValue[size_t(j)]);
}

void IgTicket::OnClickDownMe() {
    CancelReminders();
    // OnCompleteProgress does nothing while this is false, so a card fully erased in mid-stroke
    // does not end the ticket under the finger.
    upCheck = false;
    if (!isScratchAllowed) return;
    if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(1);
    if (isScratchReminderShown) HideScratchReminder();
}

void IgTicket::OnClickUpMe() {
    upCheck = true;
    if (!isScratchAllowed) return;
    if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(0);
    if (LeftUnfinished(EraseProgress.Get(), kFinishThreshold, isScratchingCompleted) &&
        !isScratchReminderShown)
        ScheduleReminder();
    // The stroke that reached the threshold ends the ticket here, since OnEraseProgress only set
    // the flag. An overlay that is still active shows that OnCompleteProgress has not already
    // finished the play.
    if (zs::Object* overlay = Overlay();
        isScratchingCompleted && overlay && overlay->ActiveSelf()) {
        overlay->Hide();
        FinishScratching();
    }
}

void IgTicket::OnEraseProgress(float progress) {
    // The test uses the rounded percentage, and the flag it sets removes nothing: the overlay
    // stays until OnClickUpMe or OnCompleteProgress hides it.
    if (isScratchingCompleted || RoundedPercentage(progress) < kFinishThreshold) return;
    zs::Log::Info("DONE SCRATCHING IG TICKET");
    isScratchingCompleted = true;
}

void IgTicket::OnCompleteProgress(float) {
    if (!upCheck) return;
    isScratchingCompleted = true;
    if (zs::Object* overlay = Overlay()) overlay->Hide();
    FinishScratching();
}

void IgTicket::ShowScratchReminder() {
    if (ReminderMayShow(CardManager.Get(), isScratchAllowed))
        SetReminderShown(*this, ScratchReminderImage, true, isScratchReminderShown);
}

void IgTicket::FinishScratching() {
    if (!isScratchAllowed) return;  // the result comes once
    isScratchAllowed = false;
    if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(0);
    bool hasWon = ShowThreeOfAKind(boxValue, [this](int k) { return MatchMarker(k); });
    // The winning code is found again from the boxes. The layout holds filler codes to two copies,
    // so only the winning code can reach three and the first hit is the right one.
    if (hasWon)
        for (int32_t code : boxValue)
            if (std::count(boxValue.begin(), boxValue.end(), code) >= 3) {
                amountWon = code;
                break;
            }
    ShowResult(hasWon);
}

void IgTicket::ResetTicket() {
    for (int j = 0; j < 9; ++j)
        if (zs::Object* m = MatchMarker(j)) m->Hide();
    // The erase progress and the card are separate objects, so each needs its own reset, and the
    // overlay hidden at the finish has to be shown again.
    if (zs::EraseProgress* ep = EraseProgress.Get()) ep->Reset();
    if (zs::ScratchCardManager* m = CardManager.Get())
        if (zs::ScratchCard* card = m->Card.Get()) card->Reset();
    if (zs::Object* overlay = Overlay()) overlay->Show();
    isScratchingCompleted = false;
    upCheck = false;
}

}  // namespace zestory
