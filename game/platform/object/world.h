#pragma once
// The object tree, components and their lifecycle, scenes and the frame loop.
//
// Section index
//   Component   lifecycle entry points a game component overrides
//   Object      a screen object: name, tag, active flag, parent, children, components
//   ObjectRef   a handle to an object, resolved in the World that made it; nothing once
//               the object (or that World) is gone
//   Ref<T>      the same for a component
//   World       slots, look-ups, destruction queue, scenes, tasks, delayed calls, the frame
//
// One frame (World::Step), in order:
//   input -> 0..n fixed steps (OnFixedStep, physics, collisions) -> first-frame calls
//   -> pointer and button events -> OnFrame -> pollers, tasks and due delayed calls
//   -> OnAfterFrame -> drawing -> destruction queue and a pending scene load.
// Every pass walks a snapshot of handles and re-checks each one, so objects
// added during a pass are first seen by the next frame's passes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/object/handle.h"
#include "platform/object/input.h"
#include "platform/object/math.h"
#include "platform/object/task.h"
#include "platform/object/time.h"

namespace zs {

class World;
class Object;
class Physics;

// Declares a component's class name (used where the game looks a component up by name).
#define ZS_COMPONENT(Name)                                \
  public:                                                 \
    static constexpr std::string_view kClassName = #Name; \
    std::string_view ClassName() const override {         \
        return kClassName;                                \
    }

// What a collider reports to the components of its object after a physics step.
struct Collision {
    Handle other;  // the object whose collider was touched
};

// ===================================================================== Component
class Component {
  public:
    virtual ~Component() = default;
    virtual std::string_view ClassName() const = 0;

    Object& GetObject() const { return *object_; }
    World& GetWorld() const;
    Handle GetHandle() const;                    // the handle of its object
    bool IsEnabled() const { return enabled_; }  // enabled and not since disabled

    // Starts a task owned by this component's object; its first step runs now.
    TaskId StartTask(Task task);
    // Calls `fn` after `seconds` of scaled time, unless cancelled or the object is gone.
    uint64_t Invoke(double seconds, std::function<void()> fn);
    void CancelInvoke(uint64_t id);
    bool IsInvokePending(uint64_t id) const;

    // -- Lifecycle entry points (tests/platform/object/lifecycle_test.cpp pins their order).
    virtual void OnCreate() {}                     // once, first time the object is active
    virtual void OnEnable() {}                     // after creation and on each re-activation
    virtual void OnDisable() {}                    // on each deactivation and before destruction
    virtual void OnFirstFrame() {}                 // once, before the first OnFrame or OnFixedStep
    virtual void OnFrame() {}                      // each frame while active
    virtual void OnAfterFrame() {}                 // each frame, after every OnFrame
    virtual void OnFixedStep() {}                  // each fixed physics step while active
    virtual void OnCollision(const Collision&) {}  // first contact, after the step
    virtual void OnPause(bool /*paused*/) {}       // window minimised / restored
    virtual void OnFocus(bool /*focused*/) {}      // window focus lost / gained
    virtual void OnDestroyed() {}                  // once, when the object is removed

  private:
    friend class Object;
    friend class World;
    Object* object_ = nullptr;
    bool created_ = false;
    bool enabled_ = false;  // OnEnable called more recently than OnDisable
    bool started_ = false;
};

// Components that take pointer presses (buttons, scratch cards) implement this.
class PointerTarget {
  public:
    virtual ~PointerTarget() = default;
    virtual void OnPointerDown(Vec2 /*pos*/) {}
    virtual void OnPointerDrag(Vec2 /*pos*/) {}
    // `inside`: the pointer was released over the object that took the press.
    virtual void OnPointerUp(Vec2 /*pos*/, bool /*inside*/) {}
};

// ======================================================================== Object
class Object {
  public:
    // Identity
    const std::string& Name() const { return name_; }
    void SetName(std::string n) { name_ = std::move(n); }
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string t) { tag_ = std::move(t); }
    Handle GetHandle() const { return self_; }
    World& GetWorld() const { return *world_; }

    // Active flags. "Show" and "hide" in the game set the own flag.
    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);
    void Show() { SetActive(true); }
    void Hide() { SetActive(false); }

    // Hierarchy. Child access by index sees inactive children too.
    Object* Parent() const;
    size_t ChildCount() const { return children_.size(); }
    Object* Child(size_t i) const;                   // nullptr when out of range
    Object* FindChild(std::string_view name) const;  // direct child by name, active or not
    // Appends this object to `parent`'s children (nullptr: becomes a root). Refuses
    // (asserts, then does nothing) itself, a descendant or an object of another World.
    void SetParent(Object* parent);
    size_t SiblingIndex() const;
    bool IsPendingDestroy() const { return pendingDestroy_; }
    bool Persistent() const { return persistent_; }
    // Keeps this object (made a root) alive across scene loads.
    void MarkPersistent();

    // Components
    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    template <class T>
    T* GetComponent() const;
    Component* GetComponentByName(std::string_view className) const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    // Every T on this object and its descendants, in tree order (an object's own first).
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

    // Layout in design units: position is the centre relative to the parent's
    // centre (y down), size the full extent, scale multiplies the subtree.
    Vec2 position;
    Vec2 size{0, 0};
    Vec2 scale{1, 1};
    float rotation = 0;          // degrees, clockwise; drawing only
    bool blocksPointer = false;  // takes presses away from what lies beneath
    Vec2 WorldPosition() const;
    Vec2 WorldScale() const;
    Rect WorldRect() const;

  private:
    friend class World;
    Component* AttachComponent(std::unique_ptr<Component> c);

    World* world_ = nullptr;
    Handle self_;
    std::string name_, tag_;
    bool activeSelf_ = true;
    bool persistent_ = false;
    bool pendingDestroy_ = false;
    Handle parent_;
    std::vector<Handle> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

// A reference to an object that survives waits: resolved in the World that made it
// (whichever is current), nothing once the object or that World is gone.
class ObjectRef {
  public:
    ObjectRef() = default;
    ObjectRef(Object* o)  // NOLINT: implicit on purpose
        : h_(o ? o->GetHandle() : Handle{}), world_(o ? &o->GetWorld() : nullptr) {}
    Object* Get() const;
    Object* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    Handle GetHandle() const { return h_; }

  private:
    Handle h_;
    World* world_ = nullptr;  // checked against the live worlds before use
};

// The same for a component: its object's reference, resolved to the component.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(T* c)  // NOLINT: implicit on purpose
        : object_(c ? &c->GetObject() : nullptr) {}
    T* Get() const;
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    Handle GetHandle() const { return object_.GetHandle(); }

  private:
    ObjectRef object_;
};

// ========================================================================= World
class World {
  public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The live world of this process: the most recently constructed one still alive
    // (nullptr when none is), whatever order worlds are destroyed in.
    static World* Current();
    // Whether `w` is a World still alive (a pointer kept past its World's end is not;
    // one made again at its address holds none of the old handles).
    static bool IsAlive(const World* w);

    // -- Objects
    Object* Create(std::string name, Object* parent = nullptr, bool active = true);
    Object* Get(Handle h) const;  // nullptr once the object is removed
    // Marks the object and queues it; it goes at the end of the frame, children first.
    void Destroy(Object* obj);
    void Destroy(Handle h) { Destroy(Get(h)); }
    std::vector<Object*> Roots() const;

    // -- Look-ups: only objects active in the hierarchy and not being destroyed.
    Object* Find(std::string_view name) const;
    Object* FindWithTag(std::string_view tag) const;
    std::vector<Object*> FindAllWithTag(std::string_view tag) const;
    template <class T>
    T* FindComponent() const;
    template <class T>
    std::vector<T*> FindComponents() const;
    Component* FindComponentByName(std::string_view className) const;
    // Walks every object in tree order (parents before children, children in order).
    void ForEachInTreeOrder(const std::function<void(Object&)>& fn, bool activeOnly = true) const;

    // -- Scenes: loaded by name at the end of the frame in which they are asked.
    using SceneBuilder = std::function<void(World&)>;
    void RegisterScene(std::string name, SceneBuilder builder);
    bool HasScene(std::string_view name) const;
    void LoadScene(std::string_view name);
    // Loads at once (for start-up and tests), not at the end of a frame.
    void LoadSceneNow(std::string_view name);
    const std::string& ActiveSceneName() const { return activeScene_; }
    // Batches component creation: between Begin and End no OnCreate/OnEnable runs;
    // End calls them for every active component in tree order (scene builders).
    void BeginBatch();
    void EndBatch();

    // -- Tasks and delayed calls (normally reached through Component).
    TaskId StartTask(Handle owner, Task task);
    bool IsTaskRunning(TaskId id) const;
    Handle TaskOwner(TaskId id) const;
    void StopTask(TaskId id);
    void StopTasksOf(Handle owner);
    size_t RunningTaskCount() const { return tasks_.size(); }
    uint64_t Invoke(Handle owner, double seconds, std::function<void()> fn);
    void CancelInvoke(uint64_t id);
    bool IsInvokePending(uint64_t id) const;

    // -- The frame
    // Steps one frame of `realSeconds` (the time scale stretches it).
    void Step(double realSeconds);
    // Steps frames of `frameSeconds` until `seconds` of real time have passed.
    void Advance(double seconds, double frameSeconds = 1.0 / 60);
    Time& GetTime() { return time_; }
    const Time& GetTime() const { return time_; }
    Input& GetInput() { return input_; }
    // The window's pause (minimise) and focus events, passed to every active component.
    void SetPaused(bool paused);
    void SetFocused(bool focused);

    // Hooks for the platform services.
    void SetDrawer(std::function<void(World&)> draw) { drawer_ = std::move(draw); }
    // The physics world, made on first use; each fixed step runs it (platform/object/physics.h).
    Physics& GetPhysics();
    bool HasPhysics() const { return physics_ != nullptr; }
    // Pollers run each frame before the task pass (HTTP completions, kit callbacks).
    // `idleInterval`: how long an idle window may leave it unpolled (0: it needs every
    // frame while it is registered, as a transfer in flight does).
    uint64_t AddPoller(std::function<void()> poll, double idleInterval = 0);
    void RemovePoller(uint64_t id);
    // Queues a collision for delivery after the physics step (never inside its callback).
    void QueueCollision(Handle self, Handle other) { collisions_.push_back({self, other}); }
    // Hit test in drawing order: the topmost object under `p` that takes or blocks presses.
    Object* HitTest(Vec2 p) const;
    // The object that took the press in progress (none between presses).
    Handle PressedObject() const { return pressed_; }
    // The press in progress goes on to `h`: its next drags and its release go there.
    void HandPressTo(Handle h) { pressed_ = h; }

    // -- Idle frames: a window's loop sleeps between frames in which nothing changed,
    // until the next thing that is due or the next input.
    // Asks for a frame within `seconds` (of scaled time, or of real time when `real`):
    // what a frame polls for by itself (a countdown on show, a blinking caret) says when
    // it next changes. Asked during a frame, it holds for the wait after that frame.
    void WakeIn(double seconds, bool real = false);
    // Real seconds the loop may wait for input before a frame is due, at most `cap`:
    // 0 when one is due now (a task waiting for the next frame or a condition, a poller
    // that needs every frame, a component not yet started, bodies moving), else the time
    // to the earliest timed wait, delayed call, poller interval or wake request.
    double IdleSeconds(double cap) const;

  private:
    friend class Object;
    friend class Component;
    struct Slot {
        std::unique_ptr<Object> obj;
        uint32_t generation = 0;
    };
    struct TaskRecord {
        TaskId id;
        Handle owner;
        Task::CoHandle h;
        bool running = false;
        bool cancelled = false;
    };
    struct InvokeRecord {
        uint64_t id;
        Handle owner;
        double due;
        std::function<void()> fn;
    };

    void Activate(Object& obj);  // runs creation/enable for a newly active subtree
    void CreateAndEnableAll(const std::vector<Handle>& order);
    void ForEachPointerTarget(Handle h, const std::function<void(PointerTarget&)>& fn);
    void Deactivate(Object& obj);  // runs disable and cancels tasks for a subtree
    void CreateAndEnable(Component& c);
    void Disable(Component& c);
    void CollectTree(Handle root, std::vector<Handle>& out, bool activeOnly) const;
    void ForEachActiveComponent(const std::function<void(Component&)>& fn);
    // The enabled components in tree order (objects parents first, children in order;
    // an object's components in the order they were added), kept as components are
    // enabled and disabled, so a frame's passes never walk the tree.
    bool ComesBefore(const Component* a, const Component* b) const;
    void List(Component& c);
    void Unlist(Component& c);
    void RelistSubtree(Object& root, bool add);
    void Remove(Handle h);
    void FlushDestroyQueue();
    void DoLoadScene(const std::string& name);
    void RunTasks();
    void RunInvokes();
    void ResumeTask(TaskId id);
    void FinishTaskIfDone(TaskId id);
    void DispatchPointer();
    TaskRecord* FindTask(TaskId id);
    const TaskRecord* FindTask(TaskId id) const;

    std::vector<Slot> slots_;
    std::vector<uint32_t> freeSlots_;
    std::vector<Handle> roots_;
    std::vector<Handle> destroyQueue_;
    std::vector<Component*> enabled_;
    std::unordered_map<std::string, SceneBuilder> scenes_;
    std::string activeScene_, pendingScene_;
    int batchDepth_ = 0;
    std::vector<TaskRecord> tasks_;
    TaskId nextTaskId_ = 1;
    std::vector<InvokeRecord> invokes_;
    uint64_t nextInvokeId_ = 1;
    struct PollerRecord {
        uint64_t id;
        std::function<void()> poll;
        double idleInterval;
    };
    std::vector<PollerRecord> pollers_;
    double wakeAtRealtime_ = -1;  // a frame asked for by then (-1: none asked)
    uint64_t nextPollerId_ = 1;
    std::vector<std::pair<Handle, Handle>> collisions_;
    std::function<void(World&)> drawer_;
    std::unique_ptr<Physics> physics_;
    double fixedAccumulator_ = 0;
    Time time_;
    Input input_;
    Handle pressed_;  // the object that took the current press
    bool stepping_ = false;
};

// ================================================================ template bodies
template <class T, class... Args>
T* Object::AddComponent(Args&&... args) {
    return static_cast<T*>(AttachComponent(std::make_unique<T>(std::forward<Args>(args)...)));
}

template <class T>
T* Object::GetComponent() const {
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
T* Object::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (const auto& ch : children_)
        if (auto* o = world_->Get(ch))
            if (auto* t = o->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> Object::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !ActiveInHierarchy()) return out;
    // Below an active object, a child is active when its own flag is.
    auto walk = [&](const Object& o, auto& self) -> void {
        for (const auto& c : o.components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (const auto& ch : o.children_)
            if (const Object* child = world_->Get(ch))
                if (includeInactive || child->activeSelf_) self(*child, self);
    };
    walk(*this, walk);
    return out;
}

inline Object* ObjectRef::Get() const {
    return World::IsAlive(world_) ? world_->Get(h_) : nullptr;
}

template <class T>
T* Ref<T>::Get() const {
    Object* o = object_.Get();
    return o ? o->GetComponent<T>() : nullptr;
}

template <class T>
T* World::FindComponent() const {
    T* found = nullptr;
    ForEachInTreeOrder([&](Object& o) {
        if (!found && !o.IsPendingDestroy()) found = o.GetComponent<T>();
    });
    return found;
}

template <class T>
std::vector<T*> World::FindComponents() const {
    std::vector<T*> out;
    ForEachInTreeOrder([&](Object& o) {
        if (o.IsPendingDestroy()) return;
        for (const auto& c : o.Components())
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    });
    return out;
}

}  // namespace zs
