// The CPU time of one fixed step with 50 balls tumbling in a drum: an edge ring
// of 64 segments, a stirring force on every ball, gravity.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/object/physics.h"
#include "platform/object/world.h"

using namespace zs;

namespace {

struct Stir : Component {
    ZS_COMPONENT(Stir)
  public:
    void OnFixedStep() override {
        if (!rb) rb = GetObject().GetComponent<Rigidbody>();
        Vec2 p = rb->Position();
        rb->AddForce({-p.y * 2.0f, p.x * 2.0f});
    }
    Rigidbody* rb = nullptr;
};

std::unique_ptr<World> MakeDrum() {
    auto w = std::make_unique<World>();
    Object* drum = w->Create("drum");
    drum->position = w->GetPhysics().ToDesign({0, 0});
    auto* ring = drum->AddComponent<EdgeCollider>();
    ring->loop = true;
    for (int i = 0; i < 64; ++i) {
        float a = float(i) * 6.2831853f / 64;
        ring->points.push_back({3 * std::cos(a), 3 * std::sin(a)});
    }
    for (int i = 0; i < 50; ++i) {
        Object* ball = w->Create("ball", nullptr, false);
        ball->position =
            w->GetPhysics().ToDesign({-2.0f + 0.4f * float(i % 10), -2.0f + 0.4f * float(i / 10)});
        ball->AddComponent<Rigidbody>();
        auto* c = ball->AddComponent<CircleCollider>();
        c->radius = 0.18f;
        c->restitution = 0.3f;
        ball->AddComponent<Stir>();
        ball->Show();
    }
    w->Advance(2.0, 0.02);  // let the balls fall and start tumbling
    return w;
}

// One frame holding exactly one fixed step: the balls' fixed updates, the physics
// step and the contacts delivered after it.
void BM_WorldFixedStep50Balls(benchmark::State& state) {
    auto w = MakeDrum();
    for (auto _ : state) w->Step(0.02);
}
BENCHMARK(BM_WorldFixedStep50Balls)->Unit(benchmark::kMicrosecond);

}  // namespace
