// One frame of the Scratch scene while a ticket is being scratched, at the
// default window's size (540 x 960) and at 1080 x 1920, on SDL's software renderer: the game's
// frame (input, erasing, progress) plus drawing, and drawing alone; and the frames that cover
// the card again and take the first touch on it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "core/game_manager.h"
#include "core/scene_names.h"
#include "platform/app/app.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/render/render_offscreen.h"
#include "platform/storage/prefs.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"
#include "scratch/my_scratcher.h"
#include "scratch/paid_ticket.h"

namespace {

using namespace zestory;
constexpr double kFrame = 1.0 / 60;

struct Session {
    zs::World w;
    zs::OffscreenCanvas canvas;
    PaidTicket* ticket = nullptr;
    zs::Object* overlay = nullptr;
    std::filesystem::path dir;
    int frame = 0;

    Session(int width, int height) : canvas(width, height) {
        dir = std::filesystem::temp_directory_path() / "zestory-bench-render";
        std::filesystem::create_directories(dir);
        zs::Prefs::SetGlobalPath((dir / "preferences.json").string());
        zs::Log::SetQuiet(true);
        zs::Random::Seed(1);
        EnsurePersistentObjects(w);
        GameManager::instance->tickets = 1000;
        RegisterGameScenes(w);
        w.LoadSceneNow(SceneNames::Scratch);
        canvas.GetRenderer().brushCursor = zs::ScratchBrushCursor;
        canvas.AttachTo(w);
        w.Step(kFrame);
        auto* lobby = w.FindComponent<MyScratcher>();
        Tap(w.Get(lobby->SelectionTickets[0]));
        zs::Object* table = w.Get(lobby->PrizeTableParentObj)->Child(0);
        if (table->ActiveInHierarchy()) Tap(table->FindChild("CloseButton"));
        zs::Object* screen = w.Get(lobby->ScratchTicketsParentObj)->Child(0);
        for (const auto& c : screen->Components())
            if (auto* t = dynamic_cast<PaidTicket*>(c.get())) ticket = t;
        for (int i = 0; i < 10; ++i) w.Step(kFrame);
        overlay = ticket->CardManager->ScratchSurfaceObject();
        w.GetInput().QueuePointerDown(Point());
        w.Step(kFrame);
    }
    ~Session() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void Tap(zs::Object* o) {
        w.GetInput().QueuePointerDown(o->WorldRect().center);
        w.Step(kFrame);
        w.GetInput().QueuePointerUp(o->WorldRect().center);
        w.Step(kFrame);
    }
    // A finger going round the card in wide loops.
    zs::Vec2 Point() const {
        zs::Rect r = overlay->WorldRect();
        double t = frame * 0.05;
        return {r.center.x + float(std::cos(t) * r.size.x * 0.42),
                r.center.y + float(std::sin(t * 1.3) * r.size.y * 0.42)};
    }
};

void BM_ScratchFrame(benchmark::State& state) {
    Session s(int(state.range(0)), int(state.range(1)));
    // Half a second of scratching first: still art is then drawn from copies at its
    // drawn size, as it is a moment after a ticket opens.
    for (int i = 0; i < 30; ++i) {
        ++s.frame;
        s.w.GetInput().QueuePointerMove(s.Point());
        s.w.Step(kFrame);
    }
    int64_t rows = 0, pixels = 0, painted = 0, resampled = 0;
    for (auto _ : state) {
        ++s.frame;
        if (s.frame % 240 == 0) {
            state.PauseTiming();  // a fresh covering now and then, so strokes keep erasing
            s.ticket->CardManager->Card->Reset();
            s.w.GetInput().QueuePointerDown(s.Point());
            s.w.Step(kFrame);
            state.ResumeTiming();
        }
        s.w.GetInput().QueuePointerMove(s.Point());
        s.w.Step(kFrame);
        rows += s.canvas.GetRenderer().LastFrame().uploadedRows;
        pixels += s.canvas.GetRenderer().LastFrame().uploadedPixels;
        painted += s.canvas.GetRenderer().LastFrame().repaintedPixels;
        resampled += s.canvas.GetRenderer().LastFrame().resampledPixels;
    }
    state.counters["repainted_share"] =
        benchmark::Counter(double(painted) / double(state.iterations()) /
                           (double(state.range(0)) * double(state.range(1))));
    state.counters["uploaded_rows_per_frame"] =
        benchmark::Counter(double(rows) / double(state.iterations()));
    state.counters["uploaded_px_per_frame"] =
        benchmark::Counter(double(pixels) / double(state.iterations()));
    state.counters["resampled_px_per_frame"] =
        benchmark::Counter(double(resampled) / double(state.iterations()));
}
// The default window (540 x 960), and a phone-sized output for comparison.
BENCHMARK(BM_ScratchFrame)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond);

// The card covered again after a scratched ticket (the frame that shows the covering
// whole), and the finger's first touch on it a few frames later.
void BM_CoverAgainFrame(benchmark::State& state) {
    Session s(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        s.ticket->CardManager->Card->Reset();
        s.w.Step(kFrame);
        state.PauseTiming();
        for (int i = 0; i < 5; ++i) {
            ++s.frame;
            s.w.GetInput().QueuePointerMove(s.Point());
            s.w.Step(kFrame);
        }
        state.ResumeTiming();
    }
}
void BM_FirstTouchFrame(benchmark::State& state) {
    Session s(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        s.w.GetInput().QueuePointerUp(s.Point());
        s.ticket->CardManager->Card->Reset();
        for (int i = 0; i < 5; ++i) s.w.Step(kFrame);
        ++s.frame;
        s.w.GetInput().QueuePointerDown(s.Point());
        state.ResumeTiming();
        s.w.Step(kFrame);
    }
}
BENCHMARK(BM_CoverAgainFrame)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTouchFrame)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond);

void BM_DrawOnly(benchmark::State& state) {
    Session s(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) s.canvas.Draw(s.w);
}
BENCHMARK(BM_DrawOnly)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond);

}  // namespace
