#pragma once
// The special ticket: a free ticket offered to players whose dollar balance is
// low. It costs no ticket and always wins a quarter of a dollar (three boxes of
// 0.25$). When it is finished it records the time of play on the server and in
// the lobby, which restarts the offer's waiting period, and schedules a local
// notification for the moment the next offer falls due.
//
// Amounts are in hundredths of a dollar. Structure: each box's first child
// carries its amount text; the second child of each box's parent is its match
// marker.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/lottery_controller.h"
#include "platform/object/world.h"
#include "platform/services/notifications.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class MyScratcher;

class SpecialTicket : public zs::Component {
    ZS_COMPONENT(SpecialTicket)
  public:
    static constexpr int kFinishThreshold = 75;
    static constexpr double kReminderDelay = 3.0;
    static constexpr double kFinishedDelay = 3.0;  // result shown this long

    // The reminder notification and its channel.
    static constexpr const char* kChannelId = "zestory_notifications_a98f46s15";
    static constexpr const char* kChannelName = "Zestory Notifications Channel";
    static constexpr const char* kChannelDescription = "Zestory Notifications";
    static constexpr int kChannelImportance = 4;  // high
    static constexpr const char* kNotificationTitle = "Zestory";
    static constexpr const char* kNotificationText =
        "Your super lucky ticket is ready, come and take it!";
    static constexpr const char* kSmallIcon = "icon_0";

    // ---------------------------------------------------------------- scene data
    zs::Ref<zs::ScratchCardManager> CardManager;
    zs::TexturePtr Brush;
    zs::Ref<zs::EraseProgress> EraseProgress;
    zs::Handle ScratchReminderImage;
    bool isScratchReminderShown = false;
    bool isScratchAllowed = false;
    bool isScratchingCompleted = false;
    std::array<zs::Handle, 9> Symbols{};  // the boxes
    zs::Handle ResultBox;                 // its first child carries the result text
    zs::Handle WinnerImageObj;
    std::vector<Payout> payouts;
    std::array<int32_t, 9> boxValue{};
    int32_t amountWon = 0;
    zs::Ref<zs::SoundSource> ScratchSound, WinSound, LooseSound;

    // ---------------------------------------------------------------- operations
    void OnEnable() override;  // opening
    void OnFrame() override;   // the per-frame check

    void InitTicket();
    void InitSymbols();
    void OnClickDownMe();
    void OnClickUpMe();
    void ShowScratchReminder();
    void HideScratchReminder();
    void OnEraseProgress(float progress);
    // How many of the nine cells hold `value`.
    int InstancesOfSymbol(int32_t value) const;
    void OnFinishTicketScratch();
    void TicketFinished();
    void SetNotification();

    // This ticket's own payout table (odds unused: the prize is always row 0).
    static std::vector<Payout> Table();
    // Days until the next offer for a dollar balance `c`, 0 when none is due.
    static int NotificationDays(float c);
    // An amount in hundredths as the boxes show it: 25 -> "0.25$", 10000 -> "100$".
    static std::string BoxText(int32_t hundredths);

    zs::Label* AmountLabel(int j) const;
    zs::Object* MatchMarker(int j) const;

  private:
    zs::Object* Obj(zs::Handle h) const { return GetWorld().Get(h); }
    void SetShown(zs::Handle h, bool shown) const;
    zs::Object* OverlayImage() const;
    void CancelReminders();
    std::vector<uint64_t> reminders_;
};

}  // namespace zestory
