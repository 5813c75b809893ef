// The frame runners: finding out whether a window can open, the windowed loop on
// SDL's dummy video driver (no display needed), and the headless loop.
#include "platform/app/app.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/storage/prefs.h"

namespace zestory {
namespace {

// Sets environment variables for one test and puts them back afterwards.
class Env {
  public:
    void Set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Env() {
        for (auto& [k, v] : saved_)
            if (v)
                setenv(k.c_str(), v->c_str(), 1);
            else
                unsetenv(k.c_str());
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

struct Counter : zs::Component {
    ZS_COMPONENT(Counter)
    int frames = 0;
    void OnFrame() override { ++frames; }
};

TEST(App, NoDisplayIsReportedWithAReason) {
    Env env;
    env.Set("DISPLAY", nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    env.Set("SDL_VIDEODRIVER", nullptr);
    std::string why;
    EXPECT_FALSE(zs::HasDisplay(&why));
    EXPECT_NE(why.find("no display"), std::string::npos) << why;
}

TEST(App, WindowedLoopRunsFramesAndSavesPreferencesAtTheEnd) {
    Env env;
    env.Set("SDL_VIDEODRIVER", "dummy");
    ASSERT_TRUE(zs::HasDisplay());
    // This process's own folder: another run of these tests may be saving beside it.
    auto dir =
        std::filesystem::temp_directory_path() / ("zestory-app-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "preferences.json").string();
    std::filesystem::remove(path);
    zs::Prefs::SetGlobalPath(path);
    zs::Prefs::Global().SetInt("RunWindowedTest", 7);

    zs::World w;
    auto* counter = w.Create("counter")->AddComponent<Counter>();
    zs::WindowOptions opt;
    opt.maxFrames = 3;
    opt.sound = false;
    opt.vsync = false;
    int seen = 0;
    opt.afterFrame = [&](zs::World&) { ++seen; };
    EXPECT_EQ(zs::RunWindowed(w, opt), 0);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(counter->frames, 3);
    EXPECT_TRUE(std::filesystem::exists(path)) << "the preferences are saved at the orderly end";
    EXPECT_EQ(zs::Prefs(path).GetInt("RunWindowedTest"), 7);
    std::filesystem::remove_all(dir);
}

// A window in which nothing changes sleeps until the next thing due instead of running
// 60 frames a second, and the time it slept is game time: a delayed call half a second
// away comes after a handful of frames, on time.
TEST(App, AnIdleWindowSleepsUntilTheNextThingDue) {
    Env env;
    env.Set("SDL_VIDEODRIVER", "dummy");
    ASSERT_TRUE(zs::HasDisplay());
    zs::Prefs::SetGlobalPath(
        (std::filesystem::temp_directory_path() / "zestory-app-idle.json").string());
    zs::World w;
    auto* counter = w.Create("counter")->AddComponent<Counter>();
    double calledAt = -1;
    counter->Invoke(0.5, [&] {
        calledAt = w.GetTime().time;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    zs::WindowOptions opt;
    opt.maxFrames = 200;  // a busy loop would get there in about 3 s
    opt.sound = false;
    opt.vsync = false;
    EXPECT_EQ(zs::RunWindowed(w, opt), 0);
    EXPECT_GE(calledAt, 0.5) << "the delayed call ran";
    EXPECT_LE(counter->frames, 12) << "an idle window ran a frame every 1/60 s";
    EXPECT_LT(w.GetTime().time, 10) << "the loop ended at the delayed call, not after 200 frames";
}

TEST(App, HeadlessLoopStepsUntilToldToStop) {
    zs::World w;
    auto* counter = w.Create("counter")->AddComponent<Counter>();
    EXPECT_EQ(zs::RunHeadless(w, 10), 10);
    EXPECT_EQ(zs::RunHeadless(w, 10, 1.0 / 60, [&](zs::World&) { return counter->frames < 14; }),
              4);
    EXPECT_EQ(counter->frames, 14);
    EXPECT_NEAR(w.GetTime().time, 14.0 / 60, 1e-6);
}

}  // namespace
}  // namespace zestory
