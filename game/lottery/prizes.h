#pragma once
// The lottery's prize tables and the texts and labels the draw screens share.
#include <array>
#include <cstdint>
#include <string>

namespace zestory {

// The prize of a line whose lucky number missed, by its count of matched numbers:
// 1000, 5000, 10000, 25000 coins for 1 to 4; 5 marks the jackpot; 0 otherwise.
int32_t rewardNormal(int count);
// The prize of a line whose lucky number matched: 1000, 7500, 15000 coins for 0 to 2,
// 1 and 20 dollars for 3 and 4; 1000 marks the jackpot; 0 for any other count.
int32_t rewardLucky(int count);
// Whether a (non-jackpot) prize is in dollars: three or more matches with the lucky
// number, or five without it.
bool isDollar(bool match5th, int matchCount);
// Digits grouped by threes with a single space: 15000 -> "15 000".
std::string getSpacedMoneyString(int64_t money);

// What one line won against the winning numbers.
struct LineResult {
    int matches = 0;       // of the line's slots 0-4 among winning slots 0-4
    bool lucky = false;    // slot 5 equals winning slot 5
    int32_t prize = 0;     // the table entry (rewardLucky or rewardNormal)
    bool jackpot = false;  // five matches: the jackpot value is paid instead
    bool dollars = false;  // a non-jackpot prize paid in dollars
};
LineResult EvaluateLine(const std::array<int32_t, 6>& line, const std::array<int32_t, 6>& winning);

// The numbers shown on the 50 decorative balls of the drum, minus one each: the numbers
// of 1 to 54 that are not among `excludedNums`, in ascending order, and when those are
// fewer than 50, again from the smallest for the balls left.
std::array<int32_t, 50> DecorativeBallCounts(const std::array<int32_t, 6>& excludedNums);

}  // namespace zestory
