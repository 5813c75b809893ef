/*
 * Gives server tests their surroundings: temporary folders, fresh databases, HTTP and raw socket
 * clients, and a server run either inside the test or as a child process. An in-process server
 * opens its storage, builds the limits and backend on it, listens on a free loopback port and is
 * then called through a client that keeps its connection. The child process is known only by its
 * output, from which the ports are read. Request bodies are built from the protocol's own action
 * table, so both kinds of server get the same form encoding.
 */
#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "protocol/form.h"
#include "server/sessions.h"

namespace zestory::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The process id separates test programs running at once and the counter separates calls within
// one. The random part helps when a process id comes round again and an old folder or schema is
// still there. A result looks like "4711_0_53120".
std::string unique_suffix() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    return std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(rd() % 100000);
}

}  // namespace

TempDir::TempDir() {
    path_ = std::filesystem::temp_directory_path() / ("zestory_test_" + unique_suffix());
    std::filesystem::create_directories(path_);
}

// The error code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// PostgreSQL is listed even when no cluster is configured, so its tests appear as skipped instead
// of vanishing.
std::vector<std::string> engines() {
    return {"sqlite", "postgres"};
}

// SQLite needs only a folder and is always available; PostgreSQL needs a non-empty address in the
// environment.
bool engine_available(const std::string& engine) {
    if (engine == "sqlite") return true;
    const char* url = std::getenv("ZESTORY_TEST_PG_URL");
    if (url && *url) return true;
    // In CI the cluster is part of the run: without it the engine fails instead of skipping.
    const char* ci = std::getenv("CI");
    if (ci && std::string_view(ci) == "true")
        ADD_FAILURE() << "CI=true but ZESTORY_TEST_PG_URL is not set";
    return false;
}

// SQLite gets an unused file name in the test's folder. PostgreSQL keeps the configured database
// but points search_path to a schema name of its own; %3D is an encoded "=", so the option reads
// -csearch_path=t_4711_0_53120. Ask engine_available() first: the variable is read here without
// another check.
std::string fresh_database_url(const std::string& engine, const TempDir& dir) {
    if (engine == "sqlite") return "sqlite:" + (dir.path() / ("db_" + unique_suffix())).string();
    std::string url = std::getenv("ZESTORY_TEST_PG_URL");
    // An address that already has parameters is extended with "&", otherwise "?" starts them.
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += "options=-csearch_path%3Dt_" + unique_suffix();
    return url;
}

// Holds one connection that is kept open between requests. connected turns false when an exchange
// fails or the server announces a close, and the next exchange then connects anew.
struct HttpClient::Impl {
    asio::io_context ioc;
    beast::tcp_stream stream{ioc};
    beast::flat_buffer buffer;
    std::uint16_t port;
    bool connected = false;

    void connect() {
        stream.close();
        stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        // Bytes left over from the old connection would otherwise be parsed as the start of the
        // next reply.
        buffer.clear();
        connected = true;
    }

    // Tries at most twice. A server may close a kept connection while it is idle, which shows only
    // when the next request is written or its reply read. Such an error on the first try leads to
    // a new connection and a second send; other errors, and a failure of the second try, throw.
    Response exchange(http::request<http::string_body>& req) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!connected) connect();
            beast::error_code ec;
            stream.expires_after(std::chrono::seconds(30));
            http::write(stream, req, ec);
            http::response<http::string_body> res;
            if (!ec) http::read(stream, buffer, res, ec);
            if (ec) {
                connected = false;
                if (attempt == 0 &&
                    (ec == http::error::end_of_stream || ec == asio::error::connection_reset ||
                     ec == asio::error::broken_pipe || ec == asio::error::eof)) {
                    continue;
                }
                throw std::runtime_error("http exchange failed: " + ec.message());
            }
            // The server will close after this reply, so the next request must not use the
            // connection.
            if (!res.keep_alive()) connected = false;
            return Response{static_cast<int>(res.result_int()), res.body()};
        }
        throw std::runtime_error("http exchange failed");
    }
};

// Only stores the port; the first request connects.
HttpClient::HttpClient(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    impl_->port = port;
}
HttpClient::~HttpClient() = default;

Response HttpClient::post(const std::string& body, const std::string& target) {
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/x-www-form-urlencoded");
    req.keep_alive(true);
    req.body() = body;
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    return impl_->exchange(req);
}

Response HttpClient::get(const std::string& target) {
    http::request<http::string_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.keep_alive(true);
    return impl_->exchange(req);
}

int connect_loopback(std::uint16_t port, const char* from, int rcvbuf) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // Set before connecting, because TCP settles the window scaling during the handshake. A small
    // buffer lets a test play a slow reader.
    if (rcvbuf != 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (from != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Collects bytes until the peer closes, an error occurs or nothing arrives for wait_ms. The wait
// starts anew after each piece, so it limits silence and not the total time. With head_only it
// stops once the blank line after the headers is in, and some of the body may already be included.
// The socket stays open.
std::string read_reply(int fd, int wait_ms, bool head_only) {
    std::string out;
    char buf[65536];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (head_only && out.find("\r\n\r\n") != std::string::npos) break;
    }
    return out;
}

// Sends the bytes exactly as given, so a test can send requests that an HTTP library would not
// build. An empty result means either no connection or no reply.
std::string raw_exchange(std::uint16_t port, const std::string& bytes, bool close_write,
                         int wait_ms) {
    int fd = connect_loopback(port);
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL
        // turns a write to a closed connection into an error; SIGPIPE would otherwise end the test
        // program.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close early on a refused request
        sent += static_cast<std::size_t>(n);
    }
    // Closes only the sending side: the server sees the end of the input and can still answer.
    if (close_write) ::shutdown(fd, SHUT_WR);
    std::string out = read_reply(fd, wait_ms);
    ::close(fd);
    return out;
}

// In "HTTP/1.1 200 OK" the status starts at offset 9 and ends at 12, hence the least length of 12.
// Anything else, also an empty reply, gives 0.
int status_of(const std::string& raw) {
    if (raw.rfind("HTTP/1.", 0) != 0 || raw.size() < 12) return 0;
    return std::atoi(raw.substr(9, 3).c_str());
}

// Builds the form for an action: the API key, the action's flag, then all of its fields in the
// table's order. A field missing from values is sent empty, a name given twice uses its last
// value, and a name the action does not have is left out.
std::string action_body(protocol::Action action,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    const protocol::ActionInfo& info = protocol::action_info(action);
    protocol::Form form{{std::string(protocol::kApiKeyField), kApiKey},
                        {std::string(info.name), std::string(protocol::kFlagValue)}};
    for (std::string_view name : info.fields) {
        std::string value;
        for (const auto& [k, v] : values) {
            if (k == name) value = v;
        }
        form.emplace_back(std::string(name), value);
    }
    return protocol::encode_form(form);
}

// The rates are set far above what a test sends, so limits do not disturb tests about other
// things. A test of a limit lowers that one in its copy.
server::Settings test_settings() {
    server::Settings s;
    s.api_key = kApiKey;
    s.access_log = false;
    s.io_threads = 2;
    s.worker_threads = 16;
    s.limits.requests_per_second = 1e6;
    s.limits.request_burst = 1e6;
    s.limits.player_writes_per_second = 1e6;
    s.limits.player_write_burst = 1e6;
    s.limits.creations_per_second = 1e6;
    s.limits.creation_burst = 1e6;
    s.limits.reply_bytes_per_second = 1e12;
    s.limits.reply_byte_burst = 1e12;
    return s;
}

// Built from the bottom up, since each part gets a reference or pointer to the ones before it:
// storage, limits, backend, HTTP server. Time comes from clock_, which begins at start. A step
// that fails throws with its error text.
TestServer::TestServer(const std::string& url, server::Settings settings,
                       std::function<void(std::string_view)> failure_hook,
                       const server::DrawKey* key, std::int64_t start)
    : settings_(std::move(settings)), clock_(start) {
    std::string error;
    storage_ = server::open_storage(url, error, settings_.statement_timeout_ms);
    if (!storage_) throw std::runtime_error("cannot open test storage: " + error);
    limits_ = std::make_unique<server::Limits>(settings_.limits);
    backend_ = std::make_unique<server::Backend>(*storage_, settings_, clock_, limits_.get(), key);
    // With a draw key the anchors are published before the server listens, so no request can
    // arrive ahead of them.
    if (key && !backend_->publish_anchors(error)) throw std::runtime_error(error);
    http_ = std::make_unique<server::HttpServer>(settings_, backend_.get(), limits_.get());
    // Port 0 lets the system choose a free one; port() gives the real number for the client.
    if (!http_->listen("127.0.0.1", 0, error)) throw std::runtime_error(error);
    // Set before start(), so no request is served without the hook.
    if (failure_hook) http_->set_failure_hook_for_tests(std::move(failure_hook));
    http_->start();
    port_ = http_->port();
    client_ = std::make_unique<HttpClient>(port_);
}

// The client's connection is closed first, then the server is stopped while the backend and
// storage it uses still exist.
TestServer::~TestServer() {
    client_.reset();
    http_->stop();
}

// For actions that should be answered with 200. Another status fails the test but still returns
// the body; use the client directly where a different status is expected.
std::string TestServer::call(protocol::Action action,
                             const std::vector<std::pair<std::string, std::string>>& values) {
    Response r = client_->post(action_body(action, values));
    EXPECT_EQ(r.status, 200) << protocol::action_info(action).name << ": " << r.body;
    return r.body;
}

// Opens the session directly in the storage, which gets only the token's hash; the token itself
// stays in sessions_. It is kept there before the login request, because as() looks it up to send
// it. The session runs from the server clock's present time for lifetime.
void SignedInPlayers::sign_in(const std::string& id, std::int64_t lifetime) {
    const std::string token = server::new_session_token();
    const std::int64_t now = server_.clock().now();
    server_.storage().open_session(server::StoredSession{
        0, server::session_token_hash(token), id, "device", now, now + lifetime, now, {}});
    sessions_[id] = token;
    Response r = as(id, protocol::Action::set_login_data,
                    {{"user_id", id},
                     {"email", id + "@example.org"},
                     {"first_name", "Ann"},
                     {"last_name", "Lee"},
                     {"photo_url", ""}});
    EXPECT_EQ(r.status, 200) << r.body;
}

// Adds the player's session token to the action's form. An id that never signed in has no token,
// so the field is sent empty.
Response SignedInPlayers::as(const std::string& id, protocol::Action action,
                             const std::vector<std::pair<std::string, std::string>>& own) {
    protocol::Form session{{std::string(protocol::kSessionField), sessions_[id]}};
    return server_.post(action_body(action, own) + "&" + protocol::encode_form(session));
}

// Starts the server program and returns when its ready lines are in, its output has ended or 20
// seconds have passed. Standard output comes through a pipe, from which the ports are read.
ServerProcess::ServerProcess(const std::vector<std::string>& given,
                             const std::vector<std::string>& env, int max_files) {
    // The operators' listener takes a free port unless the test names one (its default port
    // would be shared by every test running at once).
    std::vector<std::string> args = given;
    bool admin = true;
    auto named = std::find(args.begin(), args.end(), "--admin-listen");
    if (named == args.end()) {
        // The admin command is no server and gets no listener option.
        if (args.empty() || args[0] != "admin") {
            args.insert(args.begin(), {"--admin-listen", "127.0.0.1:0"});
        }
    } else {
        // A listener option with an empty value turns the operators' listener off, so no ready
        // line is expected for it.
        admin = std::next(named) != args.end() && !std::next(named)->empty();
    }
    static std::atomic<int> counter{0};
    // Standard error goes to a file, not a pipe: the child cannot block on a full pipe that nobody
    // reads, and the text can be read while it runs.
    stderr_file_ =
        std::filesystem::temp_directory_path() /
        ("zestory_server_stderr_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    int out_pipe[2];
    if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out_pipe[1], 1);
        int err = open(stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        // The test's own descriptors stay out of the child: a server under a low descriptor
        // limit has only its own.
        close_range(3, ~0u, 0);
        // putenv keeps the pointer instead of copying; env is still alive when execv passes the
        // environment on.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        if (max_files > 0) {
            rlimit r{static_cast<rlim_t>(max_files), static_cast<rlim_t>(max_files)};
            setrlimit(RLIMIT_NOFILE, &r);
        }
        std::vector<char*> argv;
        std::string bin = ZESTORY_SERVER_BIN;
        argv.push_back(bin.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and the buffered output
        // copied from the test program, which would otherwise run or appear twice.
        _exit(127);
    }
    // While the parent held the writing end open, reading would never report the end of output
    // when the child dies.
    close(out_pipe[1]);
    stdout_fd_ = out_pipe[0];
    // Wait (bounded) for the ready line(s) or the end of output.
    bool tls = false;
    for (const std::string& a : args) tls = tls || a == "--listen-tls";
    auto lines = [&] { return std::count(stdout_text_.begin(), stdout_text_.end(), '\n'); };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // One line for the plain listener, one more with TLS and one more for the operators: three
    // when all are on.
    const long expected = (tls ? 2 : 1) + (admin ? 1 : 0);
    while (lines() < expected && std::chrono::steady_clock::now() < deadline) {
        pollfd p{stdout_fd_, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is checked even when the server prints
        // nothing.
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(stdout_fd_, buf, sizeof buf);
        if (n <= 0) break;
        stdout_text_.append(buf, static_cast<std::size_t>(n));
    }
    const std::string prefix = "listening on 127.0.0.1:";
    // The text must begin with this prefix. The operators' line contains the same words after
    // "admin ", so a search anywhere could pick up the wrong port.
    if (stdout_text_.rfind(prefix, 0) == 0) {
        port_ = static_cast<std::uint16_t>(std::atoi(stdout_text_.c_str() + prefix.size()));
    }
}

ServerProcess::~ServerProcess() {
    // SIGKILL cannot be caught or ignored, so the wait inside stop() comes to an end.
    if (pid_ > 0) stop(SIGKILL);
    if (stdout_fd_ >= 0) close(stdout_fd_);
    std::error_code ec;
    std::filesystem::remove(stderr_file_, ec);
}

// Sends the signal and waits for the exit. Returns the exit code, or 128 plus the signal that
// ended the process, so 137 for SIGKILL (9). Clearing pid_ makes a second call return -1 instead
// of signalling a process that may have got the same id.
int ServerProcess::stop(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// Searches all the output collected at the start, since this line need not be the first. Returns 0
// if it was not printed.
std::uint16_t ServerProcess::admin_port() const {
    const std::string prefix = "admin listening on 127.0.0.1:";
    auto at = stdout_text_.find(prefix);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::atoi(stdout_text_.c_str() + at + prefix.size()));
}

std::uint16_t ServerProcess::tls_port() const {
    const std::string prefix = "listening with TLS on 127.0.0.1:";
    auto at = stdout_text_.find(prefix);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::atoi(stdout_text_.c_str() + at + prefix.size()));
}

// Runs the admin command through the shell and returns its exit code with both output streams
// merged. The single quotes keep spaces and "$" in an argument literal, so an argument must not
// contain a single quote itself. The code is -1 if the shell could not be started or was ended by
// a signal.
std::pair<int, std::string> run_admin(const std::vector<std::string>& args) {
    std::string cmd = std::string(ZESTORY_SERVER_BIN) + " admin";
    for (const std::string& a : args) cmd += " '" + a + "'";
    FILE* f = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    while (f && std::fgets(buf, sizeof buf, f)) out += buf;
    int status = f ? pclose(f) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Reads the file anew each time, so it also works after stop(), until the destructor removes the
// file.
std::string ServerProcess::stderr_text() const {
    std::ifstream in(stderr_file_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps empty pieces: "a&&b" split at "&" gives "a", "" and "b", and an empty text gives one empty
// piece. The separator must not be empty, or the position would never move on.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (true) {
        std::size_t at = text.find(sep, from);
        out.push_back(text.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos) return out;
        from = at + sep.size();
    }
}

}  // namespace zestory::test
