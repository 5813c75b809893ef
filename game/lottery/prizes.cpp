/*
 * Scores one lottery line and prepares numbers for display. EvaluateLine counts the matches in the
 * first five slots, lets the sixth slot choose between the two prize tables, then asks isDollar
 * for the currency. The money text and the ball numbers are separate helpers.
 */
#include "lottery/prizes.h"

#include <algorithm>

namespace zestory {

int32_t rewardNormal(int count) {
    static constexpr int32_t kTable[6] = {0, 1000, 5000, 10000, 25000, 5};
    return count >= 1 && count <= 5 ? kTable[count] : 0;
}

int32_t rewardLucky(int count) {
    static constexpr int32_t kTable[6] = {1000, 7500, 15000, 1, 20, 1000};
    return count >= 0 && count <= 5 ? kTable[count] : 0;
}

bool isDollar(bool match5th, int matchCount) {
    return (match5th && matchCount > 2) || (!match5th && matchCount > 4);
}

std::string getSpacedMoneyString(int64_t money) {
    bool negative = money < 0;
    std::string digits = std::to_string(negative ? -money : money);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // The digits still to come decide the breaks: for 15000 the space goes in at i = 2, where
        // three are left.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

LineResult EvaluateLine(const std::array<int32_t, 6>& line, const std::array<int32_t, 6>& winning) {
    LineResult r;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (line[size_t(i)] == winning[size_t(j)]) ++r.matches;
    r.lucky = line[5] == winning[5];
    r.prize = r.lucky ? rewardLucky(r.matches) : rewardNormal(r.matches);
    r.jackpot = r.matches == 5;
    // Five matches would pass isDollar with or without the lucky number, so the jackpot is ruled
    // out first.
    r.dollars = !r.jackpot && isDollar(r.lucky, r.matches);
    return r;
}

std::array<int32_t, 50> DecorativeBallCounts(const std::array<int32_t, 6>& excludedNums) {
    // The drum holds only the lottery's numbers, 1 to 54: with six winning numbers 48 are
    // left for 50 balls, so the last balls start again from the smallest.
    constexpr int32_t kHighest = 54;
    std::array<int32_t, 50> counts{};
    int32_t c = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        for (int32_t tries = 0; tries < kHighest; ++tries) {
            if (c >= kHighest) c = 0;
            if (std::find(excludedNums.begin(), excludedNums.end(), c + 1) == excludedNums.end())
                break;
            ++c;
        }
        // c is a ball's number minus one; stepping past it here keeps the next ball from repeating
        // it.
        counts[i] = c++;
    }
    return counts;
}

}  // namespace zestory
