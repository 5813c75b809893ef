// The preference store: kinds, defaults, durability and damaged files.
#include "platform/storage/prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/object/log.h"

using namespace zs;
namespace fs = std::filesystem;

namespace {

// Exercises a typed key-value store kept in a JSON file: what it reads back, what reaches the
// disk, and what it does when the file is damaged, unreadable or already in use. The fixture gives
// each test a path of its own in the temporary folder. Tests lay a file there by hand or save
// through one store, then open another store on the same path to see what was really written.
// Setters change memory, while Save() and Shutdown() write. Only one open store owns a path and
// may write it, so the blocks that end a store's life early are part of the tests.
class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs that go on at the same time out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("zestory-prefs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        // Neither folder is made here, so a test that saves straight away also needs Save() to
        // create the parents.
        path = (dir / "sub" / "preferences.json").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string path;
};

TEST_F(PrefsTest, MissingKeysReadAsZeroAndKindsAreKeptApart) {
    Prefs p(path);
    EXPECT_EQ(p.GetInt("none"), 0);
    EXPECT_EQ(p.GetFloat("none"), 0.0f);
    EXPECT_EQ(p.GetString("none"), "");
    EXPECT_FALSE(p.HasKey("none"));
    p.SetInt("Extra line hint", 1);
    // 4.25 has an exact binary form, so it can be compared for equality after the round trip.
    p.SetFloat("SpecialTicketCurrency", 4.25f);
    p.SetString("PreviousLogin", "FB");
    EXPECT_EQ(p.GetInt("Extra line hint"), 1);
    EXPECT_EQ(p.GetString("Extra line hint"), "") << "an integer is not a text";
    EXPECT_EQ(p.GetFloat("SpecialTicketCurrency"), 4.25f);
    p.DeleteKey("PreviousLogin");
    EXPECT_FALSE(p.HasKey("PreviousLogin"));
}

TEST_F(PrefsTest, OnlySavedOrShutDownWritesSurviveARestart) {
    {
        // The end of the block destroys the store without Shutdown(), as if the game had been
        // killed, so the destructor must not write what is unsaved. It also gives up the file,
        // which lets the next store write it.
        Prefs p(path);
        p.SetInt("AdsToBeShownCount", 14);
        p.SetString("text", "a \"quoted\" ünïcode; value");
        ASSERT_TRUE(p.Save());
        p.SetInt("unsaved", 1);  // lost: no save, no orderly shutdown
    }
    {
        Prefs p(path);
        EXPECT_EQ(p.GetInt("AdsToBeShownCount"), 14);
        EXPECT_EQ(p.GetString("text"), "a \"quoted\" ünïcode; value");
        EXPECT_FALSE(p.HasKey("unsaved"));
        p.SetInt("Extra line hint", 1);
        p.Shutdown();
    }
    EXPECT_EQ(Prefs(path).GetInt("Extra line hint"), 1);
    EXPECT_FALSE(fs::exists(path + ".tmp")) << "no temp file is left behind";
}

TEST_F(PrefsTest, DamagedFilesAreLoggedAndReadAsEmpty) {
    // The last entry starts with a zero byte, so its length is given; without it the string would
    // end up empty and repeat the second case.
    const std::string damaged[] = {"{not json", "", "[1,2,3]", "{\"values\": 7}",
                                   std::string("\0\xff\xfe", 3)};
    for (const auto& content : damaged) {
        fs::create_directories(fs::path(path).parent_path());
        // Opening truncates the good file saved by the round before, and the temporary stream
        // closes at the end of the statement, so the content is on disk before the store loads it.
        std::ofstream(path, std::ios::binary) << content;
        // The capture has to exist before the store, because loading, and so the message, happens
        // in the constructor.
        LogCapture log;
        Log::SetQuiet(true);
        Prefs p(path);
        Log::SetQuiet(false);
        EXPECT_FALSE(p.HasKey("anything"));
        EXPECT_TRUE(log.Contains("corrupt")) << "content: " << content;
        p.SetInt("fresh", 2);
        EXPECT_TRUE(p.Save()) << "a damaged file is replaced on the next save";
        EXPECT_EQ(Prefs(path).GetInt("fresh"), 2);
    }
}

TEST_F(PrefsTest, ValuesOfTheWrongShapeAreSkippedNotFatal) {
    fs::create_directories(fs::path(path).parent_path());
    // Each bad entry fails in its own way: 99999999999 is beyond the 2147483647 a 32-bit int can
    // hold, "x" is none of the kinds, and "two" claims two kinds at once. Their neighbours "ok"
    // and "f" must still load.
    std::ofstream(path) << R"({"version":1,"values":{"ok":{"i":3},"big":{"i":99999999999},)"
                           R"("odd":{"x":1},"two":{"i":1,"s":"a"},"f":{"f":0.5}}})";
    Prefs p(path);
    EXPECT_EQ(p.GetInt("ok"), 3);
    EXPECT_FALSE(p.HasKey("big"));
    EXPECT_FALSE(p.HasKey("odd"));
    EXPECT_FALSE(p.HasKey("two"));
    EXPECT_EQ(p.GetFloat("f"), 0.5f);
}

TEST_F(PrefsTest, AnUnwritableLocationFailsTheSaveWithoutLosingValues) {
    fs::create_directories(dir);
    // A path that leads through a regular file fails even for root, which a folder without write
    // permission would not.
    std::ofstream(dir / "file") << "x";
    Prefs p((dir / "file" / "preferences.json").string());  // parent is a file
    p.SetInt("k", 1);
    LogCapture log;
    Log::SetQuiet(true);
    EXPECT_FALSE(p.Save());
    Log::SetQuiet(false);
    EXPECT_TRUE(log.Contains("Preferences not saved"));
    EXPECT_EQ(p.GetInt("k"), 1);
    // The flag stays set after a failed save, so the change still counts as waiting to be written.
    EXPECT_TRUE(p.HasUnsavedChanges());
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error, so a
// comparison with known content then fails.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Something that is not a readable preferences file stands at the path. It is logged,
// read as empty and never saved over; the changes stay in memory for the session.
TEST_F(PrefsTest, AFileThatCannotBeReadIsKeptAndChangesStayInMemory) {
    fs::create_directories(fs::path(path).parent_path());
    // The text value alone fills the bound and the JSON around it goes past it. The content is
    // otherwise valid, so size is the only ground for refusing it.
    const std::string big = R"({"version":1,"values":{"big":{"s":")" +
                            std::string(Prefs::kMaxFileBytes, 'x') + R"("}}})";
    struct Case {
        const char* name;
        std::function<void()> make;  // puts the thing at `path`
        const char* why;             // in the log line
    };
    const Case cases[] = {
        {"a loop of links", [&] { fs::create_symlink(path, path); }, "symbolic links"},
        {"a folder", [&] { fs::create_directory(path); }, "not a regular file"},
        {"a pipe (would block a plain open)", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "not a regular file"},
        {"a valid file beyond the bound", [&] { std::ofstream(path, std::ios::binary) << big; },
         "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        c.make();
        // The type is taken without following links, since the first case is a link to itself and
        // leads nowhere.
        auto before = fs::symlink_status(path).type();
        LogCapture log;
        Log::SetQuiet(true);
        {
            Prefs p(path);
            EXPECT_TRUE(log.Contains("cannot be read")) << "the load says so";
            EXPECT_TRUE(log.Contains(c.why));
            EXPECT_FALSE(p.Unreadable().empty());
            EXPECT_FALSE(p.HasKey("big"));
            p.SetInt("AdsToBeShownCount", 3);
            EXPECT_FALSE(p.Save());
            EXPECT_FALSE(p.Save());
            EXPECT_EQ(log.Count("kept in memory until the game closes"), 1u) << "said once";
            EXPECT_EQ(p.GetInt("AdsToBeShownCount"), 3) << "the change lives on in memory";
            // Shutdown() writes pending changes too, so it is one more chance to overwrite the
            // thing at the path; the checks below come after it.
            p.Shutdown();
        }
        Log::SetQuiet(false);
        EXPECT_EQ(fs::symlink_status(path).type(), before) << "left as it was";
        // Only the regular file is read back: opening the pipe here would block the test.
        if (before == fs::file_type::regular) {
            EXPECT_EQ(ReadAll(path), big);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".tmp")));
    }
}

// Unreadable by permission: as root every file is readable, so the case runs in a child
// that gives up root first.
TEST_F(PrefsTest, AFileWithoutReadPermissionIsKept) {
    // This style runs the test binary anew for the child instead of carrying on from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Root cannot be taken back once given up, so only the child does it, the group first, because
    // the user change removes the right to change groups. The folder is made afterwards so that
    // the new user owns it and can restore the mode and delete it. Exit code 0 means all held, 1 a
    // failed check, 2 no folder.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                std::fprintf(stderr, "cannot give up root\n");
                std::_Exit(0);
            }
            char tmpl[] = "/tmp/zestory-prefs-perm-XXXXXX";
            if (!::mkdtemp(tmpl)) std::_Exit(2);
            std::string file = std::string(tmpl) + "/preferences.json";
            const std::string saved = R"({"version":1,"values":{"PreviousLogin":{"s":"FB"}}})";
            std::ofstream(file) << saved;
            ::chmod(file.c_str(), 0);
            LogCapture log;
            Log::SetQuiet(true);
            Prefs p(file);
            p.SetInt("Extra line hint", 1);
            bool ok = log.Contains("Permission denied") && !p.Save() &&
                      p.GetInt("Extra line hint") == 1 && log.Contains("kept in memory");
            ::chmod(file.c_str(), 0600);
            ok = ok && ReadAll(file) == saved;
            fs::remove_all(tmpl);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A save cut short leaves the temp file; the next save removes whatever is there
// instead of writing through it.
TEST_F(PrefsTest, ALeftoverTempFileGoesAtTheNextSave) {
    fs::create_directories(fs::path(path).parent_path());
    const std::string tmp = path + ".tmp";
    // A save must clear this name as well as the plain .tmp one, so looking for one fixed name is
    // not enough.
    const std::string unique = path + ".tmp-4242-0badf00d";  // a killed game's own temp file
    const fs::path victim = dir / "victim";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"another run's temp file", [&] { std::ofstream(unique) << "{\"version\":1,\"val"; }},
        {"half-written file", [&] { std::ofstream(tmp) << "{\"version\":1,\"val"; }},
        {"link to another file", [&] { fs::create_symlink(victim, tmp); }},
        {"pipe (would block a plain open)", [&] { ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the profile is removed. The temp names must already be free, because creating a
        // link or a pipe fails on a name that exists, so each round also relies on the clean-up of
        // the one before.
        fs::remove(path);
        std::ofstream(victim) << "not ours";
        c.make();
        Prefs p(path);
        p.SetInt("LastReward", 4);
        ASSERT_TRUE(p.Save());
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(unique)));
        EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
        EXPECT_EQ(Prefs(path).GetInt("LastReward"), 4);
        // Had the save opened the link, its JSON would have landed in this file.
        EXPECT_EQ(ReadAll(victim), "not ours");
    }
}

// One store writes a profile: a second one on the same file (another game started on
// the same profile) reads it, says so and never writes it, so neither game's save can
// undo the other's or leave a file torn between the two.
TEST_F(PrefsTest, ASecondStoreOnTheSameFileReadsButNeverWrites) {
    LogCapture log;
    Log::SetQuiet(true);
    {
        Prefs first(path);
        first.SetString("PreviousLogin", "FB");
        ASSERT_TRUE(first.Save());
        EXPECT_EQ(first.OtherOwner(), "");
        {
            Prefs second(path);
            EXPECT_NE(second.OtherOwner(), "");
            EXPECT_TRUE(log.Contains("another game is using the profile"));
            EXPECT_EQ(second.GetString("PreviousLogin"), "FB");  // it reads what is there
            second.SetString("PreviousLogin", "Google");
            EXPECT_FALSE(second.Save());
            EXPECT_FALSE(second.Save());
            second.Shutdown();
            EXPECT_EQ(second.GetString("PreviousLogin"), "Google");  // kept in memory
        }
        // This third store is only a reader as well, since the first is still open; it shows what
        // is on disk, not what the second holds in memory.
        EXPECT_EQ(Prefs(path).GetString("PreviousLogin"), "FB");
        first.SetInt("LastReward", 2);
        EXPECT_TRUE(first.Save());
    }
    // The first one gone, the next store owns the file again.
    Prefs next(path);
    // The first store was never shut down, so its destruction alone must release the file.
    EXPECT_EQ(next.OtherOwner(), "");
    EXPECT_EQ(next.GetInt("LastReward"), 2);
    next.SetInt("LastReward", 3);
    EXPECT_TRUE(next.Save());
    Log::SetQuiet(false);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, readable and
    // writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Two game processes on one profile, saving as fast as they can while a third reads:
// every read finds a whole file, and one process's values.
TEST_F(PrefsTest, TwoGamesOnOneProfileNeverTearTheFile) {
    {
        // The seed makes sure the reader below finds a file from its first read, as an empty read
        // counts as torn. Its block ends before the forks, so that a child can become the owner.
        Prefs seed(path);
        seed.SetInt("writer", 0);
        ASSERT_TRUE(seed.Save());
    }
    std::vector<pid_t> children;
    for (int id = 1; id <= 2; ++id) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Log::SetQuiet(true);
            Prefs p(path);
            for (int i = 0; i < 300; ++i) {
                p.SetInt("writer", id);
                // The filler grows from 2000 to 2299 characters, 'b' for the first child and 'c'
                // for the second, so the file's size keeps changing while it is being read.
                p.SetString("filler", std::string(size_t(2000 + i), char('a' + id)));
                p.Save();
            }
            // _Exit skips destructors and the fixture's teardown, which would otherwise delete the
            // folder under the other processes. The code tells the parent whether this child owned
            // the file (10) or only read it (20).
            std::_Exit(p.OtherOwner().empty() ? 10 : 20);
        }
        children.push_back(pid);
    }
    int torn = 0, reads = 0;
    std::vector<int> codes;
    while (true) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        ++reads;
        std::string text = ss.str();
        // A whole file is one JSON object, so it ends in '}'; any other ending means the read met
        // a partly written file.
        if (text.empty() || text.back() != '}') ++torn;
        bool more = false;
        for (pid_t c : children) {
            int status = 0;
            // With WNOHANG, 0 means the child is still running. A child already collected gives
            // -1, so it neither keeps the loop going nor adds its code twice.
            pid_t r = ::waitpid(c, &status, WNOHANG);
            if (r == 0) more = true;
            if (r == c) codes.push_back(WEXITSTATUS(status));
        }
        if (!more) break;
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    // The children may finish in either order.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{10, 20})) << "one owner, one that only read";
    Prefs after(path);
    // The seed wrote 0, so another value proves that a child's save arrived.
    EXPECT_NE(after.GetInt("writer"), 0);
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
