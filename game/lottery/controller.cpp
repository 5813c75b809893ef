/*
 * Runs the draw machine: the drum turns through fast and slow phases and drops one winning ball
 * per cycle, while mixer tools push the decorative balls. Controller fills the class-wide values
 * in OnCreate, because the balls copy them in their first frame. The winning numbers come from the
 * GameManager and are only staged here. A released ball then looks after itself, from slide and
 * chute to turning upright on arrival.
 */
#include "lottery/controller.h"

#include <cmath>

#include "core/game_manager.h"
#include "lottery/prizes.h"

namespace zestory {
namespace {

template <class T>
zs::Ref<T> ComponentOf(zs::World& w, zs::Handle h) {
    zs::Object* o = w.Get(h);
    return zs::Ref<T>(o ? o->GetComponent<T>() : nullptr);
}

// A number 6 is told from a 9 by its underline, which lifts the text a little.
void MarkSix(zs::Label* text) {
    if (!text) return;
    SetUnderlined(text, true);
    zs::Physics& ph = text->GetWorld().GetPhysics();
    zs::Vec2 up = ph.ToDesign({0, 0.06f}) - ph.ToDesign({0, 0});
    text->GetObject().position = up;
}

}  // namespace

void SetUnderlined(zs::Label* text, bool underlined) {
    if (!text) return;
    zs::Object& o = text->GetObject();
    zs::Object* line = o.FindChild("Underline");
    // Made by the first call that shows it, then only switched on or off. A label 60 high gets a
    // line of 4.2; one 30 high gives 2.1 and gets the minimum of 3.
    if (!line) {
        if (!underlined) return;
        line = o.GetWorld().Create("Underline", &o);
        line->position = {0, o.size.y * 0.36f};
        line->size = {o.size.x * 0.42f, std::max(3.0f, o.size.y * 0.07f)};
        line->AddComponent<zs::Image>()->color = text->color;
    }
    line->SetActive(underlined);
}

// ======================================================================== Controller

void Controller::OnCreate() {
    BallPhysics::ballForce = ballForce;
    glass = glass1;
    // The list is class-wide and outlives the scene, so an earlier drum's colliders must go before
    // this one's are added.
    mixToolTriggers.clear();
    for (zs::CircleCollider* c : GetObject().GetComponentsInChildren<zs::CircleCollider>(true))
        mixToolTriggers.push_back(c);
    nextLayerTrigger = ComponentOf<zs::EdgeCollider>(GetWorld(), slideChute);
    nextRenderLayerTrigger = ComponentOf<zs::EdgeCollider>(GetWorld(), chute);
}

void Controller::OnFirstFrame() {
    // Left at 6 by an earlier draw, it would brake the drum and release nothing.
    n = 0;
    instTrigger = ComponentOf<zs::EdgeCollider>(GetWorld(), drum);
    BallPhysics::slowModeForce = slowModeForce;
    inSlowMode = false;
    ballTexts.clear();
    if (zs::Object* balls = GetWorld().Get(Balls))
        for (zs::Label* l : balls->GetComponentsInChildren<zs::Label>(true)) ballTexts.push_back(l);
    rg2d = GetObject().GetComponent<zs::Rigidbody>();
    fastModeSpeed = turnSpeed;
    if (GameManager* gm = GameManager::instance) addNumber(gm->winningNumbers);
}

void Controller::addNumber(const std::array<int32_t, 6>& excludedNums) {
    // counts holds numbers less one, so 5 is the ball that shows 6.
    counts = DecorativeBallCounts(excludedNums);
    for (size_t i = 0; i < counts.size() && i < ballTexts.size(); ++i) {
        zs::Label* text = ballTexts[i].Get();
        if (!text) continue;
        text->text = std::to_string(counts[i] + 1);
        if (counts[i] == 5) MarkSix(text);
    }
}

// Needs n in 0..5, which the caller checks. When no ball is made, n and hasSpawned keep their
// values and a later contact tries again.
void Controller::Release() {
    GameManager* gm = GameManager::instance;
    if (!ballTemplate || !gm) return;
    zs::Vec2 at = GetWorld().GetPhysics().ToDesign({0, -2.15f});
    zs::Object* ball = ballTemplate(at);
    if (!ball) return;
    int32_t number = gm->winningNumbers[size_t(n)];
    if (zs::Label* text = ball->GetComponentInChildren<zs::Label>(true)) {
        text->text = std::to_string(number);
        if (number == 6) MarkSix(text);
    }
    drawBall[size_t(n)] = ball->GetHandle();
    if (n == 5)
        if (auto* img = ball->GetComponent<zs::Image>()) img->sprite = redBall;
    ++n;
    hasSpawned = true;
}

void Controller::OnFixedStep() {
    zs::World& w = GetWorld();
    if (w.GetTime().timeSinceLevelLoad < 1) return;
    const float dt = w.GetTime().fixedDeltaTime;
    // All six are out: the drum brakes to a stop, and holding switchModeTime at 0 keeps the cycle
    // from giving it the fast speed back.
    if (n == 6) {
        if (turnSpeed > 0) {
            turnSpeed -= 1500 * dt;
        } else {
            BallPhysics::slowModeForce = 0;
            switchModeTime = 0;
            turnSpeed = 0;
        }
    }
    // By default the drum slows from 5 s, falling from 500 to 75 in about 0.68 s; balls may drop
    // only after 6 s, and the cycle starts over at 9 s.
    if (switchModeTime >= fastModeDuration) {
        inSlowMode = true;
        if (turnSpeed > slowModeSpeed) turnSpeed -= fanSlowdownCoef * dt;
        if (switchModeTime > fastModeDuration + 1)
            if (zs::EdgeCollider* release = instTrigger.Get())
                for (const auto& ref : mixToolTriggers) {
                    zs::CircleCollider* tool = ref.Get();
                    if (!tool || !tool->IsTouching(*release)) continue;
                    // The first contact only sets touchedFirst; the next one found, by another
                    // tool or in a later step, releases a ball. hasSpawned then blocks more until
                    // the cycle ends.
                    if (touchedFirst && !hasSpawned && n <= 5) Release();
                    touchedFirst = true;
                }
    }
    if (switchModeTime >= fastModeDuration + slowModeDuration) {
        touchedFirst = false;
        hasSpawned = false;
        inSlowMode = false;
        switchModeTime = 0;
        turnSpeed = fastModeSpeed;
    }
    switchModeTime += dt;
    if (zs::Rigidbody* body = rg2d.Get()) body->SetRotation(body->Rotation() + turnSpeed * dt);
    if (n == 5)
        if (zs::Object* balls = w.Get(Balls))
            for (size_t i = 0; i < balls->ChildCount(); ++i)
                if (zs::Object* b = balls->Child(i))
                    if (auto* img = b->GetComponent<zs::Image>()) img->sprite = redBall;
}

// ======================================================================= BallPhysics

zs::Vec2 BallPhysics::PushDirection(float px, float py) {
    // fabs keeps the roots real outside the radius of 3. The signs turn the push counter-clockwise
    // around x = 0 and y = 0.65: a ball at (2, 1) gives roots of about 2.24 and 2.54 and, being
    // upper right, is pushed along (-2.24, 2.54).
    float x = std::sqrt(std::fabs(sqRad - px * px));
    float y = std::sqrt(std::fabs(sqRad - (py + 0.6f) * (py + 0.6f)));
    if (py > 0.65f && px > 0) x = -x;
    if (py > 0.65f && px < 0) {
        x = -x;
        y = -y;
    }
    if (py < 0.65f && px < 0) y = -y;
    return {x, y};
}

void BallPhysics::OnFirstFrame() {
    currentForce = ballForce;
    ballRB = GetObject().GetComponent<zs::Rigidbody>();
    ballTrigger = GetObject().GetComponent<zs::CircleCollider>();
    mixToolTriggers = Controller::mixToolTriggers;
}

void BallPhysics::OnFixedStep() {
    zs::Rigidbody* rb = ballRB.Get();
    zs::CircleCollider* self = ballTrigger.Get();
    if (!rb || !self) return;
    const float dt = GetWorld().GetTime().fixedDeltaTime;
    for (const auto& ref : mixToolTriggers) {
        zs::CircleCollider* tool = ref.Get();
        if (!tool || !tool->IsTouching(*self)) continue;
        zs::Vec2 p = rb->Position();
        zs::Vec2 d = PushDirection(p.x, p.y);
        x = d.x;
        y = d.y;
        float strength = currentForce;
        if (Controller::inSlowMode) {
            // Slow mode ignores that direction: balls right of 2 and above -1 get no push, the
            // others one along (1, 1). slowModeForce is read live, so Controller can end this push
            // by setting 0.
            float e = (p.y > -1 && p.x > 2) ? 0.0f : 1.0f;
            x = y = e;
            strength = slowModeForce;
        }
        float len = std::sqrt(x * x + y * y);
        zs::Vec2 dir = len > 0 ? zs::Vec2{x / len, y / len} : zs::Vec2{};
        rb->AddForce(dir * (strength * dt));
    }
}

// =================================================================== DrawBallPhysics

void DrawBallPhysics::OnFirstFrame() {
    ec = ComponentOf<zs::EdgeCollider>(GetWorld(), Controller::glass);
    nextLayerTrigger = Controller::nextLayerTrigger;
    nextRenderLayerTrigger = Controller::nextRenderLayerTrigger;
    ballTrigger = GetObject().GetComponent<zs::CircleCollider>();
    sr = GetObject().GetComponent<zs::Image>();
    ballText = GetObject().GetComponentInChildren<zs::Label>(true);
}

void DrawBallPhysics::OnFixedStep() {
    zs::CircleCollider* self = ballTrigger.Get();
    if (!self) return;
    if (zs::EdgeCollider* t = nextLayerTrigger.Get(); t && t->IsTouching(*self))
        if (auto* rb = GetObject().GetComponent<zs::Rigidbody>()) rb->SetLayer(9);
    if (zs::EdgeCollider* t = nextRenderLayerTrigger.Get();
        t && t->IsTouching(*self) && sortingOrder != 1) {
        // sortingOrder is also the latch that makes this move happen once, however long the
        // contact lasts.
        sortingOrder = 1;
        if (zs::Object* front = GetWorld().Get(frontLayer)) GetObject().SetParent(front);
    }
}

void DrawBallPhysics::OnCollision(const zs::Collision& c) {
    // A ball stopped by an earlier one need not reach the glass, so this contact counts as arrival
    // too.
    if (zs::Object* other = GetWorld().Get(c.other); other && other->Tag() == "drawball")
        hitDrawBall = true;
}

void DrawBallPhysics::OnFrame() {
    zs::CircleCollider* self = ballTrigger.Get();
    zs::EdgeCollider* glassEdge = ec.Get();
    bool arrived = hitDrawBall || (self && glassEdge && self->IsTouching(*glassEdge));
    if (!arrived) return;
    zs::Rigidbody* rb = GetObject().GetComponent<zs::Rigidbody>();
    if (!rb) return;
    const float dt = GetWorld().GetTime().deltaTime;
    timer += dt;
    rb->SetMass(50);
    if (hasRot) return;
    float rot = rb->Rotation();
    while (std::fabs(rot) > 180) rot += rot > 0 ? -360 : 360;
    // The angle at arrival sets the time for the turn: at 400 degrees a second, 90 degrees take
    // 0.225 s, so the snap to 0 comes once timer passes 1.225.
    if (!changed) {
        normalizedRot = rot;
        changed = true;
    }
    if (timer > 1 && std::lround(rot) != 0) {
        if (rot > 0 && rot < 180)
            rot -= 400 * dt;
        else if (rot < 0 && rot > -180)
            rot += 400 * dt;
        rb->SetRotation(rot);
        // Ends the overshoot a step can cause near 0, and rights a ball at exactly 180 or -180,
        // which neither branch turns.
        if (timer > std::fabs(normalizedRot) / 400 + 1) {
            rb->SetRotation(0);
            hasRot = true;
        }
    }
}

}  // namespace zestory
