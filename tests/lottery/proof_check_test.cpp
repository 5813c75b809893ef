// The lottery bot's check of a draw's published proof: the seed rule on the worked
// examples of the server's guide, and each way a proof can be wrong.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bots/draw_check.h"
#include "platform/media/sha256.h"

namespace {

using namespace zestory;
using Line = std::array<int32_t, 6>;

// The anchors reply as the server sends it, and every reply that is not one; the first anchor
// of a chain is kept and a later different one is caught.
TEST(DrawAnchors, ReadsTheReplyAndKeepsTheFirstAnchorOfEachChain) {
    const std::string a(64, 'a'), b(64, 'b');
    auto read = ReadDrawAnchors("0;41;5;" + a + ";100\n1;46;5;" + b + ";200");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[1].firstDraw, 46);
    EXPECT_EQ((*read)[1].hash, b);
    EXPECT_EQ((*read)[1].publishedAt, 200);
    for (std::string bad : {std::string("Error! no draw chain is published"), std::string(),
                            "0;41;5;" + a, "0;41;0;" + a + ";1", "0;41;5;" + a.substr(1) + ";1",
                            "0;41;5;" + std::string(64, 'A') + ";1", "x;41;5;" + a + ";1",
                            "0;41;5;" + a + ";1\n", "0;41;99999999999999999999;" + a + ";1"}) {
        EXPECT_FALSE(ReadDrawAnchors(bad)) << bad;
    }
    AnchorBook book;
    EXPECT_TRUE(book.Keep(*read));
    EXPECT_EQ(book.Covering(45)->chain, 0);
    EXPECT_EQ(book.Covering(46)->chain, 1);
    EXPECT_EQ(book.Covering(51), nullptr);
    EXPECT_EQ(book.Covering(40), nullptr);
    EXPECT_TRUE(book.Keep(*ReadDrawAnchors("1;46;5;" + b + ";200\n2;51;5;" + a + ";300")));
    EXPECT_EQ(book.Covering(51)->hash, a);
    EXPECT_FALSE(book.Keep(*ReadDrawAnchors("0;41;5;" + b + ";100")));
    EXPECT_EQ(book.Covering(41)->hash, a);
}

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

// A proof the server offers must check: a malformed commitment, or a proof missing or
// refused after a commitment, fails; only a server that offers none gives "unavailable".
TEST(DrawProofCheck, AProofOfferedMustCheck) {
    const std::string seed(64, '0');
    const std::string hash = "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925";
    const Line winning{6, 31, 24, 8, 13, 29};
    const std::string commitment = "7;1000;" + hash + ";900";
    const std::string proof = commitment + ";" + seed + ";6,31,24,8,13,29";
    using Opt = std::optional<std::string>;
    struct Case {
        const char* what;
        Opt commitment, proof;
        const char* verdict;
    };
    const Case cases[] = {
        {"a commitment and its proof", commitment, proof, "checked"},
        {"no commitment: the transfer failed", std::nullopt, proof, "unavailable"},
        {"no commitment: the server keeps none", Opt("Error! unknown action"), proof,
         "unavailable"},
        {"a commitment that is not one", Opt("7;1000;not-a-hash;900"), proof, "failed"},
        {"a commitment of three fields", Opt("7;1000;" + hash), proof, "failed"},
        {"a commitment without a draw id", Opt("x;1000;" + hash + ";900"), proof, "failed"},
        {"an empty commitment", Opt(""), proof, "failed"},
        {"the proof's transfer failed", commitment, std::nullopt, "failed"},
        {"the proof refused", commitment, Opt("Error! no seed was fixed for this draw"), "failed"},
    };
    for (const Case& c : cases) {
        Commitment read = ReadCommitment(c.commitment);
        EXPECT_EQ(ProofVerdict(read, c.proof, winning), c.verdict) << c.what;
    }
    Commitment read = ReadCommitment(commitment);
    EXPECT_EQ(read.drawId, 7);
    EXPECT_EQ(read.hash, hash);
}

// The wait for room before a draw: a few readings a second at most whatever the server
// says, past a draw that is too near, and a room that fits a short draw interval.
TEST(DrawRoomWait, PollsAFewTimesASecondAndFitsTheRoomToTheInterval) {
    struct Case {
        const char* what;
        double room;
        std::vector<std::optional<double>> readings;
        std::vector<double> waits;  // 0: room now
    };
    const double poll = DrawRoom::kPollSeconds;
    const Case cases[] = {
        {"room at once", 3, {10.0}, {0}},
        {"too near: past the draw, then room", 3, {1.0, 20.0}, {1.3, 0}},
        {"a 2 s interval: the room shrinks to half of it", 3, {1.2, 1.7}, {1.5, 0}},
        {"not a time (-1:-1:-1): asked again, never at once",
         3,
         {std::nullopt, std::nullopt, std::nullopt},
         {poll, poll, poll}},
        {"a draw due now is waited past, not asked about in a loop", 3, {0.0, 0.0}, {0.3, 0.3}},
    };
    for (const Case& c : cases) {
        DrawRoom room(c.room);
        ASSERT_EQ(c.readings.size(), c.waits.size());
        for (size_t i = 0; i < c.readings.size(); ++i)
            EXPECT_NEAR(room.Next(c.readings[i]), c.waits[i], 1e-9) << c.what << ", reading " << i;
    }
    // A long run of readings that are no time never asks more than four times a second.
    DrawRoom room(3);
    double waited = 0;
    for (int i = 0; i < 100; ++i) waited += room.Next(-3661.0);
    EXPECT_GE(waited, 100 * 0.25);
}

}  // namespace
