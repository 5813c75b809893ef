#pragma once
// The fortune wheel of the calendar's wheel day: a spin of four seconds, eased in
// and out, that stops on a sector drawn at random by weight and pays its reward.
//
// The draw takes x uniformly from 1 .. total − 1 and picks the first sector whose
// running weight reaches x, so the last sector wins with one weight less than it
// has (a last sector of weight 1 never wins). Chance() gives each sector's exact
// chance.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object/world.h"

namespace zestory {

class DailyRewards;

struct FortuneWheelSector {
    std::string RewardValue = "100";  // whole coins, or dollars with a trailing "$"
    int32_t Probability = 100;        // weight
};

// What a sector pays: an amount, and whether it is dollars.
struct WheelPrize {
    float amount = 0;
    bool isDollar = false;
};

class FortuneWheelManager : public zs::Component {
    ZS_COMPONENT(FortuneWheelManager)
  public:
    zs::Handle Circle;      // the object that rotates
    zs::Handle spinButton;  // carries the spin button and its image
    std::vector<FortuneWheelSector> Sectors;
    int32_t _finalSector = -1;  // index of the chosen sector; -1 before a spin
    float _startAngle = 0;      // degrees
    float _finalAngle = 0;      // degrees
    float _currentLerpRotationTime = 0;
    bool _isStarted = false;
    zs::Ref<DailyRewards> dailyRewards;  // is paid the result

    static constexpr float kSpinSeconds = 4;
    static constexpr float kExtraTurns = 1800;  // five full turns before the stop

    // The spin button's handler.
    void TurnWheel();
    // Makes the spin button pressable again: the calendar calls it when a wheel day is
    // claimed, and nothing else does, so one wheel day gets one spin however often the
    // wheel is hidden and shown.
    void Arm();
    // Turns the wheel to sector k (the local draw's, or the server's); a k off the wheel
    // turns nothing and arms the button again.
    void SpinTo(int k);
    void OnFrame() override;  // turns the wheel while a spin runs

    // ---- the rules, on their own for tests and the bot
    // The stop angle of sector k of n (degrees, before the extra turns): sector k sits at
    // (360 div n) × k, sector 0 at (360 div n) × n.
    static float SectorAngle(int k, int n);
    // The sector chosen by a draw x in 1 .. total − 1; -1 when the weights reach no x.
    static int ChooseSector(const std::vector<FortuneWheelSector>& sectors, int64_t x);
    // Sector k's exact chance under the draw: its winning x values over total − 1.
    static double Chance(const std::vector<FortuneWheelSector>& sectors, int k);
    // The wheel's angle `elapsed` seconds into a spin from `start` to `final`.
    static float SpinAngle(float start, float final, float elapsed);
    // What a sector's value pays ("0.5$" is half a dollar, "250.7" 250 coins).
    static WheelPrize PrizeOf(const FortuneWheelSector& sector);

  private:
    void Pay();
};

}  // namespace zestory
