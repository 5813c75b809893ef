// The lottery bot's check of a draw's published proof: the seed rule on the worked
// examples of the server's guide, and each way a proof can be wrong.
#include <gtest/gtest.h>

#include "bots/draw_check.h"
#include "platform/sha256.h"

namespace {

using namespace zestory;
using Line = std::array<int32_t, 6>;

TEST(DrawProofCheck, NumbersFromTheGuidesSeeds) {
    EXPECT_EQ(NumbersFromSeed(std::string(64, '0')), (Line{6, 31, 24, 8, 13, 29}));
    EXPECT_EQ(NumbersFromSeed("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
              (Line{28, 50, 35, 36, 3, 45}));
    EXPECT_EQ(NumbersFromSeed("00"), std::nullopt);
    EXPECT_EQ(NumbersFromSeed(std::string(63, '0') + "g"), std::nullopt);
}

TEST(DrawProofCheck, CheckedOnlyWhenEverythingAgrees) {
    const std::string seed(64, '0');
    const std::string commitment =
        "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925";
    const Line winning{6, 31, 24, 8, 13, 29};
    auto proof = [&](std::string id, std::string fixedAt, std::string c, std::string numbers) {
        return id + ";1000;" + c + ";" + fixedAt + ";" + seed + ";" + numbers;
    };
    struct Case {
        std::string reply;
        Line winning;
        const char* verdict;
    };
    const Case cases[] = {
        {proof("7", "900", commitment, "6,31,24,8,13,29"), winning, "checked"},
        {proof("8", "900", commitment, "6,31,24,8,13,29"), winning, "failed"},   // another draw
        {proof("7", "1000", commitment, "6,31,24,8,13,29"), winning, "failed"},  // fixed too late
        {proof("7", "900", std::string(64, 'a'), "6,31,24,8,13,29"), winning, "failed"},
        {proof("7", "900", commitment, "6,31,24,8,13,30"), winning, "failed"},  // not the seed's
        {proof("7", "900", commitment, "6,31,24,8,13,29"), Line{6, 31, 24, 8, 13, 1}, "failed"},
        {"7;1000;" + commitment + ";900", winning, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(CheckDrawProof(c.reply, 7, commitment, c.winning), c.verdict);
    }
    // A commitment other than the one seen before the draw.
    EXPECT_EQ(CheckDrawProof(proof("7", "900", std::string(64, 'a'), "6,31,24,8,13,29"), 7,
                             std::string(64, 'a'), winning),
              "failed");
}

}  // namespace
