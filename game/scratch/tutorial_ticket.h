#pragma once
// The tutorial ticket: teaches scratching to a new player, once per account. A hand
// and a path over the card show the gesture until the first touch. It always wins
// half a dollar ("$0.5" three times in one row); when it is finished the server is
// told the tutorial was played, and two seconds later the ticket goes and the menu
// opens the daily reward calendar.
//
// Structure: each box's first child carries its text; the second child of each
// box's parent is its match marker; the result box's first child its text.
#include <array>
#include <string>

#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class TutorialTicket : public zs::Component {
    ZS_COMPONENT(TutorialTicket)
  public:
    static constexpr int kFinishThreshold = 60;
    static constexpr double kCloseDelay = 2.0;
    static constexpr float kPrize = 0.5f;

    // ---------------------------------------------------------------- scene data
    zs::Ref<zs::ScratchCardManager> CardManager;
    zs::TexturePtr Brush;
    zs::Ref<zs::EraseProgress> EraseProgress;
    bool isScratchAllowed = false;
    std::array<zs::Handle, 9> Symbols{};  // three rows of three boxes
    zs::Handle ResultBox;
    zs::Handle WinnerImageObj;
    zs::Ref<zs::SoundSource> ScratchSound, WinSound;
    zs::Handle HandImageObj, TutorialPathObj;

    // ---------------------------------------------------------------- operations
    void OnCreate() override;      // plays only while the tutorial is unplayed
    void OnFirstFrame() override;  // hides the menu panel, readies the card
    void OnFrame() override;       // the finish check on a release

    // Draws the winning row w (0..2) and writes the nine boxes; returns w.
    int InitSymbols();
    // The first touch of the card: the hand and the path go, once.
    void HideTutorialObjects();
    void OnClickDownMe();
    void OnClickUpMe();
    void OnFinishTicketScratch();
    zs::Task CloseTicket();

    // Box i's text when row w wins: "$0.5" in the row, else a rising amount.
    static std::string BoxText(int w, int i);

  private:
    void HideTicket();
};

// Shows the menu canvas's daily-reward root (`_DailyRewardObj`) and its first child
// (the calendar's holder); nothing without a menu canvas or a calendar.
void ShowDailyRewardCalendar(zs::World& world);

}  // namespace zestory
