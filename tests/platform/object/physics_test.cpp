// Physics on the fixed step: frame-rate independence, contacts after the step,
// layers, touching queries, bodies that go mid-frame.
#include "platform/object/physics.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/object/world.h"

using namespace zs;

namespace {

// A ring of `n` segments of radius `r` around the origin, as a static edge loop.
Object* MakeRing(World& w, float r, int n = 32) {
    Object* drum = w.Create("drum");
    drum->position = w.GetPhysics().ToDesign({0, 0});
    auto* edge = drum->AddComponent<EdgeCollider>();
    edge->loop = true;
    for (int i = 0; i < n; ++i) {
        float a = float(i) * 6.2831853f / float(n);
        edge->points.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return drum;
}

Object* MakeBall(World& w, Vec2 at, float radius = 0.2f, std::string name = "ball") {
    Object* o = w.Create(std::move(name), nullptr, false);
    o->position = w.GetPhysics().ToDesign(at);
    o->AddComponent<Rigidbody>();
    o->AddComponent<CircleCollider>()->radius = radius;
    o->Show();
    return o;
}

// Pushes its ball around in every fixed step and records where all balls are.
struct Stirrer : Component {
    ZS_COMPONENT(Stirrer)
  public:
    std::vector<Rigidbody*> balls;
    std::vector<std::vector<float>>* trace = nullptr;
    void OnFixedStep() override {
        std::vector<float> row;
        for (Rigidbody* b : balls) {
            Vec2 p = b->Position();
            b->AddForce({-p.y * 3.0f, p.x * 3.0f});
            row.push_back(p.x);
            row.push_back(p.y);
            row.push_back(b->Rotation());
        }
        trace->push_back(std::move(row));
    }
};

// Runs a drum of balls for `seconds` in frames of `frame` seconds; `hitchAt`
// replaces one frame at that time with a frame of 0.5 s. Returns one row per step.
std::vector<std::vector<float>> RunDrum(double frame, double seconds, double hitchAt = -1) {
    World w;
    MakeRing(w, 3.0f);
    std::vector<std::vector<float>> trace;
    auto* stirrer = w.Create("stirrer")->AddComponent<Stirrer>();
    stirrer->trace = &trace;
    for (int i = 0; i < 12; ++i)
        stirrer->balls.push_back(
            MakeBall(w, {-1.5f + 0.3f * float(i), 0.5f * float(i % 3)})->GetComponent<Rigidbody>());
    bool hitched = false;
    for (double t = 0; t < seconds;) {
        double dt = frame;
        if (hitchAt >= 0 && !hitched && t >= hitchAt) dt = 0.5, hitched = true;
        w.Step(dt);
        t += dt;
    }
    return trace;
}

TEST(Physics, SameStepsAtEveryFrameRateAndThroughAHitch) {
    auto at60 = RunDrum(1.0 / 60, 3.0);
    ASSERT_GE(at60.size(), 145u);
    struct Run {
        const char* name;
        std::vector<std::vector<float>> trace;
    } runs[] = {{"30 fps", RunDrum(1.0 / 30, 3.0)},
                {"144 fps", RunDrum(1.0 / 144, 3.0)},
                {"60 fps, 0.5 s hitch", RunDrum(1.0 / 60, 3.0, 1.0)}};
    for (auto& r : runs) {
        SCOPED_TRACE(r.name);
        // Within a step or two of the same count (the last frame may fall either side).
        EXPECT_NEAR(double(r.trace.size()), double(at60.size()), 2.0);
        size_t n = std::min(r.trace.size(), at60.size());
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(r.trace[i], at60[i]) << "step " << i;
    }
    // The balls really moved: the check above is not comparing still pictures.
    EXPECT_NE(at60.front(), at60.back());
}

struct Count : Component {
    ZS_COMPONENT(Count)
  public:
    int* n = nullptr;
    void OnFixedStep() override { ++*n; }
};

TEST(Physics, HitchStepsAreClampedPerFrameAndCaughtUp) {
    World w;
    int steps = 0;
    w.Create("c")->AddComponent<Count>()->n = &steps;
    w.Step(1.0 / 60);  // first frame: the component gets its first-frame call
    steps = 0;
    w.Step(0.5);  // 25 steps due
    EXPECT_EQ(steps, w.GetTime().maxFixedStepsPerFrame);
    w.Advance(0.2, 1.0 / 60);
    EXPECT_EQ(steps, 35);  // 0.7 s of steps, none lost
    steps = 0;
    w.Step(30.0);  // a long stall: at most maxFixedBacklog is made up
    w.Advance(1.0, 1.0 / 60);
    EXPECT_LE(steps, int(std::lround((w.GetTime().maxFixedBacklog + 1.0) / 0.02)));
}

// Records calls in order, and checks that the physics world is unlocked in each.
std::vector<std::string>* g_log = nullptr;
struct Watcher : Component {
    ZS_COMPONENT(Watcher)
  public:
    std::string name;
    bool spawnOnHit = false;
    bool destroyOnHit = false;
    void OnFixedStep() override { g_log->push_back(name + ":fixed"); }
    void OnCollision(const Collision& c) override {
        EXPECT_FALSE(GetWorld().GetPhysics().Box2D().IsLocked());
        Object* other = GetWorld().Get(c.other);
        g_log->push_back(name + ":hit " + (other ? other->Name() : "?"));
        if (spawnOnHit) MakeBall(GetWorld(), {5, 2}, 0.1f, "spawned");  // falls beside the floor
        spawnOnHit = false;
        if (destroyOnHit) GetWorld().Destroy(&GetObject());
    }
};

TEST(Physics, FirstContactIsDeliveredAfterTheStepToBothSides) {
    std::vector<std::string> log;
    g_log = &log;
    {
        World w;
        Object* floor = w.Create("floor");
        floor->position = w.GetPhysics().ToDesign({0, -1});
        auto* edge = floor->AddComponent<EdgeCollider>();
        edge->points = {{-3, 0}, {3, 0}};
        auto* fw = floor->AddComponent<Watcher>();
        fw->name = "floor";
        fw->spawnOnHit = true;  // creating a body from the callback is safe
        Object* ball = MakeBall(w, {0, -0.5f}, 0.25f);
        ball->AddComponent<Watcher>()->name = "ball";
        w.Advance(1.5, 1.0 / 60);
        // Once each, however long the ball rests on the floor; after the step, so the
        // step's own fixed calls come first.
        std::vector<std::string> hits;
        size_t firstHit = 0;
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].find(":hit") != std::string::npos) {
                if (hits.empty()) firstHit = i;
                hits.push_back(log[i]);
            }
        std::sort(hits.begin(), hits.end());
        EXPECT_EQ(hits, (std::vector<std::string>{"ball:hit floor", "floor:hit ball"}));
        ASSERT_GT(firstHit, 0u);
        EXPECT_EQ(log[firstHit - 1], "ball:fixed");
        EXPECT_TRUE(ball->GetComponent<CircleCollider>()->IsTouching(*edge));
        EXPECT_NE(w.Find("spawned"), nullptr);
        EXPECT_EQ(w.GetPhysics().BodyCount(), 3u);
    }
    g_log = nullptr;
}

TEST(Physics, LayerMatrixDecidesWhatMeets) {
    struct Case {
        const char* name;
        int ballLayer;
        bool floorAndBallCollide;
        bool landed;
    } cases[] = {
        {"same layer", 0, true, true},
        {"layers apart", 9, false, false},
        {"layers paired", 9, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.GetPhysics().SetLayerCollision(0, 9, c.floorAndBallCollide);
        Object* floor = w.Create("floor");
        floor->position = w.GetPhysics().ToDesign({0, -1});
        auto* edge = floor->AddComponent<EdgeCollider>();
        edge->points = {{-3, 0}, {3, 0}};
        Object* ball = MakeBall(w, {0, 0}, 0.25f);
        ball->GetComponent<Rigidbody>()->SetLayer(c.ballLayer);
        w.Advance(1.0, 1.0 / 60);
        auto* rb = ball->GetComponent<Rigidbody>();
        EXPECT_EQ(rb->Position().y > -1.0f, c.landed) << rb->Position().y;
        // Overlap is honoured the same way by the query.
        rb->SetPosition({0, -1.1f});
        EXPECT_EQ(ball->GetComponent<CircleCollider>()->IsTouching(*edge), c.floorAndBallCollide);
    }
}

TEST(Physics, KinematicToolTouchesStaticEdgeAndCarriesItsObject) {
    World w;
    Object* release = w.Create("release");
    release->position = w.GetPhysics().ToDesign({0, 0});
    auto* edge = release->AddComponent<EdgeCollider>();
    edge->isTrigger = true;
    edge->points = {{2.5f, -0.5f}, {2.5f, 0.5f}};  // a short post on the right
    Object* mixer = w.Create("mixer", nullptr, false);
    mixer->position = w.GetPhysics().ToDesign({0, 0});
    auto* rb = mixer->AddComponent<Rigidbody>();
    rb->type = BodyType::Kinematic;
    Object* tool = w.Create("tool", mixer);
    tool->position = Vec2{0, -2.5f * 192};  // 2.5 units above the centre
    auto* circle = tool->AddComponent<CircleCollider>();
    circle->radius = 0.2f;
    mixer->Show();
    w.Step(1.0 / 60);
    EXPECT_EQ(circle->AttachedRigidbody(), rb);
    EXPECT_FALSE(circle->IsTouching(*edge));
    rb->SetRotation(-90);  // a quarter turn clockwise: the tool comes to the right
    EXPECT_FLOAT_EQ(rb->Rotation(), -90);
    w.Step(0.02);
    EXPECT_NEAR(rb->Rotation(), -90, 1e-3);
    EXPECT_TRUE(circle->IsTouching(*edge));
    Vec2 toolAt = w.GetPhysics().ToPhysics(tool->WorldPosition());
    EXPECT_NEAR(toolAt.x, 2.5f, 1e-3);
    EXPECT_NEAR(toolAt.y, 0, 1e-3);
    EXPECT_NEAR(mixer->rotation, 90, 1e-3);  // drawn clockwise in design space
}

TEST(Physics, MassAndForceAndUnits) {
    World w;
    w.GetPhysics().SetGravity({0, 0});
    Object* ball = MakeBall(w, {1, 2}, 0.5f);
    auto* rb = ball->GetComponent<Rigidbody>();
    EXPECT_NEAR(ball->position.x, 540 + 192, 1e-3);
    EXPECT_NEAR(ball->position.y, 960 - 2 * 192, 1e-3);
    rb->SetMass(50);
    EXPECT_FLOAT_EQ(rb->Mass(), 50);
    rb->AddForce({100, 0});
    w.GetPhysics().Step(0.02f);
    EXPECT_NEAR(rb->Velocity().x, 100.0f / 50 * 0.02f, 1e-5);
    EXPECT_NEAR(w.GetPhysics().ToPhysics(ball->WorldPosition()).x, rb->Position().x, 1e-4);
}

TEST(Physics, ObjectDestroyedMidFrameLeavesPhysicsAtEndOfFrame) {
    std::vector<std::string> log;
    g_log = &log;
    {
        World w;
        Object* floor = w.Create("floor");
        floor->position = w.GetPhysics().ToDesign({0, -1});
        floor->AddComponent<EdgeCollider>()->points = {{-3, 0}, {3, 0}};
        Object* ball = MakeBall(w, {0, -0.7f}, 0.25f);
        auto* watcher = ball->AddComponent<Watcher>();
        watcher->name = "ball";
        watcher->destroyOnHit = true;
        Handle h = ball->GetHandle();
        w.Step(1.0 / 60);
        ASSERT_EQ(w.GetPhysics().BodyCount(), 2u);
        // One frame of many steps: the hit comes in an early one, the rest of the
        // frame's steps neither call the doomed ball nor lose its body mid-step.
        bool hit = false;
        for (int frame = 0; frame < 20 && !hit; ++frame) {
            log.clear();
            w.Step(0.16);
            hit = std::find(log.begin(), log.end(), "ball:hit floor") != log.end();
        }
        ASSERT_TRUE(hit);
        auto at = std::find(log.begin(), log.end(), "ball:hit floor");
        EXPECT_EQ(std::count(at, log.end(), "ball:fixed"), 0);
        EXPECT_EQ(w.Get(h), nullptr);
        EXPECT_EQ(w.GetPhysics().BodyCount(), 1u);
        w.Advance(0.2);
    }
    g_log = nullptr;
}

TEST(Physics, HiddenBodyLeavesTheSimulationAndComesBackWhereItsObjectIs) {
    World w;
    Object* floor = w.Create("floor");
    floor->position = w.GetPhysics().ToDesign({0, -1});
    auto* edge = floor->AddComponent<EdgeCollider>();
    edge->points = {{-3, 0}, {3, 0}};
    Object* ball = MakeBall(w, {0, 2}, 0.25f);
    ball->Hide();
    w.Advance(0.5);
    EXPECT_NEAR(w.GetPhysics().ToPhysics(ball->position).y, 2, 1e-4);  // did not fall
    ball->position = w.GetPhysics().ToDesign({0, -1});
    ball->Show();
    EXPECT_TRUE(ball->GetComponent<CircleCollider>()->IsTouching(*edge));
    floor->Hide();
    EXPECT_FALSE(ball->GetComponent<CircleCollider>()->IsTouching(*edge));
}

}  // namespace
