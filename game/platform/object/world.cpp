// Objects and the World: the object tree (parents, children, tree order), components
// and their lifecycle, the list of enabled components, destruction, scenes, idle
// frames and the frame loop. Tasks are in world_tasks.cpp, delayed calls and pollers
// in world_invokes.cpp, pointer dispatch in world_input.cpp.
#include "platform/object/world.h"

#include <algorithm>

#include "platform/object/assert.h"
#include "platform/object/log.h"
#include "platform/object/physics.h"

namespace zs {
namespace {
// Live worlds in construction order; the last is the current one.
std::vector<World*>& LiveWorlds() {
    static std::vector<World*> worlds;
    return worlds;
}
// One generation counter for every World, so handles never match across worlds.
uint32_t NextGeneration() {
    static uint32_t next = 0;
    if (++next == 0) ++next;  // 0 never names an object
    return next;
}
}  // namespace

// ------------------------------------------------------------------ Component

World& Component::GetWorld() const {
    return object_->GetWorld();
}
Handle Component::GetHandle() const {
    return object_->GetHandle();
}
TaskId Component::StartTask(Task task) {
    return GetWorld().StartTask(GetHandle(), std::move(task));
}
uint64_t Component::Invoke(double seconds, std::function<void()> fn) {
    return GetWorld().Invoke(GetHandle(), seconds, std::move(fn));
}
void Component::CancelInvoke(uint64_t id) {
    GetWorld().CancelInvoke(id);
}
bool Component::IsInvokePending(uint64_t id) const {
    return GetWorld().IsInvokePending(id);
}

// --------------------------------------------------------------------- Object

Object* Object::Parent() const {
    return world_->Get(parent_);
}

Object* Object::Child(size_t i) const {
    return i < children_.size() ? world_->Get(children_[i]) : nullptr;
}

Object* Object::FindChild(std::string_view n) const {
    for (const auto& h : children_)
        if (auto* o = world_->Get(h); o && o->name_ == n) return o;
    return nullptr;
}

size_t Object::SiblingIndex() const {
    const auto& list = parent_ ? world_->Get(parent_)->children_ : world_->roots_;
    auto it = std::find(list.begin(), list.end(), self_);
    return size_t(it - list.begin());
}

bool Object::ActiveInHierarchy() const {
    for (const Object* o = this; o; o = o->Parent())
        if (!o->activeSelf_) return false;
    return true;
}

void Object::SetActive(bool active) {
    if (activeSelf_ == active) return;
    bool parentActive = !Parent() || Parent()->ActiveInHierarchy();
    activeSelf_ = active;
    if (!parentActive) return;  // nothing changes in the hierarchy yet
    if (active)
        world_->Activate(*this);
    else
        world_->Deactivate(*this);
}

void Object::SetParent(Object* newParent) {
    ZS_ASSERT(newParent != this, "SetParent: an object cannot be its own parent");
    ZS_ASSERT(!newParent || newParent->world_ == world_,
              "SetParent: the new parent belongs to another World");
    if (newParent == this || (newParent && newParent->world_ != world_)) return;
    for (Object* p = newParent; p; p = p->Parent()) {
        ZS_ASSERT(p != this, "SetParent: the new parent is a descendant of this object (a cycle)");
        if (p == this) return;
    }
    bool wasActive = ActiveInHierarchy();
    world_->RelistSubtree(*this, false);  // its place in tree order changes
    auto& oldList = parent_ ? world_->Get(parent_)->children_ : world_->roots_;
    oldList.erase(std::remove(oldList.begin(), oldList.end(), self_), oldList.end());
    parent_ = newParent ? newParent->self_ : Handle{};
    (newParent ? newParent->children_ : world_->roots_).push_back(self_);
    world_->RelistSubtree(*this, true);
    bool isActive = ActiveInHierarchy();
    if (wasActive && !isActive) {
        // The subtree went inactive under its new parent: mirror what Hide() does.
        activeSelf_ = true;
        world_->Deactivate(*this);
    } else if (!wasActive && isActive) {
        world_->Activate(*this);
    }
}

void Object::MarkPersistent() {
    if (parent_) SetParent(nullptr);
    persistent_ = true;
}

Component* Object::GetComponentByName(std::string_view className) const {
    for (const auto& c : components_)
        if (c->ClassName() == className) return c.get();
    return nullptr;
}

Component* Object::AttachComponent(std::unique_ptr<Component> c) {
    c->object_ = this;
    components_.push_back(std::move(c));
    Component* added = components_.back().get();
    if (world_->batchDepth_ == 0 && ActiveInHierarchy() && !pendingDestroy_)
        world_->CreateAndEnable(*added);
    return added;
}

Vec2 Object::WorldScale() const {
    Vec2 s = scale;
    for (Object* p = Parent(); p; p = p->Parent()) s = s * p->scale;
    return s;
}

Vec2 Object::WorldPosition() const {
    Object* p = Parent();
    if (!p) return position;
    return p->WorldPosition() + position * p->WorldScale();
}

Rect Object::WorldRect() const {
    return Rect{WorldPosition(), size * WorldScale()};
}

// ---------------------------------------------------------------------- World

World::World() {
    LiveWorlds().push_back(this);
}

World::~World() {
    ZS_ASSERT(!stepping_, "a World was destroyed from inside its own Step");
    // An orderly end: every object goes through the normal removal (disable,
    // destroyed), so components can save what they hold.
    pendingScene_.clear();
    for (auto h : std::vector<Handle>(roots_)) Destroy(Get(h));
    FlushDestroyQueue();
    // Destroy coroutine frames before the objects they may point into.
    for (auto& t : tasks_)
        if (t.h) t.h.destroy();
    tasks_.clear();
    invokes_.clear();
    for (auto& s : slots_) s.obj.reset();
    physics_.reset();
    auto& live = LiveWorlds();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

World* World::Current() {
    auto& live = LiveWorlds();
    return live.empty() ? nullptr : live.back();
}

bool World::IsAlive(const World* w) {
    auto& live = LiveWorlds();
    return w && std::find(live.begin(), live.end(), w) != live.end();
}

Physics& World::GetPhysics() {
    if (!physics_) physics_ = std::make_unique<Physics>(*this);
    return *physics_;
}

Object* World::Create(std::string name, Object* parent, bool active) {
    ZS_ASSERT(!parent || &parent->GetWorld() == this,
              "Create: the parent belongs to another World");
    if (parent && &parent->GetWorld() != this) parent = nullptr;
    uint32_t index;
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        index = uint32_t(slots_.size());
        slots_.push_back({});
    }
    auto obj = std::make_unique<Object>();
    obj->world_ = this;
    slots_[index].generation = NextGeneration();
    obj->self_ = Handle{index + 1, slots_[index].generation};
    obj->name_ = std::move(name);
    obj->activeSelf_ = active;
    Object* raw = obj.get();
    slots_[index].obj = std::move(obj);
    if (parent) {
        raw->parent_ = parent->self_;
        parent->children_.push_back(raw->self_);
    } else {
        roots_.push_back(raw->self_);
    }
    return raw;
}

Object* World::Get(Handle h) const {
    if (!h || h.index > slots_.size()) return nullptr;
    const Slot& s = slots_[h.index - 1];
    return s.generation == h.generation ? s.obj.get() : nullptr;
}

void World::Destroy(Object* obj) {
    ZS_ASSERT(!obj || obj->world_ == this, "Destroy: the object belongs to another World");
    if (!obj || obj->pendingDestroy_ || obj->world_ != this) return;
    obj->pendingDestroy_ = true;
    destroyQueue_.push_back(obj->self_);
}

std::vector<Object*> World::Roots() const {
    std::vector<Object*> out;
    for (auto h : roots_)
        if (auto* o = Get(h)) out.push_back(o);
    return out;
}

void World::CollectTree(Handle root, std::vector<Handle>& out, bool activeOnly) const {
    Object* o = Get(root);
    if (!o || (activeOnly && !o->activeSelf_)) return;
    out.push_back(root);
    for (auto ch : o->children_) CollectTree(ch, out, activeOnly);
}

void World::ForEachInTreeOrder(const std::function<void(Object&)>& fn, bool activeOnly) const {
    std::vector<Handle> order;
    for (auto r : roots_) CollectTree(r, order, activeOnly);
    for (auto h : order)
        if (auto* o = Get(h)) fn(*o);
}

Object* World::Find(std::string_view name) const {
    Object* found = nullptr;
    ForEachInTreeOrder([&](Object& o) {
        if (!found && !o.pendingDestroy_ && o.name_ == name) found = &o;
    });
    return found;
}

Object* World::FindWithTag(std::string_view tag) const {
    Object* found = nullptr;
    ForEachInTreeOrder([&](Object& o) {
        if (!found && !o.pendingDestroy_ && o.tag_ == tag) found = &o;
    });
    return found;
}

std::vector<Object*> World::FindAllWithTag(std::string_view tag) const {
    std::vector<Object*> out;
    ForEachInTreeOrder([&](Object& o) {
        if (!o.pendingDestroy_ && o.tag_ == tag) out.push_back(&o);
    });
    return out;
}

Component* World::FindComponentByName(std::string_view className) const {
    Component* found = nullptr;
    ForEachInTreeOrder([&](Object& o) {
        if (!found && !o.pendingDestroy_) found = o.GetComponentByName(className);
    });
    return found;
}

// -- lifecycle ------------------------------------------------------------------

void World::CreateAndEnable(Component& c) {
    Handle owner = c.GetHandle();
    if (!c.created_) {
        c.created_ = true;
        c.OnCreate();
        // OnCreate may hide or destroy its own object: enable only if still active.
        Object* o = Get(owner);
        if (!o || !o->ActiveInHierarchy()) return;
    }
    if (!c.enabled_) {
        c.enabled_ = true;
        List(c);
        c.OnEnable();
    }
}

void World::Disable(Component& c) {
    if (c.enabled_) {
        c.enabled_ = false;
        Unlist(c);
        c.OnDisable();
    }
}

void World::Activate(Object& root) {
    if (batchDepth_ > 0) return;  // EndBatch creates everything in one go
    std::vector<Handle> order;
    CollectTree(root.self_, order, true);
    CreateAndEnableAll(order);
}

// Runs creation and enabling for the objects of `order` that are still active.
void World::CreateAndEnableAll(const std::vector<Handle>& order) {
    for (auto h : order) {
        Object* o = Get(h);
        if (!o || !o->ActiveInHierarchy() || o->pendingDestroy_) continue;
        // Components may be added while we walk: index, don't iterate.
        for (size_t i = 0; i < o->components_.size(); ++i) {
            CreateAndEnable(*o->components_[i]);
            o = Get(h);
            if (!o || !o->ActiveInHierarchy()) break;
        }
    }
}

void World::Deactivate(Object& root) {
    std::vector<Handle> order;
    CollectTree(root.self_, order, false);
    for (auto h : order) {
        Object* o = Get(h);
        if (!o || o->ActiveInHierarchy()) continue;
        StopTasksOf(h);
        for (size_t i = 0; i < o->components_.size(); ++i) Disable(*o->components_[i]);
    }
    if (Object* p = Get(pressed_); p && !p->ActiveInHierarchy()) pressed_ = {};
}

void World::BeginBatch() {
    ++batchDepth_;
}

void World::EndBatch() {
    ZS_ASSERT(batchDepth_ > 0, "EndBatch without a matching BeginBatch");
    if (batchDepth_ <= 0) return;
    if (--batchDepth_ > 0) return;
    std::vector<Handle> order;
    for (auto r : roots_) CollectTree(r, order, true);
    CreateAndEnableAll(order);
}

// -- the list of enabled components --------------------------------------------

// Whether `a` comes before `b` in tree order (parents before children, children in
// order, an object's own components in the order they were added).
bool World::ComesBefore(const Component* a, const Component* b) const {
    const Object* oa = a->object_;
    const Object* ob = b->object_;
    if (oa == ob) {
        for (const auto& c : oa->components_) {
            if (c.get() == a) return c.get() != b;
            if (c.get() == b) return false;
        }
        return false;
    }
    // Both climbed to the same depth, then together until they share a parent: the
    // order of the two children of that parent decides. No buffers, so any depth.
    auto depth = [](const Object* o) {
        int d = 0;
        for (; o; o = o->Parent()) ++d;
        return d;
    };
    int da = depth(oa), db = depth(ob);
    const Object* ca = oa;
    const Object* cb = ob;
    for (int d = da; d > db; --d) ca = ca->Parent();
    for (int d = db; d > da; --d) cb = cb->Parent();
    if (ca == cb) return da < db;  // one is an ancestor of the other: it comes first
    while (ca->Parent() != cb->Parent()) ca = ca->Parent(), cb = cb->Parent();
    const Object* parent = ca->Parent();
    const auto& siblings = parent ? parent->children_ : roots_;
    for (const Handle& h : siblings) {
        if (h == ca->self_) return true;
        if (h == cb->self_) return false;
    }
    return false;
}

void World::List(Component& c) {
    // Scenes are built in tree order, so appending is the common case.
    if (enabled_.empty() || ComesBefore(enabled_.back(), &c)) {
        enabled_.push_back(&c);
        return;
    }
    auto it =
        std::lower_bound(enabled_.begin(), enabled_.end(), &c,
                         [&](const Component* x, const Component* y) { return ComesBefore(x, y); });
    if (it != enabled_.end() && *it == &c) return;
    enabled_.insert(it, &c);
}

void World::Unlist(Component& c) {
    auto it =
        std::lower_bound(enabled_.begin(), enabled_.end(), &c,
                         [&](const Component* x, const Component* y) { return ComesBefore(x, y); });
    if (it == enabled_.end() || *it != &c) it = std::find(enabled_.begin(), enabled_.end(), &c);
    if (it != enabled_.end()) enabled_.erase(it);
}

// Takes the enabled components of a subtree out of the list (before it moves) or
// puts them back (after).
void World::RelistSubtree(Object& root, bool add) {
    std::vector<Handle> order;
    CollectTree(root.self_, order, false);
    for (auto h : order)
        if (Object* o = Get(h))
            for (const auto& c : o->components_)
                if (c->enabled_) add ? List(*c) : Unlist(*c);
}

void World::ForEachActiveComponent(const std::function<void(Component&)>& fn) {
    // A snapshot, so components enabled during the pass wait for the next one, and
    // each entry's object is re-checked: a call may destroy or hide what comes next.
    std::vector<std::pair<Handle, Component*>> snapshot;
    snapshot.reserve(enabled_.size());
    for (Component* c : enabled_) snapshot.push_back({c->object_->self_, c});
    for (auto& [h, c] : snapshot) {
        Object* o = Get(h);
        if (!o || o->pendingDestroy_ || !c->enabled_) continue;
        fn(*c);
    }
}

// -- destruction ---------------------------------------------------------------

void World::Remove(Handle h) {
    Object* o = Get(h);
    if (!o) return;
    // Children first, last child first, so a parent still sees its children in OnDestroyed.
    while (!o->children_.empty()) {
        Handle child = o->children_.back();
        if (Get(child))
            Remove(child);
        else
            o->children_.pop_back();
        o = Get(h);
    }
    bool active = o->ActiveInHierarchy();
    StopTasksOf(h);
    invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(),
                                  [&](const InvokeRecord& r) { return r.owner == h; }),
                   invokes_.end());
    for (size_t i = 0; i < o->components_.size(); ++i) {
        Component& c = *o->components_[i];
        if (active) Disable(c);
        if (c.created_) c.OnDestroyed();
    }
    o = Get(h);
    auto& list = o->parent_ && Get(o->parent_) ? Get(o->parent_)->children_ : roots_;
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
    if (pressed_ == h) pressed_ = {};
    Slot& s = slots_[h.index - 1];
    auto doomed = std::move(s.obj);
    s.generation = 0;  // stale handles fail now; the next object here gets a fresh one
    freeSlots_.push_back(h.index - 1);
    doomed.reset();
}

void World::FlushDestroyQueue() {
    // Ids, not pointers: an OnDestroyed may queue more objects or remove a queued
    // parent first, so each id is re-checked when its turn comes.
    while (!destroyQueue_.empty()) {
        auto queue = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto h : queue) Remove(h);
    }
}

// -- scenes --------------------------------------------------------------------

void World::RegisterScene(std::string name, SceneBuilder builder) {
    scenes_[std::move(name)] = std::move(builder);
}

bool World::HasScene(std::string_view name) const {
    return scenes_.count(std::string(name)) > 0;
}

void World::LoadScene(std::string_view name) {
    if (!HasScene(name)) {
        Log::Error("Scene '" + std::string(name) + "' is not registered");
        return;
    }
    pendingScene_ = std::string(name);
}

void World::LoadSceneNow(std::string_view name) {
    if (!HasScene(name)) {
        Log::Error("Scene '" + std::string(name) + "' is not registered");
        return;
    }
    DoLoadScene(std::string(name));
}

void World::DoLoadScene(const std::string& name) {
    for (auto h : std::vector<Handle>(roots_))
        if (Object* o = Get(h); o && !o->persistent_) Destroy(o);
    FlushDestroyQueue();
    activeScene_ = name;
    time_.timeSinceLevelLoad = 0;
    BeginBatch();
    scenes_[name](*this);
    EndBatch();
}

// -- idle frames ---------------------------------------------------------------

void World::WakeIn(double seconds, bool real) {
    if (!(seconds >= 0)) seconds = 0;
    if (!real) seconds = time_.timeScale > 0 ? seconds / time_.timeScale : 1e9;
    double at = time_.realtime + seconds;
    if (wakeAtRealtime_ < 0 || at < wakeAtRealtime_) wakeAtRealtime_ = at;
}

double World::IdleSeconds(double cap) const {
    double wait = cap;
    auto until = [&](double realSeconds) { wait = std::min(wait, std::max(0.0, realSeconds)); };
    // Scaled seconds from now as real seconds (a stopped clock never gets there).
    auto scaled = [&](double due) {
        if (time_.timeScale > 0) until((due - time_.time) / time_.timeScale);
    };
    if (!pendingScene_.empty() || !destroyQueue_.empty()) return 0;
    if (wakeAtRealtime_ >= 0) until(wakeAtRealtime_ - time_.realtime);
    for (const auto& p : pollers_) until(p.idleInterval);
    for (const Component* c : enabled_)
        if (!c->started_) return 0;
    for (const auto& t : tasks_) {
        if (t.running || t.cancelled) continue;
        const auto& pr = t.h.promise();
        switch (pr.dueKind) {
            case Task::promise_type::Due::Scaled:
                scaled(pr.due);
                break;
            case Task::promise_type::Due::Real:
                until(pr.due - time_.realtime);
                break;
            case Task::promise_type::Due::OtherTask:
                break;  // that one says when
            case Task::promise_type::Due::EachFrame:
                return 0;
        }
    }
    for (const auto& r : invokes_) scaled(r.due);
    if (physics_ && physics_->Moving()) return 0;
    return wait;
}

// -- the frame -----------------------------------------------------------------

void World::SetPaused(bool paused) {
    ForEachActiveComponent([&](Component& c) { c.OnPause(paused); });
}

void World::SetFocused(bool focused) {
    ForEachActiveComponent([&](Component& c) { c.OnFocus(focused); });
}

void World::Step(double realSeconds) {
    ZS_ASSERT(!stepping_,
              "World::Step called from inside a frame (a component or task stepped the world)");
    if (stepping_) return;
    ZS_ASSERT(realSeconds >= 0, "World::Step with a negative frame time");
    if (!(realSeconds >= 0)) realSeconds = 0;
    stepping_ = true;
    double scaled = realSeconds * time_.timeScale;
    time_.unscaledDeltaTime = float(realSeconds);
    time_.deltaTime = float(scaled);
    time_.realtime += realSeconds;
    time_.frameCount++;
    wakeAtRealtime_ = -1;  // this frame's components ask again for what they need

    // 1. input
    input_.BeginFrame();
    if (Object* sel = Get(input_.SelectedObject()); !sel) input_.SetSelectedObject({});

    // 2. fixed steps. The backlog carries over, so a slow frame's steps are made up by
    // the next frames and every frame rate runs the same sequence of steps. A
    // component that has not had its first-frame call gets it before its first
    // fixed step, so it never steps half set up.
    fixedAccumulator_ = std::min(fixedAccumulator_ + scaled, time_.maxFixedBacklog);
    const double fixedDt = time_.fixedDeltaTime;
    for (int steps = 0;
         fixedDt > 0 && fixedAccumulator_ >= fixedDt && steps < time_.maxFixedStepsPerFrame;
         ++steps) {
        fixedAccumulator_ -= fixedDt;
        ForEachActiveComponent([](Component& c) {
            if (!c.started_) {
                c.started_ = true;
                c.OnFirstFrame();
            }
            c.OnFixedStep();
        });
        if (physics_) physics_->Step(time_.fixedDeltaTime);
        auto hits = std::move(collisions_);
        collisions_.clear();
        for (auto& [self, other] : hits)
            if (Object* o = Get(self); o && !o->pendingDestroy_ && o->ActiveInHierarchy())
                for (size_t i = 0; o && i < o->components_.size(); ++i) {
                    if (o->components_[i]->enabled_) o->components_[i]->OnCollision({other});
                    o = Get(self);
                }
    }

    time_.time += scaled;
    time_.timeSinceLevelLoad += scaled;

    // 3. first-frame calls for components that have not had theirs
    ForEachActiveComponent([](Component& c) {
        if (!c.started_) {
            c.started_ = true;
            c.OnFirstFrame();
        }
    });

    // 4. pointer and button events
    DispatchPointer();

    // 5. per-frame updates (a component created this frame waits for its first frame)
    ForEachActiveComponent([](Component& c) {
        if (c.started_) c.OnFrame();
    });

    // 6. pollers, tasks and delayed calls
    for (auto& p : std::vector(pollers_)) p.poll();
    RunTasks();
    RunInvokes();

    // 7. after-frame updates
    ForEachActiveComponent([](Component& c) {
        if (c.started_) c.OnAfterFrame();
    });

    // 8. drawing
    if (drawer_) drawer_(*this);

    // 9. destruction queue, then a pending scene load
    FlushDestroyQueue();
    if (!pendingScene_.empty()) {
        std::string name = std::move(pendingScene_);
        pendingScene_.clear();
        DoLoadScene(name);
    }
    stepping_ = false;
}

void World::Advance(double seconds, double frameSeconds) {
    for (double t = 0; t + 1e-9 < seconds; t += frameSeconds) Step(frameSeconds);
}

}  // namespace zs
