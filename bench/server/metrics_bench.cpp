// What counting one request costs: the action's and status's slots, the counter and the latency
// histogram (relaxed adds on the thread's own shard), with the clock read the count needs.
#include <benchmark/benchmark.h>

#include <chrono>

#include "protocol/actions.h"
#include "server/metrics.h"

namespace {

using zestory::server::metrics;

void CountRequest(benchmark::State& state) {
    const std::string_view action =
        zestory::protocol::action_info(zestory::protocol::Action::get_currency).name;
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto took = std::chrono::steady_clock::now() - started;
        metrics().request(action, 200, took);
    }
}
BENCHMARK(CountRequest)->Threads(1)->Threads(4)->Threads(16);

// The last action in the table and a status outside the list: the longest look-ups.
void CountRequestWorstSlots(benchmark::State& state) {
    const std::string_view action = zestory::protocol::all_actions().back().name;
    for (auto _ : state) metrics().request(action, 418, std::chrono::microseconds(80));
}
BENCHMARK(CountRequestWorstSlots)->Threads(1)->Threads(4);

void CountConnection(benchmark::State& state) {
    for (auto _ : state) {
        metrics().connection_opened();
        metrics().connection_closed();
    }
}
BENCHMARK(CountConnection)->Threads(1)->Threads(4);

}  // namespace
