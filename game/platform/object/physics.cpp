/*
 * Ties game objects to Box2D bodies through BodyLink records, one for each body. An enabled
 * collider waits in a queue until Flush gives it fixtures, on the body of the nearest enabled
 * Rigidbody at or above its object, or else on a static body of its own. Step carries the game's
 * moves into the bodies, simulates, copies the results back to the objects and then queues the
 * contacts that began. IsTouching and BodyCount flush first, so they take in colliders enabled a
 * moment ago. Bodies and fixtures may change only outside the Box2D step, which locks its world.
 */
#include "platform/object/physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/object/assert.h"

namespace zs {

namespace {
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

b2Vec2 B2(Vec2 v) {
    return {v.x, v.y};
}
Vec2 V2(b2Vec2 v) {
    return {v.x, v.y};
}
// Turns from x towards y for a positive angle: (1, 0) by a quarter turn gives (0, 1).
Vec2 Rotate(Vec2 v, float radians) {
    float c = std::cos(radians), s = std::sin(radians);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}
b2BodyType B2Type(BodyType t) {
    switch (t) {
        case BodyType::Static:
            return b2_staticBody;
        case BodyType::Kinematic:
            return b2_kinematicBody;
        case BodyType::Dynamic:
            return b2_dynamicBody;
    }
    return b2_staticBody;
}
// The cast back is valid only because MakeFixtures stores exactly a Collider pointer; fixtures
// without one give null.
Collider* ColliderOf(b2Fixture* f) {
    return reinterpret_cast<Collider*>(f->GetUserData().pointer);
}
}  // namespace

// One Box2D body and the object it moves.
struct BodyLink {
    b2Body* body = nullptr;
    // A handle, not a pointer: once the object is gone the look-up fails and ReadObject and
    // WriteObject leave the body alone.
    Handle object;
    Rigidbody* rigidbody = nullptr;  // nullptr: a static body made for a lone collider
    std::vector<Collider*> colliders;
    Vec2 syncedPos;  // the object's local position as last written or read
    float syncedRot = 0;
};

// Records contacts that begin inside the step; they are delivered after it.
class Physics::Listener : public b2ContactListener {
  public:
    explicit Listener(Physics& p) : physics_(p) {}
    // Box2D is locked during this call, so bodies cannot be made or destroyed here; the pair is
    // only noted for Step.
    void BeginContact(b2Contact* contact) override {
        Collider* a = ColliderOf(contact->GetFixtureA());
        Collider* b = ColliderOf(contact->GetFixtureB());
        if (a && b) physics_.began_.push_back({a, b});
    }

  private:
    Physics& physics_;
};

// The layer matrix decides which fixtures meet.
class Physics::Filter : public b2ContactFilter {
  public:
    explicit Filter(Physics& p) : physics_(p) {}
    bool ShouldCollide(b2Fixture* fa, b2Fixture* fb) override {
        Collider* a = ColliderOf(fa);
        Collider* b = ColliderOf(fb);
        return a && b && physics_.LayersCollide(a->layer, b->layer);
    }

  private:
    Physics& physics_;
};

// ======================================================================= Physics

Physics::Physics(World& world)
    : world_(world),
      b2_(std::make_unique<b2World>(b2Vec2{0, -9.81f})),
      listener_(std::make_unique<Listener>(*this)),
      filter_(std::make_unique<Filter>(*this)) {
    // All bits set: every layer meets every other until SetLayerCollision clears a pair.
    layerMask_.fill(~0u);
    b2_->SetContactListener(listener_.get());
    b2_->SetContactFilter(filter_.get());
}

Physics::~Physics() {
    // Components outlive nothing here: the World removes its objects first. Any
    // collider still listed forgets its fixtures, which go with the b2World.
    for (auto& l : links_) {
        for (Collider* c : l->colliders) {
            c->fixtures_.clear();
            c->link_ = nullptr;
        }
        // With the link cleared, a later OnDestroyed returns early instead of reaching for a body
        // that is gone.
        if (l->rigidbody) l->rigidbody->link_ = nullptr;
    }
}

void Physics::SetView(Vec2 origin, float designPerUnit) {
    ZS_ASSERT(designPerUnit > 0, "SetView needs a positive scale (design units per physics unit)");
    if (designPerUnit <= 0) return;
    origin_ = origin;
    scale_ = designPerUnit;
}

void Physics::SetGravity(Vec2 g) {
    b2_->SetGravity(B2(g));
}

Vec2 Physics::Gravity() const {
    return V2(b2_->GetGravity());
}

// Keeps the matrix symmetric by writing both rows: switching off 2 and 5 clears bit 5 of row 2 and
// bit 2 of row 5. LayersCollide relies on this, as it reads one row only.
void Physics::SetLayerCollision(int a, int b, bool collide) {
    ZS_ASSERT(a >= 0 && a < kPhysicsLayers && b >= 0 && b < kPhysicsLayers,
              "SetLayerCollision: layers are 0 to 31");
    if (a < 0 || a >= kPhysicsLayers || b < 0 || b >= kPhysicsLayers) return;
    if (collide) {
        layerMask_[a] |= 1u << b;
        layerMask_[b] |= 1u << a;
    } else {
        layerMask_[a] &= ~(1u << b);
        layerMask_[b] &= ~(1u << a);
    }
    // Box2D does not ask the filter again about existing contacts by itself, so bodies already
    // touching would keep the old rule.
    for (auto& l : links_)
        for (Collider* c : l->colliders) Refilter(*c);
}

bool Physics::LayersCollide(int a, int b) const {
    if (a < 0 || a >= kPhysicsLayers || b < 0 || b >= kPhysicsLayers) return false;
    return (layerMask_[a] >> b) & 1u;
}

// An awake body counts even when it stands still, until Box2D puts it to sleep; kinematic bodies
// count too.
bool Physics::Moving() const {
    for (const b2Body* b = b2_->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() != b2_staticBody && b->IsAwake() && b->IsEnabled()) return true;
    return false;
}

size_t Physics::BodyCount() {
    Flush();
    return size_t(b2_->GetBodyCount());
}

// Tests the shapes where the bodies stand now instead of reading Box2D's contacts, so the answer
// holds right after a move, without a step, and for triggers as well. Two colliders on the same
// body never touch.
bool Physics::IsTouching(const Collider& a, const Collider& b) {
    Flush();
    if (&a == &b || !a.link_ || !b.link_ || a.link_ == b.link_) return false;
    if (!LayersCollide(a.layer, b.layer)) return false;
    const b2Body* ba = a.link_->body;
    const b2Body* bb = b.link_->body;
    if (!ba->IsEnabled() || !bb->IsEnabled()) return false;
    // Child index 0 is enough, because circle and edge shapes have a single child each.
    for (const b2Fixture* fa : a.fixtures_)
        for (const b2Fixture* fb : b.fixtures_)
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, ba->GetTransform(),
                              bb->GetTransform()))
                return true;
    return false;
}

// Creates the body where the object stands, with the Rigidbody's settings as they are at this
// moment. The returned pointer stays valid while links_ grows, since the vector holds unique_ptrs
// and only those move.
BodyLink* Physics::MakeLink(Object& obj, BodyType type, Rigidbody* rb) {
    ZS_ASSERT(!b2_->IsLocked(), "a body was created inside the physics step");
    auto link = std::make_unique<BodyLink>();
    link->object = obj.GetHandle();
    link->rigidbody = rb;
    b2BodyDef def;
    def.type = B2Type(type);
    def.position = B2(ToPhysics(obj.WorldPosition()));
    // Object rotation is in degrees and runs opposite to the body's angle, so 30 becomes about
    // -0.52 radians.
    def.angle = -obj.rotation * kDegToRad;
    if (rb) {
        def.gravityScale = rb->gravityScale;
        def.linearDamping = rb->linearDamping;
        def.angularDamping = rb->angularDamping;
        def.fixedRotation = rb->fixedRotation;
        def.bullet = rb->bullet;
    }
    def.userData.pointer = reinterpret_cast<uintptr_t>(link.get());
    link->body = b2_->CreateBody(&def);
    link->syncedPos = obj.position;
    link->syncedRot = obj.rotation;
    links_.push_back(std::move(link));
    return links_.back().get();
}

// Frees the body and its record. A Rigidbody that owns the link must drop its own pointer first,
// as this clears only the colliders' pointers.
void Physics::DestroyLink(BodyLink* link) {
    ZS_ASSERT(!b2_->IsLocked(), "a body was destroyed inside the physics step");
    for (Collider* c : link->colliders) {
        c->fixtures_.clear();
        c->link_ = nullptr;
        c->ownLink_ = false;
        // A collider still enabled (its body went, it stays) finds a new body.
        if (c->IsEnabled()) Queue(*c);
    }
    // Takes the fixtures along, which is why the colliders above only forget theirs.
    b2_->DestroyBody(link->body);
    auto it =
        std::find_if(links_.begin(), links_.end(), [&](const auto& l) { return l.get() == link; });
    if (it != links_.end()) {
        // Order in links_ does not matter, so the last entry fills the gap; the pop frees the
        // link, which must not be used afterwards.
        std::swap(*it, links_.back());
        links_.pop_back();
    }
}

// Waiting until the next Flush lets a Rigidbody that is enabled after the collider still be found.
// Queueing twice has no further effect.
void Physics::Queue(Collider& c) {
    if (std::find(pending_.begin(), pending_.end(), &c) == pending_.end()) pending_.push_back(&c);
}

void Physics::Flush() {
    // The list is taken over first, so attaching can change pending_ without upsetting this loop.
    auto waiting = std::move(pending_);
    pending_.clear();
    for (Collider* c : waiting)
        if (c->IsEnabled() && !c->link_) Attach(*c);
}

void Physics::Attach(Collider& c) {
    ZS_ASSERT(!b2_->IsLocked(), "a collider was attached inside the physics step");
    Object& obj = c.GetObject();
    Rigidbody* rb = nullptr;
    // Climbs from the collider's own object to the root and stops at the first Rigidbody that is
    // enabled and already has a body.
    for (Object* o = &obj; o && !rb; o = o->Parent())
        if (auto* r = o->GetComponent<Rigidbody>(); r && r->link_ && r->IsEnabled()) rb = r;
    BodyLink* link = rb ? rb->link_ : MakeLink(obj, BodyType::Static, nullptr);
    c.link_ = link;
    c.ownLink_ = !rb;
    c.localPos_ = {};
    c.localAngle_ = 0;
    if (rb && &rb->GetObject() != &obj) {
        // A collider on a descendant: place it in the body's frame as it stands now.
        const b2Body* b = link->body;
        Vec2 p = ToPhysics(obj.WorldPosition());
        // Undoes the body's turn: with the body at (2, 0) turned by 90 degrees, a collider at (2,
        // 1) is (0, 1) away and gets the local position (1, 0).
        c.localPos_ = Rotate(p - V2(b->GetPosition()), -b->GetAngle());
        c.localAngle_ = -obj.rotation * kDegToRad - b->GetAngle();
    }
    c.MakeFixtures(*link->body, c.localPos_, c.localAngle_);
    link->colliders.push_back(&c);
    // New fixtures make Box2D work out the mass from densities again, so a mass set by hand has to
    // be put back.
    if (rb) rb->ApplyMass();
}

// Can be called repeatedly: without a link, only the queue entry is removed, so Flush cannot meet
// a collider that has been destroyed.
void Physics::Detach(Collider& c) {
    pending_.erase(std::remove(pending_.begin(), pending_.end(), &c), pending_.end());
    BodyLink* link = c.link_;
    if (!link) return;
    ZS_ASSERT(!b2_->IsLocked(), "a collider was removed inside the physics step");
    if (c.ownLink_) {
        // The collider leaves the list before DestroyLink runs, which would otherwise queue it
        // again if it is still enabled.
        link->colliders.erase(std::remove(link->colliders.begin(), link->colliders.end(), &c),
                              link->colliders.end());
        c.fixtures_.clear();
        c.link_ = nullptr;
        c.ownLink_ = false;
        DestroyLink(link);
        return;
    }
    for (b2Fixture* f : c.fixtures_) link->body->DestroyFixture(f);
    c.fixtures_.clear();
    link->colliders.erase(std::remove(link->colliders.begin(), link->colliders.end(), &c),
                          link->colliders.end());
    c.link_ = nullptr;
    if (link->rigidbody) link->rigidbody->ApplyMass();
}

// Only marks the contacts; Box2D asks the filter about them in its next step.
void Physics::Refilter(Collider& c) {
    for (b2Fixture* f : c.fixtures_) f->Refilter();
}

// Teleports the body to its object and leaves its velocity as it was. Recording the synced values
// keeps the next Step from taking this for another move.
void Physics::ReadObject(BodyLink& link) {
    Object* o = world_.Get(link.object);
    if (!o) return;
    link.body->SetTransform(B2(ToPhysics(o->WorldPosition())), -o->rotation * kDegToRad);
    link.syncedPos = o->position;
    link.syncedRot = o->rotation;
}

void Physics::WriteObject(BodyLink& link) {
    Object* o = world_.Get(link.object);
    if (!o) return;
    const b2Transform& xf = link.body->GetTransform();
    auto place = [&](Object& obj, Vec2 p, float angle) {
        Vec2 d = ToDesign(p);
        if (Object* parent = obj.Parent()) {
            Vec2 ps = parent->WorldScale();
            Vec2 pp = parent->WorldPosition();
            // From world to parent space: a point at (140, 70) under a parent at (100, 50) with
            // scale 2 becomes (20, 10). A zero scale counts as 1 to avoid dividing by zero.
            d = {(d.x - pp.x) / (ps.x != 0 ? ps.x : 1), (d.y - pp.y) / (ps.y != 0 ? ps.y : 1)};
        }
        obj.position = d;
        obj.rotation = -angle * kRadToDeg;
    };
    float angle = link.body->GetAngle();
    // The body's own object goes first, because its children's local positions are worked out from
    // where it stands now.
    place(*o, V2(xf.p), angle);
    link.syncedPos = o->position;
    link.syncedRot = o->rotation;
    // Colliders on descendants ride along: their objects follow the body.
    for (Collider* c : link.colliders) {
        Object& co = c->GetObject();
        if (&co == o) continue;
        place(co, V2(xf.p) + Rotate(c->localPos_, angle), angle + c->localAngle_);
    }
}

void Physics::Step(float dt) {
    ZS_ASSERT(!b2_->IsLocked(), "Physics::Step called from inside the physics step");
    Flush();
    // Objects the game moved since the last step take their bodies along.
    for (auto& l : links_) {
        Object* o = world_.Get(l->object);
        // A difference from the synced values means that the game, not the last step, moved the
        // object.
        if (o && (o->position != l->syncedPos || o->rotation != l->syncedRot)) ReadObject(*l);
    }
    // Kinematic bodies turn to their target through the step.
    std::vector<Rigidbody*> turning;
    for (auto& l : links_) {
        Rigidbody* rb = l->rigidbody;
        if (!rb || !rb->hasTarget_) continue;
        float delta = (rb->targetRotation_ * kDegToRad - l->body->GetAngle());
        // A speed that covers the whole turn in one step lets the body push what it meets on the
        // way: 30 degrees in 0.02 s is 1500 degrees per second.
        l->body->SetAngularVelocity(dt > 0 ? delta / dt : 0);
        turning.push_back(rb);
    }
    began_.clear();
    b2_->Step(dt, velocityIterations, positionIterations);
    for (Rigidbody* rb : turning) {
        b2Body* b = rb->link_->body;
        // Stops the turn, or the body would go on spinning in later steps, then sets the exact
        // target to remove any rounding or limit in the step.
        b->SetAngularVelocity(0);
        b->SetTransform(b->GetPosition(), rb->targetRotation_ * kDegToRad);
        rb->hasTarget_ = false;
    }
    // Static and sleeping bodies have not moved, so their objects can stay as they are.
    for (auto& l : links_)
        if (l->body->GetType() != b2_staticBody && l->body->IsAwake()) WriteObject(*l);
    // First contacts go to both colliders' objects, and to the body's object when the
    // collider sits on a descendant of it. Nothing has been destroyed since the step,
    // so the recorded pointers still hold.
    auto deliver = [&](Collider* self, Collider* other) {
        world_.QueueCollision(self->GetHandle(), other->GetHandle());
        if (self->link_ && self->link_->object != self->GetHandle())
            world_.QueueCollision(self->link_->object, other->GetHandle());
    };
    for (auto [a, b] : began_) {
        deliver(a, b);
        deliver(b, a);
    }
    began_.clear();
}

// ===================================================================== Rigidbody

b2Body* Rigidbody::Body() const {
    return link_ ? link_->body : nullptr;
}

Vec2 Rigidbody::Position() const {
    if (!link_) return GetWorld().GetPhysics().ToPhysics(GetObject().WorldPosition());
    return V2(link_->body->GetPosition());
}

// A teleport, not a sweep: nothing on the way is hit. The object is updated at once, so it agrees
// with the body before the next step.
void Rigidbody::SetPosition(Vec2 p) {
    if (!link_) {
        Physics& ph = GetWorld().GetPhysics();
        Vec2 d = ph.ToDesign(p);
        if (Object* parent = GetObject().Parent()) d = d - parent->WorldPosition();
        GetObject().position = d;
        return;
    }
    link_->body->SetTransform(B2(p), link_->body->GetAngle());
    link_->body->SetAwake(true);
    GetWorld().GetPhysics().WriteObject(*link_);
}

float Rigidbody::Rotation() const {
    // A turn still waiting for Step already reads as done, so callers get back the value they set.
    if (hasTarget_) return targetRotation_;
    if (!link_) return -GetObject().rotation;
    return link_->body->GetAngle() * kRadToDeg;
}

void Rigidbody::SetRotation(float degrees) {
    if (!link_) {
        GetObject().rotation = -degrees;
        return;
    }
    // Kinematic bodies turn during the next Step; a second call before then replaces the target.
    if (link_->body->GetType() == b2_kinematicBody) {
        hasTarget_ = true;
        targetRotation_ = degrees;
        return;
    }
    link_->body->SetTransform(link_->body->GetPosition(), degrees * kDegToRad);
    link_->body->SetAwake(true);
    GetWorld().GetPhysics().WriteObject(*link_);
}

Vec2 Rigidbody::Velocity() const {
    return link_ ? V2(link_->body->GetLinearVelocity()) : Vec2{};
}

void Rigidbody::SetVelocity(Vec2 v) {
    ZS_ASSERT(link_, "SetVelocity on a Rigidbody whose object has not been active yet");
    if (link_) link_->body->SetLinearVelocity(B2(v));
}

float Rigidbody::AngularVelocity() const {
    return link_ ? link_->body->GetAngularVelocity() * kRadToDeg : 0;
}

void Rigidbody::SetAngularVelocity(float dps) {
    ZS_ASSERT(link_, "SetAngularVelocity on a Rigidbody whose object has not been active yet");
    if (link_) link_->body->SetAngularVelocity(dps * kDegToRad);
}

// Box2D clears forces after each step, so a lasting push needs a call for every step. The call
// wakes a sleeping body.
void Rigidbody::AddForce(Vec2 force) {
    ZS_ASSERT(link_, "AddForce on a Rigidbody whose object has not been active yet");
    if (link_) link_->body->ApplyForceToCenter(B2(force), true);
}

float Rigidbody::Mass() const {
    if (!link_) return massOverride_;
    return link_->body->GetMass();
}

void Rigidbody::SetMass(float m) {
    ZS_ASSERT(m > 0, "SetMass needs a positive mass");
    // Written as a negation so that NaN is refused too.
    if (!(m > 0)) return;
    massOverride_ = m;
    ApplyMass();
}

// Has to run again whenever fixtures come or go. An override of zero or less means that the mass
// from the densities stands.
void Rigidbody::ApplyMass() {
    if (!link_ || massOverride_ <= 0 || link_->body->GetType() != b2_dynamicBody) return;
    b2MassData md;
    link_->body->GetMassData(&md);
    if (md.mass == massOverride_) return;
    // Inertia grows with the mass, so the body keeps its way of turning: mass 2 and inertia 3 set
    // to mass 6 gives inertia 9.
    md.I = md.mass > 0 ? md.I * (massOverride_ / md.mass) : 0;
    md.mass = massOverride_;
    link_->body->SetMassData(&md);
}

void Rigidbody::SetLayer(int layer) {
    if (!link_) return;
    // Colliders still in the queue are not in the list yet and would miss the new layer.
    GetWorld().GetPhysics().Flush();
    for (Collider* c : link_->colliders) c->SetLayer(layer);
}

void Rigidbody::OnEnable() {
    Physics& ph = GetWorld().GetPhysics();
    // A body that was only switched off is used again, moved to where its object has gone
    // meanwhile.
    if (link_) {
        link_->body->SetEnabled(true);
        ph.ReadObject(*link_);
        return;
    }
    link_ = ph.MakeLink(GetObject(), type, this);
    // Colliders below that had made static bodies of their own move onto this one.
    std::vector<Object*> stack{&GetObject()};
    while (!stack.empty()) {
        Object* o = stack.back();
        stack.pop_back();
        for (const auto& comp : o->Components())
            if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->ownLink_) {
                // Detaching destroys the collider's static body; the next Flush then finds this
                // Rigidbody, whose link_ is already set.
                ph.Detach(*c);
                ph.Queue(*c);
            }
        for (size_t i = 0; i < o->ChildCount(); ++i)
            if (Object* ch = o->Child(i); ch && ch->ActiveSelf()) stack.push_back(ch);
    }
}

// The body keeps its fixtures and colliders and merely leaves the simulation, so OnEnable can
// bring it back.
void Rigidbody::OnDisable() {
    if (link_) link_->body->SetEnabled(false);
}

void Rigidbody::OnDestroyed() {
    if (!link_) return;
    BodyLink* l = link_;
    // Both directions are cut before DestroyLink queues the colliders that stay, so they cannot
    // attach to this Rigidbody again.
    link_ = nullptr;
    l->rigidbody = nullptr;
    GetWorld().GetPhysics().DestroyLink(l);
}

// ====================================================================== Collider

void Collider::SetLayer(int l) {
    ZS_ASSERT(l >= 0 && l < kPhysicsLayers, "SetLayer: layers are 0 to 31");
    if (l < 0 || l >= kPhysicsLayers || l == layer) return;
    layer = l;
    if (link_) GetWorld().GetPhysics().Refilter(*this);
}

bool Collider::IsTouching(const Collider& other) const {
    return GetWorld().GetPhysics().IsTouching(*this, other);
}

// Null when the collider sits on a static body of its own or has no body.
Rigidbody* Collider::AttachedRigidbody() const {
    if (IsEnabled()) GetWorld().GetPhysics().Flush();
    return link_ ? link_->rigidbody : nullptr;
}

void Collider::OnEnable() {
    GetWorld().GetPhysics().Queue(*this);
}

void Collider::OnDisable() {
    if (GetWorld().HasPhysics()) GetWorld().GetPhysics().Detach(*this);
}

void Collider::OnDestroyed() {
    if (GetWorld().HasPhysics()) GetWorld().GetPhysics().Detach(*this);
}

// The offset turns with the collider: at (1, 0), an offset of (0, 2) turned by 90 degrees puts the
// centre at (-1, 0). Box2D copies the shape, so a local one will do.
void CircleCollider::MakeFixtures(b2Body& body, Vec2 at, float angle) {
    b2CircleShape shape;
    shape.m_radius = radius;
    shape.m_p = B2(at + Rotate(offset, angle));
    b2FixtureDef def;
    def.shape = &shape;
    def.density = density;
    def.friction = friction;
    def.restitution = restitution;
    def.isSensor = isTrigger;
    // The cast to Collider comes first because ColliderOf reads the number back as that type.
    def.userData.pointer = reinterpret_cast<uintptr_t>(static_cast<Collider*>(this));
    fixtures_.push_back(body.CreateFixture(&def));
}

void EdgeCollider::MakeFixtures(b2Body& body, Vec2 at, float angle) {
    size_t n = points.size();
    // Four points give three segments, or four as a loop, where the modulo below joins the last
    // point to the first. Two points give one segment either way, and fewer give none.
    size_t segments = n < 2 ? 0 : (loop && n > 2 ? n : n - 1);
    for (size_t i = 0; i < segments; ++i) {
        b2EdgeShape shape;
        shape.SetTwoSided(B2(at + Rotate(points[i], angle)),
                          B2(at + Rotate(points[(i + 1) % n], angle)));
        b2FixtureDef def;
        def.shape = &shape;
        def.density = 0;
        def.friction = friction;
        def.restitution = restitution;
        def.isSensor = isTrigger;
        def.userData.pointer = reinterpret_cast<uintptr_t>(static_cast<Collider*>(this));
        fixtures_.push_back(body.CreateFixture(&def));
    }
}

}  // namespace zs
