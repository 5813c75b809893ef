#pragma once
// The two one-off free tickets a visit to the game's pages unlocks (the lobby grants
// them, once per account, and shows them over the main menu): the Facebook ticket,
// "match the dealer" under two scratch areas, and the Instagram ticket, three of a
// kind under one. Both draw their outcome from a payout table of their own with the
// catalogue's weighted draw, pay dollars into the catalogue's wallet and save it, and
// close for good three seconds after the result.
//
// Prize codes are whole dollars, except 500, which stands for half a dollar
// ("0.5$" on the ticket, credited as 0.5).
//
// Structure (both): each number or prize object's first child carries its text (a
// player number's second child its prize text); the second child of each such
// object's parent is its match marker; the result box's first child carries the
// result text. The Facebook ticket's two scratch drivers are children of its object.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/lottery_controller.h"
#include "platform/object/world.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"
#include "scratch/double_line_rows.h"
#include "scratch/my_scratch_system.h"

namespace zestory {

// The texts and values of a prize code, as both tickets use them.
struct SocialPrize {
    static constexpr int32_t kHalfDollar = 500;
    // On the ticket: "0.5$" for the half dollar, else "N$".
    static std::string Text(int32_t code);
    // The result line: "0.5 Dollars", "10 Dollars", "2 Dollar" (plural above 9).
    static std::string ResultText(int32_t code);
    // What is credited: 0.5 for the half dollar, else the code.
    static float Dollars(int32_t code);
    // A prize text read back: its last character dropped, 500 when it holds a ".",
    // else the whole number (0, with a log line, when it is neither).
    static int32_t Parse(const std::string& text);
};

// Shared by the two tickets: the result, its credit and the close.
class SocialTicketBase : public zs::Component {
  public:
    static constexpr double kReminderDelay = 3.0;
    static constexpr double kFinishedDelay = 3.0;  // the result shows this long

    zs::Handle ScratchReminderImage;
    bool isScratchAllowed = false;
    bool isScratchReminderShown = false;
    zs::Handle ResultBox;  // its first child carries the result text
    zs::Handle WinnerImageObj;
    std::vector<Payout> payouts;
    int32_t amountWon = 0;     // prize code
    bool giveTickets = false;  // not used
    zs::Ref<zs::SoundSource> WinSound, LooseSound;

    void OnCreate() override;      // fresh copies of the balances in the catalogue
    void OnFirstFrame() override;  // the menu panel goes; the play is laid out
    void OnFrame() override;       // keeps the menu panel away while the ticket is up

    // The result text shown, "" before a result.
    std::string ResultText() const;

  protected:
    virtual void InitTicket() = 0;   // the ticket's own set-up
    virtual void ResetTicket() = 0;  // its scratch areas and markers, before it goes
    virtual const char* LoseText() const = 0;
    // Shows the win (crediting `amountWon`) or the loss; the ticket closes 3 s later.
    void ShowResult(bool hasWon);
    // The close: the ticket and its container hidden, the menu panel back.
    void TicketFinished();
    void ScheduleReminder();
    void CancelReminders();
    void HideScratchReminder();
    void SetShown(zs::Handle h, bool shown) const;
    zs::Object* Obj(zs::Handle h) const { return GetWorld().Get(h); }

  private:
    virtual void ShowScratchReminder() = 0;
    std::vector<uint64_t> reminders_;
};

// =================================================================== FbTicket
// The rows and their structure: `DoubleLineRows` (double_line_rows.h).
class FbTicket : public SocialTicketBase,
                 public ScratchDriverParent,
                 public DoubleLineRows<FbTicket> {
    ZS_COMPONENT(FbTicket)
  public:
    // This ticket's payout table (odds as one in N, prize codes).
    static std::vector<Payout> Table();

    // Builds the table, draws the outcome and lays it out.
    void InitSymbols();
    // The layout for the drawn row `d` of `payouts` (-1: no prize).
    void LayOut(int32_t d);

    // From the drivers.
    void InvokeScratchReminder(bool show) override;
    void CheckResults() override;

    void OnFrame() override;

  protected:
    void InitTicket() override;
    void ResetTicket() override;
    const char* LoseText() const override { return "Try Again!"; }

  private:
    void ShowScratchReminder() override;
    void CalculateResults();
};

// =================================================================== IgTicket
class IgTicket : public SocialTicketBase {
    ZS_COMPONENT(IgTicket)
  public:
    static constexpr int kFinishThreshold = 70;

    zs::Ref<zs::ScratchCardManager> CardManager;
    zs::TexturePtr Brush;
    zs::Ref<zs::EraseProgress> EraseProgress;
    bool isScratchingCompleted = false;
    bool upCheck = false;  // the finger is up
    std::array<zs::Handle, 9> Symbols{};
    std::array<int32_t, 9> boxValue{};  // the prize code of each symbol
    zs::Ref<zs::SoundSource> ScratchSound;

    static std::vector<Payout> Table();

    void InitSymbols();
    // The layout for the drawn row `d` of `payouts` (-1: no prize).
    void LayOut(int32_t d);

    void OnClickDownMe();
    void OnClickUpMe();
    void OnEraseProgress(float progress);
    void OnCompleteProgress(float progress);

    zs::Label* PrizeLabel(int j) const;
    zs::Object* MatchMarker(int j) const;

  protected:
    void InitTicket() override;
    void ResetTicket() override;
    const char* LoseText() const override { return "Try again"; }

  private:
    void ShowScratchReminder() override;
    void FinishScratching();
    zs::Object* Overlay() const;
};

}  // namespace zestory
