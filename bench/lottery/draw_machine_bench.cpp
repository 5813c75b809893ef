// The draw machine: the CPU time of one fixed step of "LotteryDraw" with its 50 balls
// (the mixer's cycle, every ball's push, Box2D's step and the contacts), taken in the
// fast phase, in the slow phase and with a ball on its way to the tray; one whole
// frame of the draw scene drawn on the default window's size; and the results under
// the camera's blur.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "core/game_manager.h"
#include "core/scene_names.h"
#include "lottery/controller.h"
#include "lottery/lotto_ui_handler.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/render/render_blur.h"
#include "platform/render/render_offscreen.h"
#include "platform/storage/prefs.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"

namespace {

using namespace zestory;

struct DrawSession {
    zs::World w;
    std::filesystem::path dir;

    // The draw scene, `seconds` into the draw.
    explicit DrawSession(double seconds) {
        dir = std::filesystem::temp_directory_path() / "zestory-bench-lottery";
        std::filesystem::create_directories(dir);
        zs::Prefs::SetGlobalPath((dir / "preferences.json").string());
        zs::Log::SetQuiet(true);
        zs::Random::Seed(1);
        EnsurePersistentObjects(w);
        GameManager* gm = GameManager::instance;
        gm->userNumbers1 = {5, 12, 23, 34, 45, 7};
        gm->winningNumbers = {6, 17, 23, 40, 45, 9};
        RegisterGameScenes(w);
        w.LoadSceneNow(SceneNames::LotteryDraw);
        w.Advance(seconds, w.GetTime().fixedDeltaTime);
    }
};

// One fixed step: a frame exactly one step long runs exactly one.
void BM_DrawMachineFixedStep(benchmark::State& state) {
    auto s = std::make_unique<DrawSession>(double(state.range(0)));
    const double step = s->w.GetTime().fixedDeltaTime;
    int frames = 0;
    for (auto _ : state) {
        s->w.Step(step);
        // Stay near the moment being measured: start over after a second.
        if (++frames == 50) {
            state.PauseTiming();
            s.reset();
            s = std::make_unique<DrawSession>(double(state.range(0)));
            frames = 0;
            state.ResumeTiming();
        }
    }
    state.counters["balls"] = 50;
    state.counters["released"] = Controller::n;
}
// 3 s: fast phase; 8 s: slow phase, first ball released; 10.5 s: a ball rolling to the tray.
BENCHMARK(BM_DrawMachineFixedStep)->Arg(3)->Arg(8)->Arg(11)->Unit(benchmark::kMicrosecond);

// One frame of the draw scene at 60 frames a second, drawn offscreen at 540 x 960.
void BM_DrawSceneFrame(benchmark::State& state) {
    DrawSession s(3);
    zs::OffscreenCanvas canvas(540, 960);
    canvas.AttachTo(s.w);
    s.w.Step(1.0 / 60);
    for (auto _ : state) s.w.Step(1.0 / 60);
}
BENCHMARK(BM_DrawSceneFrame)->Unit(benchmark::kMicrosecond);

// The results over the stopping drum, a second after the skip button: the camera's blur
// at its largest (12 design units in two passes). A whole frame (the drum still moves
// beneath, so the canvas under the blur is painted and blurred again), then drawing
// alone painted whole with the blur on (1) and off (0), at 540 x 960.
void BM_ResultsFrameUnderTheBlur(benchmark::State& state) {
    DrawSession s(1.2);
    zs::OffscreenCanvas canvas(540, 960);
    canvas.AttachTo(s.w);
    s.w.FindComponent<LottoUIHandler>()->OnClickSkipButton();
    s.w.Advance(1, 1.0 / 60);
    int64_t blurred = 0;
    for (auto _ : state) {
        s.w.Step(1.0 / 60);
        blurred += canvas.GetRenderer().LastFrame().blurredPixels;
    }
    state.counters["blurred_px_per_frame"] = double(blurred) / double(state.iterations());
}
BENCHMARK(BM_ResultsFrameUnderTheBlur)->Unit(benchmark::kMicrosecond);

void BM_ResultsDrawOnly(benchmark::State& state) {
    DrawSession s(1.2);
    s.w.FindComponent<LottoUIHandler>()->OnClickSkipButton();
    s.w.Advance(1, 1.0 / 60);
    zs::OffscreenCanvas canvas(540, 960);
    canvas.GetRenderer().retainsFrame = false;
    auto* blur = s.w.Find("MainCamera")->GetComponent<zs::BackdropBlur>();
    const float radius = state.range(0) ? blur->radius : 0;
    for (auto _ : state) {
        blur->radius = radius;
        canvas.Draw(s.w);
    }
}
BENCHMARK(BM_ResultsDrawOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
