// Shared helpers of the server tests: temp dirs, engine URLs, an in-process server on a manual
// clock, a small HTTP client, and a launcher for the real zestory-server binary.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/actions.h"
#include "server/backend.h"
#include "server/clock.h"
#include "server/http_server.h"
#include "server/settings.h"
#include "server/storage/storage.h"

namespace zestory::test {

inline constexpr const char* kApiKey = "k3y0123456789abcdefghijklmnopqrstuvwxyz0";
// A start time on a whole minute, so draws on a 60-second schedule fall on round numbers.
inline constexpr std::int64_t kT0 = 1'800'000'000;

// A fresh directory removed when the object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// "sqlite" always; "postgres" only when ZESTORY_TEST_PG_URL is set.
std::vector<std::string> engines();
// Whether the engine can run here (false for postgres without ZESTORY_TEST_PG_URL).
bool engine_available(const std::string& engine);
// A database URL of the engine that no other test uses: a new SQLite file in `dir`, or a new
// schema in the PostgreSQL test database.
std::string fresh_database_url(const std::string& engine, const TempDir& dir);

struct Response {
    int status = 0;
    std::string body;
};

// A keep-alive HTTP/1.1 connection to 127.0.0.1:port.
class HttpClient {
  public:
    explicit HttpClient(std::uint16_t port);
    ~HttpClient();
    // POSTs a form body to `target`; reconnects once if the server had closed the connection.
    Response post(const std::string& body, const std::string& target = "/");
    Response get(const std::string& target = "/");

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A new TCP connection to 127.0.0.1:port, made from the loopback address `from` when given and
// with a receive buffer of `rcvbuf` bytes when not 0; -1 when it fails.
int connect_loopback(std::uint16_t port, const char* from = nullptr, int rcvbuf = 0);
// What arrives on `fd` until the peer closes or `wait_ms` pass without data; with `head_only`,
// only until a whole reply head has come.
std::string read_reply(int fd, int wait_ms, bool head_only = false);
// Sends raw bytes on a new connection, half-closes when `close_write`, and returns everything the
// server sent until it closed (or until `wait_ms` passed without data).
std::string raw_exchange(std::uint16_t port, const std::string& bytes, bool close_write = true,
                         int wait_ms = 3000);
// The status code of the first response in raw bytes, 0 when there is none.
int status_of(const std::string& raw);

// The form a game client would send: api_key, the flag, then the action's own fields in wire
// order, taking their values from `values` (a missing value is sent empty).
// Splits at every `sep`, keeping empty pieces ("a;;b" gives "a", "", "b").
std::vector<std::string> split(const std::string& text, const std::string& sep);

std::string action_body(protocol::Action action,
                        const std::vector<std::pair<std::string, std::string>>& values);

// A server running in this process on loopback, with a manual clock starting at kT0.
class TestServer {
  public:
    // `failure_hook`: see HttpServer::set_failure_hook_for_tests. With `key`, the draws it covers
    // take their seeds from its chain (anchors published first).
    TestServer(const std::string& database_url, server::Settings settings,
               std::function<void(std::string_view)> failure_hook = {},
               const server::DrawKey* key = nullptr, std::int64_t start = kT0);
    TestServer(const std::string& database_url, server::Settings settings,
               const server::DrawKey* key, std::int64_t start = kT0)
        : TestServer(database_url, std::move(settings), {}, key, start) {}
    ~TestServer();
    std::uint16_t port() const { return port_; }
    server::ManualClock& clock() { return clock_; }
    server::Storage& storage() { return *storage_; }
    server::Limits& limits() { return *limits_; }
    server::Backend& backend() { return *backend_; }
    const server::Settings& settings() const { return settings_; }

    // Runs one action over HTTP; fails the test unless the status is 200.
    std::string call(protocol::Action action,
                     const std::vector<std::pair<std::string, std::string>>& values);
    Response post(const std::string& body) { return client_->post(body); }

  private:
    server::Settings settings_;
    server::ManualClock clock_;
    std::unique_ptr<server::Storage> storage_;
    std::unique_ptr<server::Limits> limits_;
    std::unique_ptr<server::Backend> backend_;
    std::unique_ptr<server::HttpServer> http_;
    std::unique_ptr<HttpClient> client_;
    std::uint16_t port_ = 0;
};

// Players signed in on a test server: each one's session made straight in the storage (as
// "open_session" would make it) and its login sent; then requests sent as them, their session
// added after the action's own fields.
class SignedInPlayers {
  public:
    explicit SignedInPlayers(TestServer& server) : server_(server) {}
    // Opens `id`'s session, lasting `lifetime` seconds, and sends its login.
    void sign_in(const std::string& id, std::int64_t lifetime);
    const std::string& session(const std::string& id) { return sessions_[id]; }
    Response as(const std::string& id, protocol::Action action,
                const std::vector<std::pair<std::string, std::string>>& own);

  private:
    TestServer& server_;
    std::map<std::string, std::string> sessions_;
};

// Settings for tests: the test key, no access log, a few threads, limits no test reaches unless
// it sets them.
server::Settings test_settings();

// Runs `zestory-server admin ARGS` (each argument quoted for the shell): its exit status
// and everything it wrote.
std::pair<int, std::string> run_admin(const std::vector<std::string>& args);

// The real zestory-server binary as a child process.
class ServerProcess {
  public:
    // Starts it with the given arguments and environment additions; waits for its
    // "listening on HOST:PORT" line (port() is 0 when the process exited instead). With
    // `max_files` the child's descriptor limit is lowered to it.
    ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  int max_files = 0);
    pid_t pid() const { return pid_; }
    // The "listening with TLS on 127.0.0.1:PORT" line's port, 0 when there is none.
    std::uint16_t tls_port() const;
    // The "admin listening on 127.0.0.1:PORT" line's port (the operators' listener), 0 when
    // there is none. Unless the arguments name "--admin-listen", it is given port 0.
    std::uint16_t admin_port() const;
    ~ServerProcess();
    std::uint16_t port() const { return port_; }
    const std::string& stdout_text() const { return stdout_text_; }
    // Sends `signal` and waits; returns the exit status (or 128 + signal when killed).
    int stop(int signal);
    // Everything written to stderr so far (after stop: all of it).
    std::string stderr_text() const;

  private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::filesystem::path stderr_file_;
    std::string stdout_text_;
    std::uint16_t port_ = 0;
};

}  // namespace zestory::test
