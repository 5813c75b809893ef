#pragma once
// The lobby of the main-menu screen: the ticket count, a running countdown to the
// next lottery draw, the jackpot, the buttons to the scratch and lottery scenes,
// and the Facebook and Instagram page buttons that unlock a free ticket once per
// account when the player comes back from the page.
#include <string>

#include "backend/screens.h"
#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class UIHandler : public zs::Component, public LobbyScreen {
    ZS_COMPONENT(UIHandler)
  public:
    zs::Ref<zs::Label> LottoTime;
    zs::Ref<zs::Label> TicketLeft;
    zs::Ref<zs::Label> JackpotText;  // the jackpot in dollars, once it is loaded
    float _hours = 0, _minutes = 0, _seconds = 0;
    bool _isCountDownStarted = false;
    float _timeStamp = 0;
    zs::Handle FbTicketButton, IgTicketButton;
    zs::Handle FbTicketObj, IgTicketObj;  // both in one container
    bool isOpeningFB = false, isOpeningIG = false;
    bool leftApp = false;

    // The countdown from the player state, started now (also the countdown reply's callback).
    void InitMe() override;
    void InitFbAndIgTickets();
    void LoadLottoMachineScene();
    void LoadScratchesScene();
    void OnClickFacebookTicketButton();
    void OnClickInstagramTicketButton();
    zs::Task OpenFB();
    zs::Task OpenIG();

    // hours ":" minutes ":" seconds, each in its shortest form (2:5:9).
    static std::string CountdownText(float h, float m, float s);
    // "$" and the whole dollars in groups of three ($1 000 000); empty before it is loaded.
    static std::string JackpotAmountText(float jackpot);

    int initMeCalls = 0;  // how often the countdown was (re)started

    // What the countdown shows once it has run out, until the next draw's time comes.
    static constexpr const char* kDrawnText = "DRAWN";
    // Asking for the next draw's time after one has passed: at once, then after each of
    // these gaps in turn (the last one repeats) while the server still has none to give.
    static constexpr float kAskGaps[] = {2, 5, 10, 30};

    void OnEnable() override;
    void OnFrame() override;
    void OnPause(bool paused) override;
    void OnFocus(bool focused) override;

  private:
    zs::Task OpenPage(std::string appLink, std::string webAddress);
    void ShowCountdown();
    // The countdown ran out: the draw shows as drawn and the next one's time is asked for.
    void AskForTheNextDraw(float now);
    bool created_ = false;
    bool waitingForNextDraw_ = false;
    float nextAskAt_ = 0;
    size_t asked_ = 0;  // asks since the countdown ran out
};

// The page links (settings, with the game's own pages as defaults).
struct SocialLinks {
    static std::string FacebookApp();
    static std::string FacebookWeb();
    static std::string InstagramApp();
    static std::string InstagramWeb();
};

}  // namespace zestory
