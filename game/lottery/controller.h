#pragma once
// The draw machine of "LotteryDraw": a ball drum on the engine's 2D physics that
// stages the winning numbers already in the player state.
//
//   Controller       on the mixer body: the mixing cycle (5 s fast, 4 s slow), the
//                    release of one winning ball per cycle, the decorative labels
//   BallPhysics      on each of the 50 decorative balls: the mixer's push
//   DrawBallPhysics  on each released ball: chute layer, drawing order, upright in the tray
//
// The class-wide values below are the only link between the three and the results
// screen, which reads `Controller::n` and sets it to 6 to skip.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/media/texture.h"
#include "platform/object/physics.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class Controller : public zs::Component {
    ZS_COMPONENT(Controller)
  public:
    static constexpr int NUM_AMOUNT = 6;

    // -- Class-wide, reset at the start of each draw scene.
    static inline bool inSlowMode = false;
    static inline std::vector<zs::Ref<zs::CircleCollider>> mixToolTriggers;
    static inline zs::Ref<zs::EdgeCollider> nextLayerTrigger;        // the slide's edge
    static inline zs::Ref<zs::EdgeCollider> nextRenderLayerTrigger;  // the chute's edge
    static inline zs::Handle glass;
    static inline int32_t n = 0;  // winning balls released so far, 0..6

    zs::Ref<zs::Rigidbody> rg2d;
    std::vector<zs::Ref<zs::Label>> ballTexts;
    zs::Handle Balls;
    float turnSpeed = 500;
    float ballForce = 550;
    float fastModeSpeed = 0;
    float slowModeSpeed = 75;
    float slowModeForce = 200;
    float switchModeTime = 0;
    float fastModeDuration = 5;
    float slowModeDuration = 4;
    static constexpr float fanSlowdownCoef = 625;
    zs::Handle chute, slideChute, drum, glass1;
    // Makes a released ball with its centre at a design position (the scene's template).
    std::function<zs::Object*(zs::Vec2 designPosition)> ballTemplate;
    zs::Ref<zs::EdgeCollider> instTrigger;
    bool touchedFirst = false;
    bool hasSpawned = false;
    std::array<zs::Handle, 6> drawBall{};
    zs::Sprite redBall;
    std::array<int32_t, 50> counts{};

    // Labels the decorative balls so that none shows one of the six excluded numbers.
    void addNumber(const std::array<int32_t, 6>& excludedNums);

    void OnCreate() override;
    void OnFirstFrame() override;
    void OnFixedStep() override;

  private:
    void Release();
};

// Shows or hides the underline of a ball's number (a child "Underline" of its text).
void SetUnderlined(zs::Label* text, bool underlined);

class BallPhysics : public zs::Component {
    ZS_COMPONENT(BallPhysics)
  public:
    static inline float ballForce = 0;
    static inline float slowModeForce = 0;
    static constexpr float sqRad = 9.0f;

    float currentForce = 0;
    zs::Ref<zs::Rigidbody> ballRB;
    zs::Ref<zs::CircleCollider> ballTrigger;
    std::vector<zs::Ref<zs::CircleCollider>> mixToolTriggers;
    float x = 0, y = 0;

    // The push direction (not normalised) for a ball at (px, py), before slow mode.
    static zs::Vec2 PushDirection(float px, float py);

    void OnFirstFrame() override;
    void OnFixedStep() override;
};

class DrawBallPhysics : public zs::Component {
    ZS_COMPONENT(DrawBallPhysics)
  public:
    zs::Ref<zs::EdgeCollider> nextLayerTrigger, nextRenderLayerTrigger;
    zs::Ref<zs::CircleCollider> ballTrigger;
    zs::Ref<zs::Image> sr;
    zs::Ref<zs::Label> ballText;
    bool hitDrawBall = false;
    zs::Ref<zs::EdgeCollider> ec;
    bool hasRot = false;
    float timer = 0;
    float normalizedRot = 0;
    bool changed = false;
    // Drawing order: 0 behind the drum's front, 1 in front of it. The scene moves the
    // ball under `frontLayer` (an object drawn after the drum) for order 1.
    int sortingOrder = 0;
    zs::Handle frontLayer;

    void OnFirstFrame() override;
    void OnFixedStep() override;
    void OnCollision(const zs::Collision& c) override;
    void OnFrame() override;
};

}  // namespace zestory
