#pragma once
// A clean process state for one test: preferences in a temp file, no catalogue,
// a pinned device clock, a seeded random stream and quiet logs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/lottery_controller.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "platform/time.h"

namespace core_test {

class CleanState : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("zestory-core-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        zs::Prefs::SetGlobalPath((dir_ / "prefs.json").string());
        zs::Settings::Global() = zs::Settings();
        zestory::LotteryController::instance.reset();
        zs::DeviceClock::Set(std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} +
                             std::chrono::hours{12});
        zs::Random::Seed(1234);
        zs::Log::SetQuiet(true);
    }
    void TearDown() override {
        zestory::LotteryController::instance.reset();
        zs::DeviceClock::UseSystem();
        zs::Log::SetQuiet(false);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

}  // namespace core_test
