#pragma once
// A clean process state for one test: preferences in a temp file, no catalogue,
// a pinned device clock, a seeded random stream and quiet logs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../common/clean_state.h"

namespace core_test {

class CleanState : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test_common::BeginCleanState("zestory-core-", 1234); }
    void TearDown() override { test_common::EndCleanState(dir_); }
    std::filesystem::path dir_;
};

}  // namespace core_test
