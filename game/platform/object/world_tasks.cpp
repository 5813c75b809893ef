// The World's resumable tasks: starting one on an owner, resuming it when what it
// awaits is ready (a waiter goes on in the frame its task ends), stopping it with
// its owner, and the awaiters (seconds, real seconds, the next frame, another task).
#include "platform/object/log.h"
#include "platform/object/world.h"

namespace zs {

void Task::promise_type::unhandled_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("Task failed: ") + e.what());
    } catch (...) {
        Log::Error("Task failed with an unknown error");
    }
}

World::TaskRecord* World::FindTask(TaskId id) {
    for (auto& t : tasks_)
        if (t.id == id) return &t;
    return nullptr;
}
const World::TaskRecord* World::FindTask(TaskId id) const {
    for (auto& t : tasks_)
        if (t.id == id) return &t;
    return nullptr;
}

TaskId World::StartTask(Handle owner, Task task) {
    Task::CoHandle h = task.Release();
    if (!h) return 0;
    Object* o = Get(owner);
    if (!o || !o->ActiveInHierarchy()) {
        // Starting a task on an inactive owner does nothing, as it would die at once.
        Log::Error("Task not started: its owner is inactive or gone");
        h.destroy();
        return 0;
    }
    TaskId id = nextTaskId_++;
    h.promise().world = this;
    h.promise().id = id;
    tasks_.push_back({id, owner, h});
    ResumeTask(id);
    return id;
}

void World::ResumeTask(TaskId id) {
    TaskRecord* t = FindTask(id);
    if (!t || t->running) return;
    t->running = true;
    t->h.promise().ready = nullptr;
    t->h.promise().waitingFor = 0;
    t->h.promise().dueKind = Task::promise_type::Due::EachFrame;
    Task::CoHandle h = t->h;
    h.resume();
    // `t` may dangle: the task may have started others and grown the vector.
    FinishTaskIfDone(id);
}

void World::FinishTaskIfDone(TaskId id) {
    TaskRecord* t = FindTask(id);
    if (!t) return;
    t->running = false;
    if (t->cancelled || t->h.done() || t->h.promise().finished) {
        Task::CoHandle h = t->h;
        tasks_.erase(tasks_.begin() + (t - tasks_.data()));
        h.destroy();
        // Whoever waited for this task goes on now, not a frame later: chains of
        // requests then cost no extra frame per step.
        std::vector<TaskId> waiters;
        for (auto& other : tasks_)
            if (other.h.promise().waitingFor == id && !other.running && !other.cancelled)
                waiters.push_back(other.id);
        for (auto w : waiters) ResumeTask(w);
    }
}

bool World::IsTaskRunning(TaskId id) const {
    return id && FindTask(id) != nullptr;
}

Handle World::TaskOwner(TaskId id) const {
    const TaskRecord* t = FindTask(id);
    return t ? t->owner : Handle{};
}

void World::StopTask(TaskId id) {
    TaskRecord* t = FindTask(id);
    if (!t) return;
    if (t->running) {
        t->cancelled = true;  // destroyed when it next suspends
        return;
    }
    Task::CoHandle h = t->h;
    tasks_.erase(tasks_.begin() + (t - tasks_.data()));
    h.destroy();
}

void World::StopTasksOf(Handle owner) {
    std::vector<TaskId> ids;
    for (auto& t : tasks_)
        if (t.owner == owner) ids.push_back(t.id);
    for (auto id : ids) StopTask(id);
}

void World::RunTasks() {
    std::vector<TaskId> ids;
    for (auto& t : tasks_) ids.push_back(t.id);
    for (auto id : ids) {
        TaskRecord* t = FindTask(id);
        if (!t || t->running || t->cancelled) continue;
        auto& ready = t->h.promise().ready;
        if (ready && !ready()) continue;
        ResumeTask(id);
    }
}

bool TaskChildAwaiter::await_suspend(Task::CoHandle parent) {
    World* w = parent.promise().world;
    TaskId parentId = parent.promise().id;
    Handle owner = w->TaskOwner(parentId);
    childId = w->StartTask(owner, std::move(child));
    if (!w->IsTaskRunning(childId)) return false;  // finished inside its first step
    TaskId id = childId;
    parent.promise().ready = [w, id] { return !w->IsTaskRunning(id); };
    parent.promise().waitingFor = id;
    parent.promise().dueKind = Task::promise_type::Due::OtherTask;
    return true;
}

void Wait::Seconds::await_suspend(Task::CoHandle h) {
    World* w = h.promise().world;
    double due = w->GetTime().time + seconds;
    h.promise().ready = [w, due] { return w->GetTime().time >= due; };
    h.promise().dueKind = Task::promise_type::Due::Scaled;
    h.promise().due = due;
}

void Wait::RealSeconds::await_suspend(Task::CoHandle h) {
    World* w = h.promise().world;
    double due = w->GetTime().realtime + seconds;
    h.promise().ready = [w, due] { return w->GetTime().realtime >= due; };
    h.promise().dueKind = Task::promise_type::Due::Real;
    h.promise().due = due;
}

void Wait::NextFrame::await_suspend(Task::CoHandle h) {
    World* w = h.promise().world;
    int64_t frame = w->GetTime().frameCount;
    h.promise().ready = [w, frame] { return w->GetTime().frameCount > frame; };
}

bool Wait::ForTask::await_ready() const {
    return false;  // task ids are per World: the waiter's World is known only below
}

bool Wait::ForTask::await_suspend(Task::CoHandle h) {
    World* w = h.promise().world;
    if (!w->IsTaskRunning(id)) return false;  // over already: goes on at once
    TaskId other = id;
    h.promise().ready = [w, other] { return !w->IsTaskRunning(other); };
    h.promise().waitingFor = other;
    h.promise().dueKind = Task::promise_type::Due::OtherTask;
    return true;
}

}  // namespace zs
