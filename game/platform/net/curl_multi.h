#pragma once
// The process's one libcurl multi handle for the HTTP requests (http.h); used only
// inside this folder. A transfer joins with the function to call when it finishes;
// the pollers of the worlds the transfers were started in advance them all, once per
// frame; a transfer that goes before it finished leaves unheard. Everything runs on
// the main thread, and nothing here waits on the network: HTTP never blocks inside
// libcurl's multi interface, names are resolved on libcurl's resolver thread.
#include <cstdint>
#include <functional>

namespace zs {

class World;

class CurlMulti {
  public:
    // Adds `easy` (a CURL*) and kicks it off (name resolution, connect); `done` is
    // called with curl's result code in a later Poll. False, with nothing added, when
    // curl refuses the handle.
    static bool Add(void* easy, std::function<void(int curlCode)> done);
    // Takes `easy` out before its owner cleans it up; one that finished is already out.
    static void Remove(void* easy);
    // Advances every transfer and tells the finished ones.
    static void Poll();
    // A poller on `world` that polls once per frame of it, however many transfers
    // registered one (it is the caller's to remove).
    static uint64_t AddPoller(World& world);
    // Waits up to `ms` for socket activity on any transfer (headless loops, tests).
    static void WaitForActivity(int ms);
};

}  // namespace zs
