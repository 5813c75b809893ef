#pragma once
// 2D rigid-body physics on Box2D 2.4: bodies, circle and edge colliders, collision
// layers, touching queries and first-contact events.
//
// Section index
//   Physics       one per World: units, gravity, the layer matrix, the fixed step
//   Rigidbody     a body on an object (dynamic, kinematic or static)
//   Collider      CircleCollider, EdgeCollider: shapes on a body, layers, IsTouching
//
// Units. Bodies live in physics units: y up, angles in degrees counter-clockwise,
// the origin at the centre of the screen. Objects live in design units (y down,
// clockwise). Physics::SetView maps one onto the other; by default one physics unit
// is 192 design units and (0, 0) is the centre of the 1080 x 1920 canvas, so the
// canvas spans x -2.8125..2.8125 and y -5..5.
//
// The World runs the step: each fixed step calls OnFixedStep of the active
// components, then Physics::Step, then delivers the contacts that began in that step
// as OnCollision. Box2D's listener only records; nothing is created or destroyed
// inside a callback. A body belongs to its Rigidbody component and leaves the
// physics world when its object is removed at the end of the frame.
//
// Settings such as a collider's radius or a body's type are read when the
// component is created: set them in the scene builder, before the object is active.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/object/math.h"
#include "platform/object/world.h"

class b2World;
class b2Body;
class b2Fixture;

namespace zs {

class Rigidbody;
class Collider;
struct BodyLink;

constexpr int kPhysicsLayers = 32;

enum class BodyType { Static, Kinematic, Dynamic };

// ======================================================================= Physics
class Physics {
  public:
    explicit Physics(World& world);
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    // -- Units
    // `origin`: where physics (0, 0) lies on the canvas; `designPerUnit`: design units per physics
    // unit.
    void SetView(Vec2 origin, float designPerUnit);
    Vec2 ToDesign(Vec2 p) const { return {origin_.x + p.x * scale_, origin_.y - p.y * scale_}; }
    Vec2 ToPhysics(Vec2 d) const {
        return {(d.x - origin_.x) / scale_, (origin_.y - d.y) / scale_};
    }

    // -- World settings
    void SetGravity(Vec2 g);  // physics units per second squared, y up; default (0, -9.81)
    Vec2 Gravity() const;
    int velocityIterations = 8;
    int positionIterations = 3;

    // -- The layer matrix (symmetric; every pair collides by default)
    void SetLayerCollision(int a, int b, bool collide);
    bool LayersCollide(int a, int b) const;

    // -- Queries
    // Whether the shapes of `a` and `b` overlap now; honours the layer matrix, works
    // between any two body types (a kinematic mixer and a static edge too).
    bool IsTouching(const Collider& a, const Collider& b);
    size_t BodyCount();
    // Whether a body that can move is awake (Box2D puts bodies at rest to sleep).
    bool Moving() const;
    b2World& Box2D() { return *b2_; }

    // Advances the simulation by `dt` seconds. The World calls this in each fixed step.
    void Step(float dt);

  private:
    friend class Rigidbody;
    friend class Collider;
    class Listener;
    class Filter;

    BodyLink* MakeLink(Object& obj, BodyType type, Rigidbody* rb);
    void DestroyLink(BodyLink* link);
    void Flush();  // attaches colliders that wait for a body
    void Queue(Collider& c);
    void Attach(Collider& c);
    void Detach(Collider& c);
    void ReadObject(BodyLink& link);   // teleports the body to where the object now is
    void WriteObject(BodyLink& link);  // moves the object (and its colliders' objects) to the body
    void Refilter(Collider& c);

    World& world_;
    std::unique_ptr<b2World> b2_;
    std::unique_ptr<Listener> listener_;
    std::unique_ptr<Filter> filter_;
    std::vector<std::unique_ptr<BodyLink>> links_;
    std::vector<Collider*> pending_;
    std::vector<std::pair<Collider*, Collider*>> began_;  // contacts begun in this step
    std::array<uint32_t, kPhysicsLayers> layerMask_;
    Vec2 origin_{540, 960};
    float scale_ = 192;
};

// ===================================================================== Rigidbody
class Rigidbody : public Component {
    ZS_COMPONENT(Rigidbody)
  public:
    // Read at creation.
    BodyType type = BodyType::Dynamic;
    float gravityScale = 1;
    float linearDamping = 0;
    float angularDamping = 0;
    bool fixedRotation = false;
    bool bullet = false;  // continuous collision against other moving bodies

    // Position of the body in physics units; SetPosition teleports it.
    Vec2 Position() const;
    void SetPosition(Vec2 p);
    // Rotation in degrees, counter-clockwise, not wrapped. On a kinematic body
    // SetRotation turns it through the next step (so it pushes what it meets);
    // on other bodies it teleports.
    float Rotation() const;
    void SetRotation(float degrees);
    Vec2 Velocity() const;
    void SetVelocity(Vec2 v);
    float AngularVelocity() const;  // degrees per second
    void SetAngularVelocity(float degreesPerSecond);
    // Adds a force (mass x physics units per second squared) for the next step.
    void AddForce(Vec2 force);
    // Mass from the colliders' density until SetMass fixes it (the inertia scales along).
    float Mass() const;
    void SetMass(float mass);
    // Puts every collider of this body on `layer`.
    void SetLayer(int layer);
    b2Body* Body() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroyed() override;

  private:
    friend class Physics;
    void ApplyMass();
    BodyLink* link_ = nullptr;
    float massOverride_ = 0;  // 0: from density
    bool hasTarget_ = false;  // a kinematic rotation to reach in the next step
    float targetRotation_ = 0;
};

// ====================================================================== Collider
class Collider : public Component {
  public:
    // Read at creation.
    bool isTrigger = false;  // detects contacts, pushes nothing
    float density = 1;
    float friction = 0.4f;
    float restitution = 0;
    int layer = 0;

    void SetLayer(int layer);
    // Whether this collider overlaps `other` now (see Physics::IsTouching).
    bool IsTouching(const Collider& other) const;
    // The body it is attached to: the nearest Rigidbody on its object or an ancestor;
    // nullptr for a collider on a static body of its own (or not yet attached).
    Rigidbody* AttachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroyed() override;

  protected:
    // Adds this collider's shapes to `body`: a point p of the shape lands at
    // offset + rotate(p, angle) in the body's frame (angle in radians).
    virtual void MakeFixtures(b2Body& body, Vec2 offset, float angle) = 0;

    std::vector<b2Fixture*> fixtures_;

  private:
    friend class Physics;
    friend class Rigidbody;
    BodyLink* link_ = nullptr;
    bool ownLink_ = false;  // a static body made for this collider alone
    Vec2 localPos_;         // collider object's position in the body's frame
    float localAngle_ = 0;  // and its rotation there, radians
};

// A circle of `radius` physics units around the object's position plus `offset`.
class CircleCollider : public Collider {
    ZS_COMPONENT(CircleCollider)
  public:
    float radius = 0.5f;
    Vec2 offset;

  protected:
    void MakeFixtures(b2Body& body, Vec2 offset, float angle) override;
};

// A line of connected segments through `points` (physics units, relative to the
// object); `loop` closes it. Each segment collides on both sides.
class EdgeCollider : public Collider {
    ZS_COMPONENT(EdgeCollider)
  public:
    std::vector<Vec2> points;
    bool loop = false;

  protected:
    void MakeFixtures(b2Body& body, Vec2 offset, float angle) override;
};

}  // namespace zs
