#pragma once
// Rewarded video adverts: our own stand-in for an advert service.
//
// It honours the operations a rewarded-advert kit offers: initialise with a game
// id, ask whether a placement has an advert ready, show one with a result callback
// (failed, skipped or finished). What it shows is a house advert drawn by the game
// itself: a full-screen panel over everything, a countdown, and its own skip
// button; it runs on real time (the time scale does not stretch it) and reports
// finished once its length has passed. Settings script it:
//   "adsGameId"   the deployment's game id; none: the service never initialises,
//                 so no placement is ever ready
//   "adsMode"     "ready" (default), "unavailable" (never ready) or "failing"
//                 (ready, but showing reports failed)
//   "adsSeconds"  the advert's length, default 5
#include <functional>
#include <string>
#include <string_view>

#include "platform/object/world.h"

namespace zs {

class Settings;

enum class ShowResult { Failed, Skipped, Finished };

class Advertisement {
  public:
    enum class Mode { Ready, Unavailable, Failing };

    // The service of this process.
    static Advertisement& Global();

    // Starts the service for `gameId` (an empty id leaves it uninitialised) and reads
    // the mode and length from `settings`.
    void Initialize(std::string_view gameId, bool testMode, const Settings& settings);
    bool IsInitialized() const { return initialized_; }
    bool TestMode() const { return testMode_; }

    // Whether `placementId` can show an advert now (initialised, not unavailable, and
    // no advert already on screen).
    bool IsReady(std::string_view placementId) const;
    // Shows the placement's advert over `world`; `onResult` gets the outcome once, on a
    // later frame. Not ready: reports failed.
    void Show(World& world, std::string_view placementId, std::function<void(ShowResult)> onResult);
    bool IsShowing() const;

    // The advert on screen: its object (none when nothing shows).
    Handle Current() const { return current_; }

    Mode mode = Mode::Ready;
    float seconds = 5;
    int shownCount = 0;  // adverts put on screen so far (tests)

    // Forgets initialisation, mode and counters (tests).
    void Reset();

  private:
    bool initialized_ = false;
    bool testMode_ = false;
    Handle current_;
    World* world_ = nullptr;
};

// The house advert on screen; ends itself with the result.
class HouseAdvert : public Component {
    ZS_COMPONENT(HouseAdvert)
  public:
    float length = 5;
    bool failing = false;
    std::function<void(ShowResult)> onResult;
    Handle skipButton;
    Handle countdownText;

    // The skip button.
    void Skip() { End(ShowResult::Skipped); }
    float Elapsed() const { return elapsed_; }

    void OnFrame() override;
    void OnAfterFrame() override;

  private:
    void End(ShowResult result);
    float elapsed_ = 0;
    bool ended_ = false;
};

}  // namespace zs
