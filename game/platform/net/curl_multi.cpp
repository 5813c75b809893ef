/*
 * Runs libcurl transfers on one multi handle shared by the whole process. Add joins an easy handle
 * and stores its callback in the live map; Poll advances the transfers, takes finished ones out
 * and calls their callbacks. Remove drops a transfer without calling anything. The shared state
 * has no lock, so all calls belong on one thread.
 */
#include "platform/net/curl_multi.h"

#include <curl/curl.h>

#include <unordered_map>
#include <utility>

#include "platform/object/world.h"

namespace zs {
namespace {

struct Multi {
    CURLM* handle = nullptr;
    std::unordered_map<CURL*, std::function<void(int)>> live;  // transfers not yet finished
    Multi() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle = curl_multi_init();
    }
    ~Multi() {
        // Transfers still alive at exit keep their easy handles; the OS reclaims them.
        curl_multi_cleanup(handle);
    }
};

Multi& TheMulti() {
    static Multi m;
    return m;
}

}  // namespace

bool CurlMulti::Add(void* easy, std::function<void(int)> done) {
    Multi& m = TheMulti();
    CURL* e = static_cast<CURL*>(easy);
    if (!m.handle || curl_multi_add_handle(m.handle, e) != CURLM_OK) return false;
    m.live[e] = std::move(done);
    int running = 0;
    // A transfer that already ends here is not lost: its message stays queued in curl until Poll
    // reads it.
    curl_multi_perform(m.handle, &running);
    return true;
}

void CurlMulti::Remove(void* easy) {
    Multi& m = TheMulti();
    auto it = m.live.find(static_cast<CURL*>(easy));
    if (it == m.live.end()) return;
    curl_multi_remove_handle(m.handle, it->first);
    m.live.erase(it);
}

void CurlMulti::Poll() {
    Multi& m = TheMulti();
    if (m.live.empty()) return;
    int running = 0;
    curl_multi_perform(m.handle, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m.handle, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* e = msg->easy_handle;
        // Copied now because removing the handle below invalidates msg.
        CURLcode code = msg->data.result;
        auto it = m.live.find(e);
        if (it == m.live.end()) continue;
        std::function<void(int)> done = std::move(it->second);
        // The transfer is out of the map and of curl before its callback runs, so the callback may
        // add or remove transfers.
        m.live.erase(it);
        curl_multi_remove_handle(m.handle, e);
        if (done) done(code);
    }
}

uint64_t CurlMulti::AddPoller(World& world) {
    World* w = &world;
    return world.AddPoller([w] {
        static const World* lastWorld = nullptr;
        static int64_t lastFrame = -1;
        // These statics are shared by every poller made here, so the second and later ones of a
        // world return early within a frame.
        if (w == lastWorld && w->GetTime().frameCount == lastFrame) return;
        lastWorld = w;
        lastFrame = w->GetTime().frameCount;
        Poll();
    });
}

void CurlMulti::WaitForActivity(int ms) {
    Multi& m = TheMulti();
    if (m.live.empty()) return;
    curl_multi_poll(m.handle, nullptr, 0, ms, nullptr);
}

}  // namespace zs
