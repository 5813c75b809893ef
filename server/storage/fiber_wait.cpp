/*
 * Keeps one pointer per thread to its running fiber, null until first set.
 */
#include "server/storage/fiber_wait.h"

namespace zestory::server {

namespace {
thread_local LoopFiber* running = nullptr;
}

LoopFiber* LoopFiber::current() {
    return running;
}

void LoopFiber::set_current(LoopFiber* fiber) {
    running = fiber;
}

}  // namespace zestory::server
