// The World's delayed calls (a function called once its owner's scaled time has
// come, dropped with its owner) and its pollers (called every frame).
#include <algorithm>

#include "platform/object/world.h"

namespace zs {

// The due moment is fixed here on the scaled clock: at time 12.0 a delay of 1.5 seconds gives
// 13.5, and RunInvokes only compares against that sum.
uint64_t World::Invoke(Handle owner, double seconds, std::function<void()> fn) {
    uint64_t id = nextInvokeId_++;
    invokes_.push_back({id, owner, time_.time + seconds, std::move(fn)});
    return id;
}

void World::CancelInvoke(uint64_t id) {
    invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(),
                                  [&](const InvokeRecord& r) { return r.id == id; }),
                   invokes_.end());
}

bool World::IsInvokePending(uint64_t id) const {
    return std::any_of(invokes_.begin(), invokes_.end(),
                       [&](const InvokeRecord& r) { return r.id == id; });
}

void World::RunInvokes() {
    // Ids are gathered first because a called function may add or cancel calls, which would upset
    // a walk over invokes_. A call it adds waits for the next run, even with zero delay.
    std::vector<uint64_t> due;
    for (auto& r : invokes_)
        if (r.due <= time_.time) due.push_back(r.id);
    for (auto id : due) {
        auto it = std::find_if(invokes_.begin(), invokes_.end(),
                               [&](const InvokeRecord& r) { return r.id == id; });
        // A function run earlier in this batch has cancelled this one.
        if (it == invokes_.end()) continue;
        // Taken out before the call: fn may grow invokes_ and invalidate the iterator, and its own
        // id no longer counts as pending.
        auto fn = std::move(it->fn);
        Handle owner = it->owner;
        invokes_.erase(it);
        if (Object* o = Get(owner); o && !o->pendingDestroy_) fn();
    }
}

uint64_t World::AddPoller(std::function<void()> poll, double idleInterval) {
    pollers_.push_back({nextPollerId_, std::move(poll), std::max(0.0, idleInterval)});
    return nextPollerId_++;
}

void World::RemovePoller(uint64_t id) {
    pollers_.erase(
        std::remove_if(pollers_.begin(), pollers_.end(), [&](const auto& p) { return p.id == id; }),
        pollers_.end());
}

}  // namespace zs
