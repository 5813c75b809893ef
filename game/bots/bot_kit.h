#pragma once
// What every bot shares: a tap through the real input path, a visibility test, and a
// preferences file of its own for the run.

#include <filesystem>
#include <functional>
#include <string>

#include "bots/bot.h"
#include "platform/object/world.h"

namespace zestory {

inline constexpr double kBotFrame = 1.0 / 60;

// One JSON line of a bot's output. Texts from outside (the server's replies, label texts)
// may be invalid UTF-8: their bad bytes are written as U+FFFD, never thrown over.
template <class Json>
std::string JsonLine(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A press and release on the middle of an object, one frame each; nothing for no object.
inline void BotTap(zs::World& w, zs::Object* o) {
    if (!o) return;
    zs::Vec2 p = o->WorldRect().center;
    w.GetInput().QueuePointerDown(p);
    w.Step(kBotFrame);
    w.GetInput().QueuePointerUp(p);
    w.Step(kBotFrame);
}

// Steps frames until `done` holds; false when `maxFrames` frames went by without it.
inline bool BotStepUntil(zs::World& w, int maxFrames, const std::function<bool()>& done) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        w.Step(kBotFrame);
    }
    return done();
}

// Whether the object behind a handle is alive and active in the hierarchy.
inline bool BotShown(zs::World& w, zs::Handle h) {
    zs::Object* o = w.Get(h);
    return o && o->ActiveInHierarchy();
}

// What every bot drives the game with: its World and options, and taps, look-ups and
// waits on frames through the functions above.
class BotDriver {
  public:
    BotDriver(zs::World& w, const BotOptions& opt) : w_(w), opt_(opt) {}

  protected:
    // Steps frames until `done` holds; false after the options' frame budget.
    bool StepUntil(const std::function<bool()>& done) {
        return BotStepUntil(w_, opt_.maxFramesPerStep, done);
    }
    void Tap(zs::Object* o) { BotTap(w_, o); }
    bool Shown(zs::Handle h) const { return BotShown(w_, h); }

    zs::World& w_;
    const BotOptions& opt_;
};

// Points the preference store at a throwaway file (or at `path` when one is given) for
// the bot's run, so the player's own preferences never change; on leaving, the store is
// saved, the throwaway folder removed and the player's own file put back.
class BotPrefs {
  public:
    explicit BotPrefs(const std::string& path, const char* folderPrefix = "zestory-bot-prefs");
    ~BotPrefs();
    BotPrefs(const BotPrefs&) = delete;
    BotPrefs& operator=(const BotPrefs&) = delete;

  private:
    std::filesystem::path throwaway_;
    std::string previous_;
};

}  // namespace zestory
