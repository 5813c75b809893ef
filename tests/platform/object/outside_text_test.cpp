// Texts and files from outside: control characters and broken UTF-8 never reach the
// terminal or the log raw, the log file is its owner's only, and the sign-in
// stand-ins' account files are read like the preferences (regular, non-blocking,
// bounded) and written 0600.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/object/log.h"
#include "platform/object/safe_text.h"
#include "platform/services/sign_in_kit.h"
#include "platform/storage/prefs.h"

namespace fs = std::filesystem;

namespace {

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Only the permission bits are kept. A failed stat gives 0, which can never equal the 0600 the
// tests expect.
unsigned Mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Process id and test name keep parallel runs apart. The folder is wiped before use as well as
// after, since a crashed run whose id is reused may have left files behind.
struct TempDir {
    fs::path dir;
    TempDir() {
        dir = fs::temp_directory_path() /
              ("zestory-outside-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TempDir() { fs::remove_all(dir); }
};

TEST(SafeText, ControlsAndBrokenUtf8BecomeReplacementCharacters) {
    struct Case {
        const char* what;
        std::string in, out, outKeepingNewlines;
    };
    // A valid two-byte C1 control becomes one replacement character, while malformed input gets
    // one per byte: the cut E2 82 gives two, the surrogate ED A0 80 gives three. Some literals are
    // split because a hex escape takes in every hex digit after it, so "\x9B31m" would not end at
    // 9B.
    const Case cases[] = {
        {"plain text", "Ann Lee 12.5", "Ann Lee 12.5", "Ann Lee 12.5"},
        {"accents and emoji", "Zoë 🎉", "Zoë 🎉", "Zoë 🎉"},
        {"a colour escape", "A\x1b[31mB", "A" + kBad + "[31mB", "A" + kBad + "[31mB"},
        {"a title escape with BEL", "\x1b]0;owned\x07", kBad + "]0;owned" + kBad,
         kBad + "]0;owned" + kBad},
        {"a line break and a return", "one\ntwo\rthree", "one" + kBad + "two" + kBad + "three",
         "one\ntwo" + kBad + "three"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a" + kBad + "b" + kBad,
         "a" + kBad + "b" + kBad},
        {"a C1 control (CSI)",
         "x\xC2\x9B"
         "31m",
         "x" + kBad + "31m", "x" + kBad + "31m"},
        {"a stray byte", "x\x9By", "x" + kBad + "y", "x" + kBad + "y"},
        {"an overlong ESC", "x\xC0\x9By", "x" + kBad + kBad + "y", "x" + kBad + kBad + "y"},
        {"a cut character", "x\xE2\x82", "x" + kBad + kBad, "x" + kBad + kBad},
        {"a surrogate", "\xED\xA0\x80", kBad + kBad + kBad, kBad + kBad + kBad},
        {"U+00A0 stays",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zs::ReplaceControls(c.in), c.out);
        EXPECT_EQ(zs::ReplaceControls(c.in, true), c.outKeepingNewlines);
        // HasControls is held to the strict form, so a line break counts as a control here even
        // though the second mode keeps it.
        EXPECT_EQ(zs::HasControls(c.in), c.in != c.out);
    }
}

TEST(SafeText, CutsEndOnACharacterBoundary) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC";  // a, é (2 bytes), € (3 bytes)
    EXPECT_EQ(zs::CutUtf8(s, 10), s);
    EXPECT_EQ(zs::CutUtf8(s, 6), s);
    // The string is 1 + 2 + 3 = 6 bytes. A limit of 5 falls inside the last character, so the cut
    // moves back to byte 3; a limit of 2 falls inside the second one and moves back to 1.
    EXPECT_EQ(zs::CutUtf8(s, 5), "a\xC3\xA9");
    EXPECT_EQ(zs::CutUtf8(s, 2), "a");
    EXPECT_EQ(zs::CutUtf8(s, 0), "");
    // Counts characters, not bytes, and returns a byte length: two characters are 1 + 2 = 3 bytes.
    // Asking for more than there are gives the whole size.
    EXPECT_EQ(zs::Utf8Prefix(s, 2), 3u);
    EXPECT_EQ(zs::Utf8Prefix(s, 9), s.size());
}

// A reply quoted in the log cannot move the terminal's cursor or forge a line.
TEST(LogFile, LinesFromOutsideAreWrittenWithoutTheirControlsAndOnlyForTheOwner) {
    TempDir t;
    fs::path file = t.dir / "game.log";
    ::umask(022);
    ASSERT_TRUE(zs::Log::ToFile(file.string()));
    zs::LogCapture capture;
    zs::Log::Error("get_currency: reply \x1b[2J\x1b[H\nerror Success forged");
    zs::Log::Info("plain");
    zs::Log::ToFile("");  // back to stderr
    std::string text = ReadAll(file);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    // Three replacements: two escapes and the line break inside the message. Only the logger's own
    // newlines remain, so the forged "error" stays on the first line.
    EXPECT_EQ(text, "error get_currency: reply " + kBad + "[2J" + kBad + "[H" + kBad +
                        "error Success forged\ninfo  plain\n");
    ASSERT_EQ(capture.Lines().size(), 2u);
    EXPECT_EQ(capture.Lines()[0].text.find('\x1b'), std::string::npos);
    // With the umask at 022, a file created with the usual 0666 would end up 0644, so 0600 has to
    // come from the logger itself.
    EXPECT_EQ(Mode(file), 0600u);
}

TEST(LogFile, APipeOrAFolderInItsPlaceIsRefusedWithoutBlocking) {
    TempDir t;
    fs::path pipe = t.dir / "pipe.log";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(zs::Log::ToFile(pipe.string()));  // a plain open would wait for a reader
    EXPECT_FALSE(zs::Log::ToFile(t.dir.string()));
}

// ------------------------------------------------------------------ account files

class AccountFiles : public ::testing::Test {
  protected:
    // Account files are looked for in the folder of the global preferences path, so moving that
    // path keeps the tests off real accounts. Quiet logging does not stop LogCapture, which the
    // tests still rely on.
    void SetUp() override {
        zs::Prefs::SetGlobalPath((t.dir / "preferences.json").string());
        zs::Log::SetQuiet(true);
    }
    // Runs before the member t is destroyed, so the preferences path no longer points into the
    // folder when it is deleted.
    void TearDown() override {
        zs::Log::SetQuiet(false);
        zs::Prefs::SetGlobalPath(
            (fs::temp_directory_path() / "zestory-outside-unused.json").string());
    }
    fs::path File(const char* provider) const {
        return t.dir / ("account-" + std::string(provider) + ".json");
    }
    TempDir t;
};

TEST_F(AccountFiles, WhatCannotBeAnAccountIsRefusedAtOnceAndThePlayerAskedAgain) {
    const std::string valid = R"({"id":"1234567890123456","firstName":"Ann","lastName":"Lee"})";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* why;  // in the log line
    };
    const Case cases[] = {
        {"a pipe (a plain open would block sign-in)",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
        {"a file of 300 MB (sparse)",
         [&valid](const fs::path& p) {
             // The temporary stream closes at the end of the statement, so the text is on disk
             // before the file is stretched to 300 * 2^20 bytes. The front is a valid account,
             // which leaves size as the reason to refuse.
             std::ofstream(p) << valid;
             fs::resize_file(p, uintmax_t(300) << 20);
         },
         "larger than"},
        {"an id of 100 000 bytes",
         [](const fs::path& p) {
             std::ofstream(p) << R"({"id":")" << std::string(100000, '7') << R"("})";
         },
         "larger than"},
        {"an id longer than a user id",
         [](const fs::path& p) {
             // 200 digits pass the size limit that stops the 100 000 byte id above, so this case
             // reaches the check on the id itself.
             std::ofstream(p) << R"({"id":")" << std::string(200, '7') << R"("})";
         },
         "could not have made"},
        {"an id with separators",
         [](const fs::path& p) { std::ofstream(p) << R"({"id":"1;2&x=y"})"; },
         "could not have made"},
        {"no JSON", [](const fs::path& p) { std::ofstream(p) << "id=1"; }, "no id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left a pipe or a folder here: mkfifo would fail on an
        // existing name, and opening a leftover pipe for writing would block.
        fs::remove_all(File("facebook"));
        c.make(File("facebook"));
        // A new capture for each case, so a reason logged for an earlier one cannot satisfy the
        // checks below.
        zs::LogCapture log;
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(zs::LocalAccounts::Load("facebook"));
        // Catches a slow refusal, such as reading all 300 MB; a load that blocked for good would
        // hang the test before reaching this line.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_TRUE(log.Contains("asking again"));
        EXPECT_TRUE(log.Contains(c.why)) << (log.Lines().empty() ? "" : log.Lines()[0].text);
    }
    fs::remove_all(File("facebook"));
    std::ofstream(File("facebook")) << valid;
    ::chmod(File("facebook").c_str(), 0644);  // as older versions left it
    auto account = zs::LocalAccounts::Load("facebook");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->details.firstName, "Ann");
    // Loading an account also tightens the file's mode, here from 0644 to 0600, without waiting
    // for the next save.
    EXPECT_EQ(Mode(File("facebook")), 0600u);
}

TEST_F(AccountFiles, AKeptAccountIsItsOwnersOnlyAndReadsBack) {
    ::umask(022);
    zs::LocalAccounts::Account a{"", {"Ann", "Lee", "ann@example.org", ""}};
    ASSERT_TRUE(zs::LocalAccounts::Save("google", a));
    // Under umask 022 this mode must be set by Save itself, as with the log file.
    EXPECT_EQ(Mode(File("google")), 0600u);
    auto back = zs::LocalAccounts::Load("google");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, a.id);
    EXPECT_EQ(back->details.email, "ann@example.org");
    // No temporary file is left beside it.
    for (const auto& e : fs::directory_iterator(t.dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    // A name that is not UTF-8 (typed into the form) is kept with replacement, not refused.
    zs::LocalAccounts::Account odd{"", {"Ann\xff", "Lee", "a@b.c", ""}};
    EXPECT_TRUE(zs::LocalAccounts::Save("facebook", odd));
}

}  // namespace
