#pragma once
// The process state a game test starts from: preferences in a per-test temp
// folder, default settings, no catalogue, a device clock pinned to 14 March 2026
// at noon, a seeded random stream and quiet logs. Header only: this folder holds
// no .cpp files, so it never becomes a test program of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "catalogue/lottery_controller.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/object/time.h"
#include "platform/services/sign_in_kit.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"

namespace test_common {

// Sets the state up for the running test; returns its temp folder, named
// "<prefix><pid>-<test name>".
inline std::filesystem::path BeginCleanState(const std::string& prefix, uint64_t seed) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (prefix + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    zs::Prefs::SetGlobalPath((dir / "prefs.json").string());
    zs::Settings::Global() = zs::Settings();
    zestory::LotteryController::instance.reset();
    zs::SignInKit::ResetAll();
    zs::DeviceClock::Set(std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} +
                         std::chrono::hours{12});
    zs::Random::Seed(seed);
    zs::Log::SetQuiet(true);
    return dir;
}

// Puts the shared state back and removes the temp folder.
inline void EndCleanState(const std::filesystem::path& dir) {
    zestory::LotteryController::instance.reset();
    zs::DeviceClock::UseSystem();
    zs::Log::SetQuiet(false);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace test_common
