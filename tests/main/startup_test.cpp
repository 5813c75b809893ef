// The program's start-up when its own settings cannot be read: it says so in one line
// and plays on; a --settings file that cannot be read ends it with a clear message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Serves as both user id and group id. A run as root passes over permission bits, so the
// unsearchable-folder case needs a process without that privilege.
constexpr uid_t kNobody = 65534;

struct GameRun {
    int rc = -1;  // exit code; 128 + signal when killed; -1 when it had to be stopped
    // What the game wrote to stdout and stderr, read back after it has ended or been killed.
    std::string out, err;
};

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the game with `args` and `home` as its home and XDG folders, as nobody when
// `asNobody`; stopped after 60 seconds (a start-up that blocks is a failure).
GameRun RunGame(const std::vector<std::string>& args, const fs::path& home, bool asNobody) {
    // Output goes to files, not pipes, so the game cannot stall on a full pipe while the parent
    // only polls for its end.
    fs::path out = home / "stdout", err = home / "stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the change of user, since the descriptors stay usable afterwards. The
        // child's own failures leave through _exit with 125 (output files), 126 (change of user)
        // or 127 (exec), without running the exit handlers inherited from the test process.
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (o < 0 || e < 0) ::_exit(125);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. Without root the switch is skipped and the game runs as the current user.
        if (asNobody && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(126);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv{const_cast<char*>(ZESTORY_GAME_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(ZESTORY_GAME_BIN, argv.data());
        ::_exit(127);
    }
    GameRun r;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // WNOHANG returns 0 while the child still runs, so the loop can watch the deadline between
    // polls.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // The second waitpid reaps the killed child, so its output is final before it is read; rc
        // keeps its -1.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.out = ReadAll(out);
            r.err = ReadAll(err);
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An exit with 2 gives 2; a death by signal 11 gives 139.
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
}

// Counts lines, not occurrences: a line holding the needle twice counts once.
size_t CountLines(const std::string& text, const std::string& needle) {
    size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos) ++n;
    return n;
}

class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zestory-startup-XXXXXX";
        // mkdtemp writes the unique name into the array itself, so home is taken from it only
        // afterwards.
        ASSERT_TRUE(::mkdtemp(tmpl));
        home = tmpl;
        config = home / "config" / "zestory";
        fs::create_directories(config);
    }
    void TearDown() override {
        std::error_code ec;
        // A case may have left the folder closed, which would stop remove_all from entering it.
        fs::permissions(config, fs::perms::owner_all, ec);
        fs::remove_all(home);
    }
    // Hands the home to nobody so that a run as nobody can use it.
    void GiveHomeToNobody() {
        // lchown changes a link itself instead of following it. The iterator does not yield home,
        // which therefore gets its own chown below.
        for (auto& p : fs::recursive_directory_iterator(home))
            (void)::lchown(p.path().c_str(), kNobody, kNobody);
        (void)::chown(home.c_str(), kNobody, kNobody);
    }
    fs::path home, config;
};

const std::vector<std::string> kBotRun = {"--headless", "--plays", "1", "--seed", "3"};

TEST_F(Startup, OwnSettingsThatCannotBeReadAreNamedInOneLineAndTheGamePlaysOn) {
    const fs::path own = config / "settings.json";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
        bool asNobody = false;
    };
    const Case cases[] = {
        {"a config folder that cannot be searched",
         [&] { fs::permissions(config, fs::perms::none); }, "Permission denied", true},
        {"a loop of links", [&] { fs::create_symlink(own, own); }, "symbolic links"},
        {"a pipe (a plain open waits for a writer for ever)",
         [&] { ASSERT_EQ(::mkfifo(own.c_str(), 0600), 0); }, "not a regular file"},
        {"a damaged file", [&] { std::ofstream(own) << "{\"serverUrl\":"; }, "not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened again first, because the preceding case may have removed all permissions; each
        // case then starts from an empty folder.
        fs::permissions(config, fs::perms::owner_all);
        fs::remove_all(config);
        fs::create_directories(config);
        c.make();
        // Comes after make, so that whatever the case set up changes owner too.
        if (c.asNobody) GiveHomeToNobody();
        GameRun r = RunGame(kBotRun, home, c.asNobody);
        if (c.asNobody && (r.rc == 126 || r.rc == 127)) {
            std::cout << "skipped: cannot run the game as nobody here\n";
            continue;
        }
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(CountLines(r.err, "zestory: cannot read " + own.string()), 1u) << r.err;
        EXPECT_EQ(CountLines(r.err, c.why), 1u) << r.err;
        // The single play requested by kBotRun shows that the game went on after the message.
        EXPECT_EQ(CountLines(r.out, "\"ticket\":1"), 1u) << "one play made:\n" << r.out;
    }
}

TEST_F(Startup, ASettingsFileAskedForThatCannotBeReadEndsWithAClearMessage) {
    const fs::path asked = home / "asked.json";
    // Nobody writes to this pipe, so a blocking open would hang until RunGame stops it and rc
    // would be -1, not 2.
    ASSERT_EQ(::mkfifo(asked.c_str(), 0600), 0);
    std::vector<std::string> args = kBotRun;
    args.insert(args.end(), {"--settings", asked.string()});
    GameRun r = RunGame(args, home, false);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(CountLines(r.err, "cannot read the settings file " + asked.string() +
                                    " (not a regular file)"),
              1u)
        << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
