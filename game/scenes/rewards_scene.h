#pragma once
// The daily reward calendar as players see it: seven day tiles, the claim and close
// buttons, the countdown, the reward panel and the fortune wheel of day 5, in the
// game's art. The menu canvas's daily-reward root holds it ("CalendarHolder" first,
// the calendar inside it); the menu's button, the end of sign-in and the tutorial
// ticket's close show the holder.
#include <vector>

#include "platform/object/world.h"
#include "rewards/daily_rewards.h"
#include "rewards/fortune_wheel.h"

namespace zestory {

// The calendar's days: coins on most days, half a dollar on day 4, the wheel on day 5.
std::vector<Reward> CalendarDays();
// The wheel's eight sectors, clockwise from the pointer's place at rest.
std::vector<FortuneWheelSector> WheelSectors();

// A small fortune wheel, the picture of the menu's daily-reward button.
zs::Sprite DailyRewardPicture();

// Builds the calendar ("Calendar") under `holder`; the close buttons hide `holder`.
// Returns the calendar's screen.
DailyRewardsInterface* BuildDailyRewardCalendar(zs::World& w, zs::Object* holder);

}  // namespace zestory
