#pragma once
// A Node.js script of tests/node run as a child process: its stdin kept open for commands,
// its stdout read line by line with a time bound, and the process ended with the object.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sign_in_test {

// The folder of the tests' Node packages (scripts/install-deps runs npm ci there).
inline std::string NodeDir() {
    return std::string(ZESTORY_SOURCE_DIR) + "/tests/node";
}
inline bool NodePackagesInstalled() {
    return std::filesystem::exists(NodeDir() + "/node_modules/oidc-provider/package.json");
}

class NodeProcess {
  public:
    NodeProcess(const std::string& script, const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed test takes its child along
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            if (chdir(NodeDir().c_str()) != 0) _exit(126);
            std::vector<std::string> all = {"node", script};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("node", argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        fcntl(stdout_, F_SETFL, fcntl(stdout_, F_GETFL) | O_NONBLOCK);
    }
    ~NodeProcess() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) close(stdout_);
    }
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;

    // The next line that starts with `prefix` (the rest of it), within `seconds`.
    std::optional<std::string> LineStartingWith(const std::string& prefix, double seconds = 20) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            size_t nl;
            while ((nl = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                lines_.push_back(line);
                if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
            }
            if (std::chrono::steady_clock::now() > until) return std::nullopt;
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && !ReadSome()) return std::nullopt;
        }
    }
    void WriteLine(const std::string& line) {
        std::string s = line + "\n";
        if (write(stdin_, s.data(), s.size()) < 0) return;
    }
    // Whether it has ended (its exit status in `status`), without waiting.
    bool Exited(int* status = nullptr) {
        if (!exited_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        ReadSome();
        if (status) *status = exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        return exited_;
    }
    // What it printed so far.
    std::string Output() {
        ReadSome();
        std::string all;
        for (auto& l : lines_) all += l + "\n";
        return all + buffer_;
    }

  private:
    bool ReadSome() {
        char buf[4096];
        for (;;) {
            ssize_t n = read(stdout_, buf, sizeof buf);
            if (n > 0) {
                buffer_.append(buf, size_t(n));
                continue;
            }
            return n < 0;  // false at the end of its output
        }
    }
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, status_ = 0;
    bool exited_ = false;
    std::string buffer_;
    std::vector<std::string> lines_;
};

}  // namespace sign_in_test
