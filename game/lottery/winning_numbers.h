#pragma once
// The countdown screens, as far as the backend client needs them today: they get
// the raw countdown reply and are told when the winning numbers are in the player
// state. The full screens come with their own issue.
#include <string>

#include "backend/screens.h"
#include "platform/world.h"

namespace zestory {

class WinningNumbers : public zs::Component, public CountdownScreen {
    ZS_COMPONENT(WinningNumbers)
  public:
    // The "get_count_down" reply, unchanged; the screen tests it itself.
    void SetCountDownTime(std::string _data) override { (void)_data; }
    // The winning numbers are stored: open the draw scene.
    void DrawLottery() override {}
};

class SecondWinningNumbers : public zs::Component, public CountdownScreen {
    ZS_COMPONENT(SecondWinningNumbers)
  public:
    void SetCountDownTime(std::string _data) override { (void)_data; }
    void DrawLottery() override {}
};

}  // namespace zestory
