#pragma once
// A real SMTP server for tests: smtp_server.py (python3-aiosmtpd) on a free
// loopback port (or a given one, to come back where it was), with STARTTLS and a
// throwaway certificate authority, or in plain mode without STARTTLS. The
// messages it accepted are read back from its folder. Certificates are made once
// per test program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/smtp.h"

namespace zestory::test {

inline const char* kSmtpPython = "/usr/bin/python3";

inline std::string SmtpScript() {
    return std::string(ZESTORY_SOURCE_DIR) + "/tests/server/smtp_server.py";
}

// The folder with ca.pem, other-ca.pem, server.pem and server.key (made on first use).
inline const std::string& SmtpCertDir() {
    struct Dir {
        std::string path;
        Dir() {
            char tmpl[] = "/tmp/zestory-mailcerts.XXXXXX";
            if (!mkdtemp(tmpl)) return;
            path = tmpl;
            std::string cmd = std::string(kSmtpPython) + " " + SmtpScript() + " certs " + path;
            if (std::system(cmd.c_str()) != 0) {
                std::filesystem::remove_all(path);
                path.clear();
            }
        }
        ~Dir() {
            if (!path.empty()) std::filesystem::remove_all(path);
        }
    };
    static Dir dir;
    return dir.path;
}

struct ReceivedMail {
    std::string mailFrom;
    std::vector<std::string> rcptTos;
    std::string data;  // the message as it arrived after DATA
    bool tls = false;
    bool authenticated = false;
};

// How the test server misbehaves (all off: a good server).
struct SmtpBehaviour {
    bool plain = false;       // no STARTTLS offered
    std::string refuse;       // a recipient refused at RCPT (550)
    std::string refuseData;   // a recipient whose message is refused after its data (554)
    bool stallData = false;   // the message's final "." is never answered
    bool stallQuit = false;   // QUIT is never answered
    double idleTimeout = 30;  // seconds before a silent connection is closed
    int port = 0;             // 0: a free one
};

// A loopback port nothing listens on now (a mail server that is down; one may come up on it).
inline int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

class SmtpServer {
  public:
    static constexpr const char* kUser = "redeem-account";
    static constexpr const char* kPassword = "s3cret-mail-pass";

    explicit SmtpServer(bool plain = false, std::string refuse = "")
        : SmtpServer(SmtpBehaviour{plain, std::move(refuse)}) {}
    explicit SmtpServer(const SmtpBehaviour& b) {
        char tmpl[] = "/tmp/zestory-mailbox.XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        const std::string& certs = SmtpCertDir();
        if (certs.empty()) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::string script = SmtpScript(), cert = certs + "/server.pem",
                        key = certs + "/server.key";
            std::vector<const char*> argv = {
                kSmtpPython, script.c_str(), "serve",  dir_.c_str(), "--cert",     cert.c_str(),
                "--key",     key.c_str(),    "--user", kUser,        "--password", kPassword};
            std::string idle = std::to_string(b.idleTimeout), port = std::to_string(b.port);
            argv.push_back("--idle-timeout");
            argv.push_back(idle.c_str());
            argv.push_back("--port");
            argv.push_back(port.c_str());
            if (b.plain) argv.push_back("--plain");
            if (b.stallData) argv.push_back("--stall-data");
            if (b.stallQuit) argv.push_back("--stall-quit");
            if (!b.refuse.empty()) {
                argv.push_back("--refuse");
                argv.push_back(b.refuse.c_str());
            }
            if (!b.refuseData.empty()) {
                argv.push_back("--refuse-data");
                argv.push_back(b.refuseData.c_str());
            }
            argv.push_back(nullptr);
            execv(kSmtpPython, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[128] = {};
        if (out && std::fgets(line, sizeof line, out)) std::sscanf(line, "port %d", &port_);
        if (out) std::fclose(out);
    }
    ~SmtpServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }

    // The account as the server's settings would give it (the test CA trusted).
    server::SmtpAccount Account(std::string password = kPassword) const {
        server::SmtpAccount m;
        m.host = "localhost";
        m.port = port_;
        m.user = kUser;
        m.password = std::move(password);
        m.ca_file = SmtpCertDir() + "/ca.pem";
        m.timeout_seconds = 10;
        m.connect_timeout_seconds = 5;
        return m;
    }

    // The connections the server has accepted so far.
    int Connections() const {
        std::ifstream in(dir_ + "/connections");
        int n = 0;
        in >> n;
        return n;
    }

    // Every message accepted so far, in arrival order.
    std::vector<ReceivedMail> Received() const {
        std::vector<ReceivedMail> out;
        for (int i = 1;; ++i) {
            std::ifstream in(dir_ + "/mail-" + std::to_string(i) + ".json");
            if (!in) break;
            auto j = nlohmann::json::parse(in, nullptr, false);
            if (j.is_discarded()) break;
            ReceivedMail m;
            m.mailFrom = j.value("mail_from", "");
            for (auto& r : j["rcpt_tos"]) m.rcptTos.push_back(r.get<std::string>());
            m.data = Base64Decode(j.value("data", ""));
            m.tls = j.value("tls", false);
            m.authenticated = j.value("authenticated", false);
            out.push_back(std::move(m));
        }
        return out;
    }

  private:
    static std::string Base64Decode(const std::string& s) {
        static const std::string abc =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        uint32_t v = 0;
        int bits = 0;
        for (char c : s) {
            size_t k = abc.find(c);
            if (k == std::string::npos) continue;
            v = (v << 6) | uint32_t(k);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(char((v >> bits) & 0xFF));
            }
        }
        return out;
    }

    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Waits until `server` has accepted `count` messages, or `seconds` pass; true when it has.
inline bool WaitForMail(const SmtpServer& server, std::size_t count, double seconds = 15) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (server.Received().size() < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The headers (names lower-cased, folded lines joined) and the decoded body of a message.
struct ParsedMail {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // quoted-printable decoded, CRLF kept
    std::string Header(const std::string& lower) const {
        for (auto& [k, v] : headers)
            if (k == lower) return v;
        return {};
    }
    size_t Count(const std::string& lower) const {
        size_t n = 0;
        for (auto& [k, v] : headers) n += k == lower;
        return n;
    }
};

inline ParsedMail ParseMail(const std::string& data) {
    ParsedMail p;
    size_t end = data.find("\r\n\r\n");
    std::string head = data.substr(0, end);
    std::string raw = end == std::string::npos ? "" : data.substr(end + 4);
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !p.headers.empty()) {
            p.headers.back().second += line.substr(1);
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        p.headers.emplace_back(name, value);
    }
    // Quoted-printable: "=\r\n" is a soft break, "=XX" a byte.
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '=' && i + 2 < raw.size() + 1 && raw.compare(i, 3, "=\r\n") == 0) {
            i += 2;
        } else if (raw[i] == '=' && i + 2 < raw.size()) {
            p.body.push_back(char(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            p.body.push_back(raw[i]);
        }
    }
    // The final CRLF that ends the message.
    if (p.body.size() >= 2 && p.body.compare(p.body.size() - 2, 2, "\r\n") == 0)
        p.body.resize(p.body.size() - 2);
    return p;
}

}  // namespace zestory::test
