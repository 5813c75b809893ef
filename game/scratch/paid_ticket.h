#pragma once
// The life cycle every paid scratch ticket shares: opening, charging a ticket,
// the tickets-left banner, the scratch reminder, the finish on release, the
// result text and crediting, the reset sequence with the special-ticket offer and
// advert pacing, the out-of-tickets handling and leaving.
//
// A ticket type derives from PaidTicket, declares ZS_COMPONENT, lays out its play
// in InitSymbols() and decides its result in OnFinishTicketScratch() (ending in
// ShowResults). The defaults below are those of a ticket with one scratch area
// (CardManager, EraseProgress); a ticket with several areas overrides the hooks
// in the "Hooks" section.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/lottery_controller.h"
#include "platform/object/random.h"
#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class MyScratcher;
class TicketDaily;

class PaidTicket : public zs::Component {
  public:
    static constexpr int kFinishThreshold = 75;  // rounded percentage that finishes a play
    static constexpr double kReminderDelay = 3.0;

    // ---------------------------------------------------------------- scene data
    zs::Ref<zs::ScratchCardManager> CardManager;  // its object is shown while a play is open
    zs::TexturePtr Brush;                         // given to the card manager at each play
    zs::Ref<zs::EraseProgress> EraseProgress;
    int32_t cost = 1;           // tickets per play
    int32_t specialAmount = 1;  // the amount shown with "$" (and paid in dollars as top prize)
    zs::Handle ScratchReminderImage;
    bool isScratchReminderShown = false;
    bool isScratchAllowed = false;       // a play is open and not finished
    bool isScratchingCompleted = false;  // the finish threshold was reached in this play
    zs::Handle ResultBox;                // its first child carries the result text
    zs::Handle WinnerImageObj;
    std::vector<Payout> payouts;  // this screen's catalogue table
    int32_t amountWon = 0;
    bool _IsDollar = false;  // the drawn row is the table's last row
    zs::Ref<TicketDaily> DailyTicketObject;
    zs::Handle TicketsDialogue;          // its first child carries its text
    zs::Ref<zs::Label> TicketsLeftText;  // its parent is the tickets-left banner
    bool giveTickets = false;
    zs::Ref<zs::SoundSource> ScratchSound, WinSound, LooseSound, CloseSound;
    zs::Ref<zs::Button> BackButton;
    zs::Ref<zs::Button> LessTicketBackButton;
    bool isLowTicketStatusActive = false;
    // The row the last layout drew (-1: no prize). Not shown; for bots and tests.
    int32_t drawnRow = -1;

    // ---------------------------------------------------------------- operations
    void OnEnable() override;  // opening
    void OnFrame() override;   // the per-frame check

    virtual void InitTicket();
    virtual void InitSymbols() = 0;
    virtual void OnClickDownMe();
    virtual void OnClickUpMe();
    virtual void OnEraseProgress(float progress);
    virtual void ShowScratchReminder();
    virtual void HideScratchReminder();
    // Decides the result of a finished play and ends in ShowResults().
    virtual void OnFinishTicketScratch() = 0;
    // Result panel, sound, text, crediting and saving, then the reset sequence.
    virtual void ShowResults(bool hasWon, bool isDollar);
    zs::Task ResetTicket();
    virtual void CheckAndShowSpecialTicket();
    virtual void LessTickets();
    virtual void OnClickGiveFreeTickets();
    virtual void OnClickCloseButton();
    virtual void CloseMe();
    virtual void ResetMe();

    // "5 Coin", "10 Coins", "1 Dollar", "25 Dollars": plural above 9.
    static std::string ResultText(int32_t amount, bool isDollar);
    // A box's amount text: the amount, with "$" when it equals `specialAmount`.
    static std::string AmountText(int32_t amount, int32_t specialAmount);
    // Reads an amount text back: drops the trailing "$" if any; 0 when unreadable.
    static int32_t ParseAmountText(const std::string& text);
    // The class name the special-ticket popup is raised with (the lobby closes the
    // ticket of that name when the special ticket is taken).
    virtual std::string PopupClassName() const { return std::string(ClassName()); }

    // A random cyclic arrangement of 0..8 (no position keeps its value), from `rng`.
    static std::array<int32_t, 9> CyclicArrangement(zs::Random& rng);

  protected:
    // ---------------------------------------------------------------- hooks
    // The card-manager objects of this ticket (shown per play, hidden at the reset).
    virtual std::vector<zs::Object*> CardManagerObjects() const;
    // Takes `cost` tickets (default: SetTickets of the catalogue).
    virtual void ChargeTicket();
    // Gives the brush and subscribes to the erase progress (default: the one area).
    virtual void BeginScratching();
    // The per-frame check's release step, after the banner is hidden (default: finish
    // at the threshold, hiding the overlay).
    virtual void OnReleasedDuringPlay();
    virtual std::string LoseText() const { return "Try again"; }
    // Overlay shown, card and reporter reset (default: the one area).
    virtual void ResetScratchAreas();
    virtual void HideMatchMarkers() {}
    // Wires BackButton and LessTicketBackButton at opening.
    virtual void WireButtons();

    // ---------------------------------------------------------------- helpers
    zs::Object* Obj(zs::Handle h) const { return GetWorld().Get(h); }
    void SetShown(zs::Handle h, bool shown) const;
    bool IsShown(zs::Handle h) const;
    zs::Object* TicketsLeftBanner() const;
    zs::Object* OverlayImage() const;  // the single area's overlay image object
    MyScratcher* Lobby() const;        // the scratch lobby present in the scene
    // payouts := this screen's catalogue table; draws the row and sets _IsDollar.
    int32_t DrawRow();
    // The release starts a "finish" only once: false when no play is open.
    bool BeginFinish();
    void ScheduleReminder();
    void CancelReminders();
    // The out-of-tickets dialogue with the free-ticket timer's time left.
    void ShowTicketsDialogue();
    // Hides this screen with its two containers and brings the menu back.
    void LeaveScreen();
    // Notes that a finger went down on a card of the open play (it is no longer untouched).
    void NoteStrokeStarted() { playTouched_ = true; }
    // Runs `fn` only while this component's object is alive (for button listeners).
    std::function<void()> Guarded(void (PaidTicket::*fn)());
    // Leaves `b` (when there is one) with the single listener `fn`, guarded as above.
    void Rewire(zs::Button* b, void (PaidTicket::*fn)());

  private:
    std::vector<uint64_t> reminders_;
    // From the result until the reset sequence has laid out the next play: presses on
    // the card change nothing (the last play's progress still stands at its finish).
    bool resultShowing_ = false;
    // The open play has had a finger on its card; an untouched play is given back
    // when the player leaves it.
    bool playTouched_ = false;
};

}  // namespace zestory
