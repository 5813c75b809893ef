// The preference store: kinds, defaults, durability and damaged files.
#include "platform/prefs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/log.h"

using namespace zs;
namespace fs = std::filesystem;

namespace {

// Checks that the preference store keeps values by kind, puts them on disk only at Save or
// Shutdown, and copes with files it cannot read or write. To see what was really stored, tests
// open a second Prefs on the same path; for bad input they first write the file by hand. The
// fixture names its directory after the process and the test, so parallel runs do not share files.
class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("zestory-prefs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a directory left by an interrupted run could otherwise supply
        // old values.
        fs::remove_all(dir);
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
        Prefs p(path);
        p.SetInt("AdsToBeShownCount", 14);
        p.SetString("text", "a \"quoted\" ünïcode; value");
        // The sub directory does not exist yet, so Save has to create the folders as well as the
        // file.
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
    // The last entry needs its explicit length of 3: without it the text would end at the leading
    // zero byte.
    const std::string damaged[] = {"{not json", "", "[1,2,3]", "{\"values\": 7}",
                                   std::string("\0\xff\xfe", 3)};
    for (const auto& content : damaged) {
        fs::create_directories(fs::path(path).parent_path());
        // The stream is a temporary, so the file is closed before Prefs opens it; opening it also
        // truncates what the previous round saved.
        std::ofstream(path, std::ios::binary) << content;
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
    // 99999999999 is beyond the 2147483647 of a 32-bit integer, odd has an unknown kind and two
    // carries two kinds at once. These are dropped, while ok and f beside them still load.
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
    // A regular file where a directory is needed makes the save fail whatever permissions the user
    // has.
    std::ofstream(dir / "file") << "x";
    Prefs p((dir / "file" / "preferences.json").string());  // parent is a file
    p.SetInt("k", 1);
    LogCapture log;
    Log::SetQuiet(true);
    EXPECT_FALSE(p.Save());
    Log::SetQuiet(false);
    EXPECT_TRUE(log.Contains("Preferences not saved"));
    EXPECT_EQ(p.GetInt("k"), 1);
    // The value still counts as unsaved after the failure, so the store does not take it for
    // written.
    EXPECT_TRUE(p.HasUnsavedChanges());
}

}  // namespace
