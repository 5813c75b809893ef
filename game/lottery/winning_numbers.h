#pragma once
// The countdown screens: `WinningNumbers` (scene "WinningNumbers") shows the
// confirmed lines, counts down to the draw from the server's time, offers an extra
// line after a rewarded advert while the draw is ahead, and once the time is up
// offers the draw, which fetches the winning numbers and opens "LotteryDraw".
// `SecondWinningNumbers` is the reduced two-line variant no scene load names.
#include <cstdint>
#include <string>
#include <vector>

#include "backend/screens.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

// What both countdown screens share: the clock fed by the server's reply.
class CountdownScreenBase : public zs::Component, public CountdownScreen {
  public:
    float seconds = 0, minutes = 0, hours = 0;
    std::string strSec, strMin, strHrs;
    zs::Ref<zs::Label> numbertext;
    bool allowLotteryDraw = false;
    bool isStarted = false;
    bool _finalMessageShown = false;  // the countdown text holds the expiry or error message
    zs::Handle resultButton;
    // What the backend client told the screen (read by tests and the bot).
    std::vector<std::string> countDownReplies;
    int drawLotteryCalls = 0;

    // The "get_count_down" reply, unchanged.
    void SetCountDownTime(std::string _data) override;
    // The winning numbers are in the player state: open the draw.
    void DrawLottery() override;
    // The draw button.
    void OnClickLotteryDraw();

    // "03" for 3, "12" for 12, "02.5" for 2.5 (hours and minutes).
    static std::string TimePart(float value);
    // "07" for 7.9, "00" for exactly 60, "42" for 42.3 (seconds); values outside 0..60
    // show as the nearest end.
    static std::string SecondsPart(float value);

  protected:
    // Steps 2 to 4 of the frame: format, count down, and roll over; true once time is up.
    bool Tick();
    virtual void OnExpired() = 0;
    // A countdown reply was read into the clock.
    virtual void OnCountdownStarted() {}
    virtual void OnTimeUp() = 0;
    virtual void StartDraw() = 0;
};

// The draw whose commitment the countdown showed, for the results screen to ask for
// its proof (0: none known).
inline int64_t shownDrawId = 0;

// The first characters of a 64-digit commitment or seed, for the small print.
std::string ProofPrefix(const std::string& hex);

class WinningNumbers : public CountdownScreenBase, public DrawProofScreen {
    ZS_COMPONENT(WinningNumbers)
  public:
    // The small print under the clock: the draw and its commitment, once the server offers one.
    zs::Ref<zs::Label> commitmentText;
    zs::Handle HintWindow;
    zs::Handle ExtraButton;
    zs::Handle SelectedNumbers;
    zs::Handle SelectedNumbers1, SelectedNumbers2, SelectedNumbers3;
    zs::Handle YourNumbers;
    zs::Handle DoubleLine;
    zs::Handle _countDownPanel;

    // The "get_draw_commitment" reply, read.
    void SetDrawProof(const DrawProof& proof) override;
    void OnExtraClick();
    void OnHintClose();
    void ShowMenuCanvasSideBar();
    void CloseOnClick();

    void OnFirstFrame() override;
    void OnFrame() override;

  protected:
    void OnExpired() override;
    void OnCountdownStarted() override;
    void OnTimeUp() override;
    void StartDraw() override;

  private:
    // The draw is still ahead on the clock: an extra line can join it.
    bool DrawAhead() const;
};

class SecondWinningNumbers : public CountdownScreenBase {
    ZS_COMPONENT(SecondWinningNumbers)
  public:
    zs::Handle SelectedNumbers1, SelectedNumbers2;

    void CloseOnClick();

    void OnFirstFrame() override;
    void OnFrame() override;

  protected:
    void OnExpired() override;
    void OnTimeUp() override;
    void StartDraw() override;
};

}  // namespace zestory
