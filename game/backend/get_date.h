#pragma once
// Reads the date and time from the network: the Date header of a GET to the page
// in the setting "networkTimeUrl", written to the debug log in local time.
// Nothing else reads it.
#include <optional>
#include <string_view>

#include "platform/object/task.h"
#include "platform/object/time.h"
#include "platform/object/world.h"

namespace zestory {

class GetDate : public zs::Component {
    ZS_COMPONENT(GetDate)
  public:
    void OnFirstFrame() override;
    zs::Task GetInternetTime();

    // Exactly "ddd, dd MMM yyyy HH:mm:ss GMT" (English names, two-digit day, the day
    // name matching the date), read as universal time; nothing for any other text or
    // for a date the device clock cannot hold.
    static std::optional<zs::DeviceClock::TimePoint> ParseHttpDate(std::string_view text);
};

}  // namespace zestory
