// What erasing costs: one brush stamp, erasing a whole card with strokes, and, as
// the reference an incremental count saves, a full rescan of the mask.
#include <benchmark/benchmark.h>

#include "platform/object/world.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"

namespace {

// The single-line ticket's card: 900 x 900 design units, a 450 x 450 mask.
struct Card {
    explicit Card(int brush) {
        zs::Object* o = world.Create("ScratchSurface");
        o->position = {540, 960};
        o->size = {900, 900};
        o->AddComponent<zs::Image>();
        card = o->AddComponent<zs::ScratchCard>();
        card->SetBrush(zs::MakeRoundBrush(brush));
    }
    zs::World world;
    zs::ScratchCard* card;
};

void BM_Stamp(benchmark::State& state) {
    Card c(int(state.range(0)));
    float x = 30, y = 30;
    for (auto _ : state) {
        c.card->StampCell(x, y);
        x += 7;
        if (x > 420) x = 30, y = y > 400 ? 30 : y + 5;
    }
    state.counters["brush_px"] = double(state.range(0));
    state.counters["mask_cells"] = double(c.card->TotalCells());
}
BENCHMARK(BM_Stamp)->Arg(32)->Arg(48)->Arg(96);

void BM_EraseWholeCard(benchmark::State& state) {
    Card c(48);
    int64_t stamps = 0;
    for (auto _ : state) {
        c.card->Reset();
        // Zig-zag finger strokes 40 units apart, one segment per frame's move.
        zs::Vec2 last{95, 515};
        for (float y = 515; y <= 1405; y += 40) {
            zs::Vec2 right{985, y}, down{985, y + 20}, left{95, y + 20}, next{95, y + 40};
            for (zs::Vec2 p : {right, down, left, next}) {
                c.card->EraseSegment(last, p);
                last = p;
            }
        }
        benchmark::DoNotOptimize(c.card->ErasedCells());
        ++stamps;
    }
    state.counters["erased_share"] = double(c.card->ErasedCells()) / double(c.card->TotalCells());
}
BENCHMARK(BM_EraseWholeCard)->Unit(benchmark::kMillisecond);

void BM_FullRescan(benchmark::State& state) {
    Card c(48);
    for (auto _ : state) benchmark::DoNotOptimize(c.card->RescanErasedCells());
    state.counters["mask_cells"] = double(c.card->TotalCells());
}
BENCHMARK(BM_FullRescan)->Unit(benchmark::kMicrosecond);

}  // namespace
