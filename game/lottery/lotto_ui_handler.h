#pragma once
// The draw results screen, beside the draw machine in "LotteryDraw": it works out
// every line's prize when the scene opens, plays the results once the machine has
// released all six balls (blur, the winning numbers and the lines slide in, the
// unmatched numbers fade), reveals and credits the prizes line by line, sends the
// balances, deletes the lines on the server and offers play again.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "backend/screens.h"
#include "platform/media/texture.h"
#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

// The main camera's blur: softens what lies behind the results (the drum, the balls)
// through the renderer's BackdropBlur on the same object, `iterations` passes of a
// reach that follows `blurSize`, under a light tint that deepens with it.
class CameraBlur : public zs::Component {
    ZS_COMPONENT(CameraBlur)
  public:
    bool enabledEffect = false;
    int iterations = 0;
    float blurSize = 0;
    // Design units of blur reach per unit of `blurSize` (3 at its largest: 12 units).
    static constexpr float kReachPerSize = 4;
    void OnAfterFrame() override;
};

class LottoUIHandler : public zs::Component, public DrawResultsScreen, public DrawProofScreen {
    ZS_COMPONENT(LottoUIHandler)
  public:
    static constexpr int NUM_AMOUNT = 6;

    float time = 0;
    zs::Handle winningParent, selectedParent, SelectGrid, endBackground, DoubleLine;
    zs::Handle SelectGrid1, SelectGrid2, SelectGrid3;
    std::array<bool, 6> matchWin{}, matchSel1{}, matchSel2{}, matchSel3{};
    int matchCount1st = 0, matchCount2nd = 0, matchCount3rd = 0;
    zs::Handle winningBackgr, winContainer, yourWinning;
    zs::Handle rewardPanel, rewardPanel2, rewardPanel3;
    zs::Ref<zs::Label> rewardText1, rewardText2, rewardText3;
    std::optional<std::string> reward1st, reward2nd, reward3rd;
    int32_t rewardInDigit1 = 0, rewardInDigit2 = 0, rewardInDigit3 = 0;
    zs::Sprite dollar;
    zs::Ref<zs::Image> currencyIcon;
    zs::Handle looseContainer;
    zs::Handle playAgainButton, playAgainButton_loose;
    bool balanceChanged1 = false, balanceChanged2 = false, balanceChanged3 = false;
    zs::Ref<CameraBlur> cameraBlur;
    float blurSizeMax = 0;
    float gameHeight = 1920;
    bool isCurrencySaved = false, isCurrencySaved_LooseCase = false;
    zs::Handle SkipButton;
    zs::Handle JackpotObj1, JackpotObj2, JackpotObj3;
    zs::Ref<zs::Label> JackpotAmount1, JackpotAmount2, JackpotAmount3;
    bool isJackpot1 = false, isJackpot2 = false, isJackpot3 = false;
    bool isCheckingForResults = false;
    int playAgainCalls = 0;  // SetActivePlayAgainButton calls (read by tests and the bot)

    // The small print at the foot: the draw's seed, once the server publishes its proof.
    zs::Ref<zs::Label> seedText;

    // The "get_draw_proof" reply of the draw the countdown showed, read.
    void SetDrawProof(const DrawProof& proof) override;
    void OnClickSkipButton();
    void playAgain();
    // The close button, and the back key: the draw is settled as at its end (every prize
    // credited once, the final update sent) and the main menu opens.
    void CloseOnClick();
    // Called by the backend client when the after-draw updates have finished.
    void SetActivePlayAgainButton() override;

    zs::Task CheckForResults();
    zs::Task AskForProof();
    bool proofShown = false;  // a proof arrived for this showing

    void OnEnable() override;
    void OnFirstFrame() override;
    void OnFrame() override;

  private:
    // Line k (1..3) in display slot s (1..3): shown and credited.
    void Reveal(int k, int s);
    // Line k's prize into the wallet, once.
    void Credit(int k);
    bool SlotInUse(int s) const;
    void FinalUpdate();
    bool Shown(zs::Handle h) const;
    void SetShown(zs::Handle h, bool shown);
};

}  // namespace zestory
