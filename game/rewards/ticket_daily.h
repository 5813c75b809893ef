#pragma once
// The free-ticket timer of the scratch scene: asks the server how long remains
// until the next free batch, counts it down once per second, and grants 10
// tickets when the time is up and the player holds 9 or fewer.
#include <string>

#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class TicketDaily : public zs::Component {
    ZS_COMPONENT(TicketDaily)
  public:
    // Found on the first frame: the sound source of the object named "PageSound".
    zs::Ref<zs::SoundSource> pageSound;
    // The free-tickets button; while it is visible the countdown does not run.
    zs::Handle FreeTicketsButton;
    // The remaining time; its parent's parent is the timer panel.
    zs::Ref<zs::Label> TicketsTimeLeftStatus;

    int32_t _hours = 1;
    int32_t _minutes = 0;
    float _seconds = 0;
    float _timeStamp = 0;  // time since the scene was loaded at the last tick
    bool _isCountDownStarted = false;

    void OnFirstFrame() override;
    void OnFrame() override;  // the countdown tick

    // Grants the batch of 10 when it is due and the player holds 9 or fewer.
    void OnClickGetFreeTickets();

    // The two requests ("get_tickets_time", "update_tickets_time_stamp").
    zs::Task GetTicketsTime();
    zs::Task UpdateTicketsTimeStamp();
};

}  // namespace zestory
