// HTTP requests to peers that keep them waiting: a host name that takes long to
// resolve, a server that takes the connection and never says a word. The frame never
// waits, neither while the name is looked up, nor when the request is dropped or
// times out before the answer. getaddrinfo is replaced in this program (names under
// "slow-dns.test" take 6 s and are not found; every other name goes to the system's).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "platform/net/http.h"
#include "platform/object/world.h"
#include "platform/storage/settings.h"

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    std::string_view name = node ? node : "";
    if (name.ends_with("slow-dns.test")) {
        std::this_thread::sleep_for(std::chrono::seconds(6));
        return EAI_NONAME;
    }
    return real(node, service, hints, res);
}

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

class HttpDns : public ::testing::Test {
  protected:
    void SetUp() override { zs::Settings::Global() = zs::Settings(); }
    void TearDown() override { zs::Settings::Global() = zs::Settings(); }
    // One frame, timed: the requests' poller runs in it.
    double Frame() {
        auto t0 = Clock::now();
        world.Step(1.0 / 60);
        return Since(t0);
    }
    zs::World world;
};

// A loopback port that takes connections (the kernel completes them) and never
// reads or answers.
struct SilentServer {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentServer() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), n) == 0 && listen(fd, 16) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd); }
};

// Each frame is timed against a bound far above a frame's cost and far below the
// peers' waits (the resolver's 6 s, the silent server's forever), with room for a loaded machine
// under the sanitizers.
TEST_F(HttpDns, NoFrameWaitsForASlowResolverOrASilentServer) {
    SilentServer silent;
    ASSERT_GT(silent.port, 0);
    std::string port = std::to_string(silent.port);
    struct Case {
        const char* what;
        std::string url;
        double timeout;  // for the connection and for the whole request
        bool dropMidway;
    } cases[] = {
        {"the request times out before the name is found", "http://api.slow-dns.test/", 1, false},
        {"the request is dropped while the name is looked up", "http://api.slow-dns.test/", 30,
         true},
        {"the name is not found", "http://api.slow-dns.test/", 30, false},
        {"a server that never answers the request", "http://127.0.0.1:" + port + "/", 1, false},
        {"a server that never answers the TLS handshake", "https://127.0.0.1:" + port + "/", 1,
         false},
    };
    for (const auto& c : cases) {
        zs::Settings::Global().Set("httpConnectTimeout", c.timeout);
        zs::Settings::Global().Set("httpTimeout", c.timeout);
        auto start = Clock::now();
        auto req = zs::Http::PostForm(c.url, "a=1");
        double longest = 0;
        for (int i = 0; i < 5; ++i) longest = std::max(longest, Frame());
        if (c.dropMidway) {
            auto t0 = Clock::now();
            req.reset();
            longest = std::max(longest, Since(t0));
        } else {
            while (!req->IsDone() && Since(start) < 15) {
                longest = std::max(longest, Frame());
                zs::Http::WaitForActivity(5);
            }
            ASSERT_TRUE(req->IsDone()) << c.what;
            EXPECT_FALSE(req->Ok()) << c.what;
            if (c.timeout < 6) {
                EXPECT_LT(Since(start), 4.5) << c.what;
            }
        }
        EXPECT_LT(longest, 1.0) << c.what;
        // The next case starts once this one's resolver thread has given up.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace
