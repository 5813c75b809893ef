// The prize tables, the money text and the decorative balls' numbers.
#include "lottery/prizes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace zestory;

TEST(Prizes, EveryMatchCountWithAndWithoutTheLuckyNumber) {
    struct Case {
        int matches;
        bool lucky;
        int32_t prize;
        bool dollars, jackpot;
    };
    const Case cases[] = {
        {0, false, 0, false, false},     {0, true, 1000, false, false},
        {1, false, 1000, false, false},  {1, true, 7500, false, false},
        {2, false, 5000, false, false},  {2, true, 15000, false, false},
        {3, false, 10000, false, false}, {3, true, 1, true, false},
        {4, false, 25000, false, false}, {4, true, 20, true, false},
        {5, false, 5, false, true},      {5, true, 1000, false, true},
    };
    const std::array<int32_t, 6> winning{10, 20, 30, 40, 50, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.matches << " matches, lucky " << c.lucky);
        // The first `matches` numbers hit (in another order), the rest miss; a miss may
        // equal the winning lucky number, which is no match for slots 0 to 4.
        std::array<int32_t, 6> line{1, 2, 7, 4, 5, c.lucky ? 7 : 50};
        for (int i = 0; i < c.matches; ++i) line[size_t(i)] = winning[size_t(4 - i)];
        LineResult r = EvaluateLine(line, winning);
        EXPECT_EQ(r.matches, c.matches);
        EXPECT_EQ(r.lucky, c.lucky);
        EXPECT_EQ(r.prize, c.prize);
        EXPECT_EQ(r.dollars, c.dollars);
        EXPECT_EQ(r.jackpot, c.jackpot);
        EXPECT_EQ(c.lucky ? rewardLucky(c.matches) : rewardNormal(c.matches), c.prize);
    }
    for (int outside : {-1, 6, 25}) {
        EXPECT_EQ(rewardNormal(outside), 0);
        EXPECT_EQ(rewardLucky(outside), 0);
    }
}

TEST(Prizes, MoneyTextGroupsDigitsByThrees) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},          {20, "20"},        {999, "999"},        {1000, "1 000"},
        {7500, "7 500"},   {15000, "15 000"}, {250000, "250 000"}, {1000000, "1 000 000"},
        {-1500, "-1 500"},
    };
    for (auto [money, text] : cases) EXPECT_EQ(getSpacedMoneyString(money), text) << money;
}

// The drum holds the lottery's own numbers only: every label is one of 1 to 54 that was
// not drawn, each of those shows, in ascending order, and the balls left over when fewer
// than 50 remain start again from the smallest.
TEST(BallLabels, EveryNumberThatIsNotWinningWithinTheLottery) {
    struct Case {
        std::array<int32_t, 6> winning;
        int first, last;
        bool showsSix;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6}, 7, 8, false},       // 7..54, then 7 and 8 again
        {{1, 2, 3, 4, 5, 3}, 6, 6, true},        // five excluded: 6..54, then 6
        {{10, 20, 30, 40, 50, 54}, 1, 2, true},  // 48 left: 1 and 2 twice
        {{54, 53, 52, 51, 50, 49}, 1, 2, true},  // all at the top: 1..48, then 1 and 2
        {{6, 12, 18, 24, 30, 36}, 1, 2, false},  // 6 drawn: no ball shows 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        auto counts = DecorativeBallCounts(c.winning);
        EXPECT_EQ(counts.front() + 1, c.first);
        EXPECT_EQ(counts.back() + 1, c.last);
        std::vector<int32_t> left;
        for (int32_t n = 1; n <= 54; ++n)
            if (std::count(c.winning.begin(), c.winning.end(), n) == 0) left.push_back(n - 1);
        // The first balls show every number left, once each and in order; the rest repeat.
        EXPECT_TRUE(std::equal(left.begin(), left.end(), counts.begin()));
        for (size_t i = left.size(); i < counts.size(); ++i)
            EXPECT_EQ(counts[i], left[i - left.size()]);
        for (int32_t n : counts) {
            EXPECT_GE(n + 1, 1);
            EXPECT_LE(n + 1, 54);
            EXPECT_EQ(std::count(c.winning.begin(), c.winning.end(), n + 1), 0) << n + 1;
        }
        EXPECT_EQ(std::count(counts.begin(), counts.end(), 5) >= 1, c.showsSix);
    }
}

}  // namespace
