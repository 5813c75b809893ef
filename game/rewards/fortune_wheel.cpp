/*
 * A spin passes through these methods in order: TurnWheel locks the button and obtains a sector,
 * SpinTo turns it into a stop angle, OnFrame rotates the circle until the time is up, and Pay
 * hands the prize to the calendar's logic. The sector comes from the local weighted draw, or from
 * the server's claim when the logic says the server decides. `_isStarted` marks a running spin and
 * blocks both a second spin and re-arming.
 */
#include "rewards/fortune_wheel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/widgets/widgets.h"
#include "rewards/daily_rewards.h"

namespace zestory {
namespace {

int64_t Total(const std::vector<FortuneWheelSector>& sectors) {
    int64_t total = 0;
    for (const FortuneWheelSector& s : sectors) total += s.Probability;
    return total;
}

}  // namespace

// The division is whole-numbered, so with 7 sectors the step is 51 and sector 0 stops at 357, not
// 360. With 8 sectors, sector 3 stops at 135 and sector 0 at 360.
float FortuneWheelManager::SectorAngle(int k, int n) {
    if (n <= 0) return 0;
    int step = 360 / n;
    return float(step * (k == 0 ? n : k));
}

// With weights 10, 20, 30, x = 10 gives sector 0, x = 11 sector 1 and x = 31 sector 2.
int FortuneWheelManager::ChooseSector(const std::vector<FortuneWheelSector>& sectors, int64_t x) {
    int64_t sum = 0;
    for (size_t k = 0; k < sectors.size(); ++k) {
        sum += sectors[k].Probability;
        if (sum >= x) return int(k);
    }
    return -1;
}

double FortuneWheelManager::Chance(const std::vector<FortuneWheelSector>& sectors, int k) {
    int64_t draws = Total(sectors) - 1;  // x runs over 1 .. total − 1
    if (draws < 1 || k < 0 || size_t(k) >= sectors.size()) return 0;
    int64_t before = 0;
    for (int i = 0; i < k; ++i) before += sectors[size_t(i)].Probability;
    // The x values sector k takes: (before, before + weight], within 1 .. total − 1,
    // and only those no earlier sector took (an earlier running sum may lie higher
    // when a weight is negative).
    int64_t reached = 0;
    for (int i = 0; i < k; ++i) {
        int64_t s = 0;
        for (int j = 0; j <= i; ++j) s += sectors[size_t(j)].Probability;
        reached = std::max(reached, s);
    }
    // Weights 10, -5, 10 give running sums 10, 5, 15 and 14 draws. Sector 2 would start after 5,
    // but sector 0 already took x up to 10, so it wins 11 to 14: a chance of 4/14.
    int64_t lo = std::max<int64_t>(std::max(before, reached), 0) + 1;
    int64_t hi = std::min(before + sectors[size_t(k)].Probability, draws);
    return hi < lo ? 0 : double(hi - lo + 1) / double(draws);
}

float FortuneWheelManager::SpinAngle(float start, float final, float elapsed) {
    float t = std::clamp(elapsed / kSpinSeconds, 0.0f, 1.0f);
    // The curve has zero slope at both ends, so the wheel starts and stops without a jerk; at t =
    // 0.5 it gives 0.5, half of the way.
    float e = t * t * t * (t * (6 * t - 15) + 10);
    return start + (final - start) * std::clamp(e, 0.0f, 1.0f);
}

WheelPrize FortuneWheelManager::PrizeOf(const FortuneWheelSector& sector) {
    WheelPrize prize;
    std::string value = sector.RewardValue;
    if (value.find('$') != std::string::npos) {
        prize.isDollar = true;
        value.pop_back();
    }
    float amount = 0;
    auto r = std::from_chars(value.data(), value.data() + value.size(), amount);
    // The whole text must be a number: "12abc" is refused although its start can be read. A
    // refused value keeps its unit and pays 0.
    if (r.ec != std::errc{} || r.ptr != value.data() + value.size() || !std::isfinite(amount)) {
        zs::Log::Error("fortune wheel: the sector value \"" + sector.RewardValue +
                       "\" is not a number; it pays nothing");
        return {0, prize.isDollar};
    }
    prize.amount = amount;
    return prize;
}

void FortuneWheelManager::Arm() {
    // The wheel object lives as long as the calendar; a later wheel day opens it again.
    if (_isStarted) return;
    if (zs::Object* b = GetWorld().Get(spinButton))
        if (auto* button = b->GetComponent<zs::Button>()) button->interactable = true;
}

void FortuneWheelManager::TurnWheel() {
    if (_isStarted || Sectors.empty()) return;
    zs::Object* b = GetWorld().Get(spinButton);
    zs::Button* button = b ? b->GetComponent<zs::Button>() : nullptr;
    if (button && !button->interactable) return;
    int64_t total = Total(Sectors);
    if (total < 2) {
        zs::Log::Error("fortune wheel: the sectors' weights leave nothing to draw");
        return;
    }
    // Locked before the sector is known: `_isStarted` stays false while the server's answer is
    // awaited, so the button's state is what stops a second press from claiming again.
    if (button) button->interactable = false;
    if (zs::Image* img = b ? b->GetComponent<zs::Image>() : nullptr)
        img->color = {255, 255, 255, 255};
    DailyRewards* logic = dailyRewards.Get();
    if (logic && logic->ServerDecides()) {
        // The server turns the wheel; this one shows where it stopped.
        zs::Ref<FortuneWheelManager> self(this);
        // The wheel may be gone when the answer comes, so the callback holds a Ref and looks it up
        // again instead of keeping `this`.
        logic->ClaimWheel([self](int32_t k) {
            if (FortuneWheelManager* wheel = self.Get()) wheel->SpinTo(k);
        });
        return;
    }
    int64_t x = zs::Random::Global().Range(1, int32_t(std::min<int64_t>(total, INT32_MAX)));
    SpinTo(ChooseSector(Sectors, x));
}

void FortuneWheelManager::SpinTo(int k) {
    int n = int(Sectors.size());
    if (k < 0 || k >= n) {
        // Nothing was claimed: the wheel may be spun again.
        Arm();
        return;
    }
    _currentLerpRotationTime = 0;
    _finalSector = k;
    _finalAngle = SectorAngle(k, n) + kExtraTurns;
    _isStarted = true;
}

void FortuneWheelManager::OnFrame() {
    if (!_isStarted) return;
    _currentLerpRotationTime += GetWorld().GetTime().deltaTime;
    zs::Object* circle = GetWorld().Get(Circle);
    if (_currentLerpRotationTime <= kSpinSeconds) {
        // The wheel turns counter-clockwise; the engine's rotation counts clockwise.
        if (circle)
            circle->rotation = -SpinAngle(_startAngle, _finalAngle, _currentLerpRotationTime);
        return;
    }
    _isStarted = false;
    _currentLerpRotationTime = kSpinSeconds;
    if (circle) circle->rotation = -_finalAngle;
    // The next spin starts where this one stopped: 1935 degrees (135 plus the extra turns) leaves
    // 135.
    _startAngle = std::fmod(_finalAngle, 360.0f);
    zs::Log::Info("fortune wheel: sector " + std::to_string(_finalSector) + " pays " +
                  Sectors[size_t(_finalSector)].RewardValue);
    if (zs::Object* b = GetWorld().Get(spinButton))
        if (zs::Image* img = b->GetComponent<zs::Image>()) img->color = {255, 255, 255, 255};
    Pay();
}

void FortuneWheelManager::Pay() {
    WheelPrize prize = PrizeOf(Sectors[size_t(_finalSector)]);
    if (DailyRewards* logic = dailyRewards.Get())
        logic->SetRewardAfterSpinWheel(prize.amount, prize.isDollar);
}

}  // namespace zestory
