// The console on the admin listener: mounted at /console/ before the listener starts, answering
// 503 until the console is attached (once the database is open) and after it is detached.
#pragma once

#include <atomic>

#include "server/admin_listener.h"
#include "server/console/console.h"

namespace zestory::server::console {

class ConsoleMount {
  public:
    void mount(AdminListener& listener);
    // Null detaches. The console must outlive the listener's requests that may still use it
    // (stop the listener before destroying it).
    void attach(Console* console) { console_.store(console); }

  private:
    std::atomic<Console*> console_{nullptr};
};

}  // namespace zestory::server::console
