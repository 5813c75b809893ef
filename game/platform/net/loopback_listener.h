#pragma once
// A one-shot web listener on 127.0.0.1 for a browser sign-in's redirect: the system picks
// the port, the browser comes back to http://127.0.0.1:PORT/..., the game reads the request
// line and answers with a page. Polled once a frame, never blocking; one connection at a
// time, its head bounded in size and time.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zs {

class LoopbackListener {
  public:
    static constexpr size_t kMaxHeadBytes = 8192;

    LoopbackListener() = default;
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Listens on 127.0.0.1 at a port of the system's choosing; false with `error` set.
    bool Start(std::string* error);
    bool Listening() const { return listenFd_ >= 0; }
    uint16_t Port() const { return port_; }

    // The target of a GET that has come in whole ("/callback?code=..."), once; the request
    // then waits for Answer. Anything else (another method, a head past the bound or slower
    // than a few seconds) is answered 400 and dropped.
    std::optional<std::string> Poll();
    // Answers the request Poll returned, and closes its connection.
    void Answer(int status, const std::string& html);
    // Closes the listener and any connection.
    void Stop();

  private:
    void DropClient();
    int listenFd_ = -1, clientFd_ = -1;
    uint16_t port_ = 0;
    std::string head_;
    bool waiting_ = false;  // a request was returned and waits for its answer
    std::chrono::steady_clock::time_point clientSince_;
};

}  // namespace zs
