#pragma once
// Runs the real zestory-server on loopback with a throwaway SQLite database and
// a settings file, for as long as the object lives.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace backend_test {

class LiveServer {
  public:
    // `settingsJson` must hold the API key; returns with url() empty when the start failed.
    explicit LiveServer(const std::string& settingsJson) {
#ifdef ZESTORY_SERVER_BIN
        char tmpl[] = "/tmp/zestory-live-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        std::string settings = dir_ + "/settings.json";
        std::ofstream(settings) << settingsJson;
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed test takes its server along
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::string db = "sqlite:" + dir_ + "/server.db";
            unsetenv("ZESTORY_API_KEY");
            execl(ZESTORY_SERVER_BIN, ZESTORY_SERVER_BIN, "--listen", "127.0.0.1:0", "--database",
                  db.c_str(), "--settings", settings.c_str(), "--admin-listen", "127.0.0.1:0",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        char line[256];
        // The server announces itself once it accepts connections.
        while (f && fgets(line, sizeof line, f)) {
            std::string s(line);
            auto at = s.find("listening on ");
            if (at == std::string::npos) continue;
            std::string hostPort = s.substr(at + 13);
            while (!hostPort.empty() && (hostPort.back() == '\n' || hostPort.back() == '\r'))
                hostPort.pop_back();
            url_ = "http://" + hostPort + "/";
            break;
        }
        out_ = f;
#endif
    }
    ~LiveServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (out_) fclose(out_);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    const std::string& url() const {
        return url_;
    }
    // Runs `zestory-server admin --database URL ARGS...` on this server's database: its exit
    // status.
    int Admin(const std::string& args) const {
#ifdef ZESTORY_SERVER_BIN
        std::string cmd = std::string(ZESTORY_SERVER_BIN) + " admin --database 'sqlite:" + dir_ +
                          "/server.db' " + args + " >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
        (void)args;
        return -1;
#endif
    }

  private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::string dir_, url_;
};

}  // namespace backend_test
