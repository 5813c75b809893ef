#include "platform/net/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zs {
namespace {

// Counted from accept, and checked when Poll finds the head still incomplete.
constexpr auto kHeadTime = std::chrono::seconds(5);

const char* ReasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        default:
            return "Bad Request";
    }
}

// Writes all of `bytes` to a socket, waiting at most about a second in all.
void SendAll(int fd, const std::string& bytes) {
    // The client socket was accepted non-blocking; left so, a full send buffer would end the loop
    // with the page half sent.
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE,
        // which by default ends the process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        sent += size_t(n);
    }
}

}  // namespace

LoopbackListener::~LoopbackListener() {
    Stop();
}

bool LoopbackListener::Start(std::string* error) {
    Stop();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads the choice back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The message is built before close, which may change errno.
        if (error) *error = std::string("listening on 127.0.0.1: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Members are set only once every step has succeeded, so a failed Start leaves the listener
    // stopped.
    listenFd_ = fd;
    port_ = ntohs(addr.sin_port);
    return true;
}

void LoopbackListener::DropClient() {
    if (clientFd_ >= 0) ::close(clientFd_);
    clientFd_ = -1;
    head_.clear();
    waiting_ = false;
}

void LoopbackListener::Stop() {
    DropClient();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    port_ = 0;
}

std::optional<std::string> LoopbackListener::Poll() {
    if (listenFd_ < 0 || waiting_) return std::nullopt;
    if (clientFd_ < 0) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return std::nullopt;
        clientFd_ = fd;
        clientSince_ = std::chrono::steady_clock::now();
    }
    char buf[2048];
    for (;;) {
        ssize_t n = ::recv(clientFd_, buf, sizeof buf, 0);
        if (n > 0) {
            head_.append(buf, size_t(n));
            // Stops a client that keeps sending: head_ passes the bound by at most one buffer.
            if (head_.size() > kMaxHeadBytes) break;
            continue;
        }
        if (n == 0) {  // closed before a whole head
            DropClient();
            return std::nullopt;
        }
        if (errno == EINTR) continue;
        break;  // nothing more for now
    }
    // The whole head is searched on each call, since the blank line may arrive split between two
    // reads.
    size_t end = head_.find("\r\n\r\n");
    // A head past the bound is refused however it ends.
    if ((end == std::string::npos ? head_.size() : end + 4) > kMaxHeadBytes) {
        Answer(400, "<p>Bad request.</p>");
        return std::nullopt;
    }
    if (end == std::string::npos) {
        if (std::chrono::steady_clock::now() - clientSince_ > kHeadTime)
            Answer(400, "<p>Bad request.</p>");
        return std::nullopt;
    }
    // "GET /path?query HTTP/1.1"
    size_t lineEnd = head_.find("\r\n");
    std::string line = head_.substr(0, lineEnd);
    size_t sp1 = line.find(' ');
    // Without the npos check, sp1 + 1 would wrap to 0 and search the line from its start.
    size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    // "GET /a?b=1 HTTP/1.1" has sp1 = 3 and sp2 = 10, so the target is the 6 characters from index
    // 4, "/a?b=1".
    if (sp2 == std::string::npos || line.compare(0, sp1, "GET") != 0 ||
        line.compare(sp2 + 1, 5, "HTTP/") != 0) {
        Answer(400, "<p>Bad request.</p>");
        return std::nullopt;
    }
    waiting_ = true;
    return line.substr(sp1 + 1, sp2 - sp1 - 1);
}

void LoopbackListener::Answer(int status, const std::string& html) {
    // With no client, as after Stop or a second Answer, nothing is sent.
    if (clientFd_ < 0) return;
    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Zestory</title>"
        "</head><body style=\"font-family:sans-serif;text-align:center;"
        "margin-top:4em\">" +
        html + "</body></html>";
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) +
                        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                        std::to_string(page.size()) +
                        "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + page;
    SendAll(clientFd_, reply);
    // Closing keeps the promise of "Connection: close" and clears waiting_, so Poll can accept the
    // next client.
    DropClient();
}

}  // namespace zs
