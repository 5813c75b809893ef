// The server's own draw of a scratch ticket's row: its rows come up as often as the ticket's
// table says.
#include "server/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "protocol/ticket_catalogue.h"

namespace zestory::test {
namespace {

// The chance of each outcome of a table: index 0 is no prize, k + 1 is row k.
std::vector<double> chances(const std::vector<protocol::Payout>& rows) {
    std::vector<double> p(rows.size() + 1, 0);
    double won = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        std::int32_t next =
            k + 1 < rows.size() ? std::max(protocol::payout_threshold(rows[k + 1].odds), 0) : 0;
        p[k + 1] = std::max(protocol::payout_threshold(rows[k].odds) - next, 0) /
                   double(protocol::kMaxOddsNumber);
        won += p[k + 1];
    }
    p[0] = 1 - won;
    return p;
}

// Pearson's test over many server draws of three tables that start at different odds (5, 3 and
// 2). Outcomes too rare to expect 20 hits are pooled into one class. The bound is the chi-square
// quantile at 1e-5 (Wilson-Hilferty), so a sound draw fails about once in 100000 runs.
TEST(ScratchDraw, RowsComeUpAsTheirTableSays) {
    constexpr int kDraws = 300000;
    for (int position : {1, 2, 9}) {
        const auto& rows = protocol::payout_table(position);
        std::vector<double> p = chances(rows);
        std::vector<int> hits(p.size(), 0);
        for (int i = 0; i < kDraws; ++i) {
            std::int32_t row = server::draw_scratch_row(position);
            ASSERT_GE(row, -1);
            ASSERT_LT(row, static_cast<int>(rows.size()));
            ++hits[static_cast<std::size_t>(row + 1)];
        }
        double chi2 = 0, pooled_p = 0, pooled_hits = 0;
        int classes = 0;
        for (std::size_t k = 0; k < p.size(); ++k) {
            if (p[k] * kDraws < 20) {
                pooled_p += p[k];
                pooled_hits += hits[k];
                continue;
            }
            double e = p[k] * kDraws;
            chi2 += (hits[k] - e) * (hits[k] - e) / e;
            ++classes;
        }
        if (pooled_p * kDraws >= 20) {
            double e = pooled_p * kDraws;
            chi2 += (pooled_hits - e) * (pooled_hits - e) / e;
            ++classes;
        } else {
            // Rows this rare (a 370000 row) must not come up often either.
            EXPECT_LE(pooled_hits, 20) << "ticket " << position;
        }
        const double df = classes - 1, z = 4.265;  // the normal quantile at 1 - 1e-5
        const double bound = df * std::pow(1 - 2 / (9 * df) + z * std::sqrt(2 / (9 * df)), 3);
        EXPECT_LT(chi2, bound) << "ticket " << position << ", " << classes << " classes";
        // Rows with a threshold of 0 (the 4200000 rows) are never drawn.
        if (protocol::payout_threshold(rows.back().odds) == 0) {
            EXPECT_EQ(hits.back(), 0);
        }
    }
}

TEST(ScratchDraw, DrawsCoverTheWholeRangeOnly) {
    std::int32_t lo = protocol::kMaxOddsNumber, hi = 0;
    for (int i = 0; i < 200000; ++i) {
        std::int32_t a = server::scratch_draw();
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    EXPECT_GE(lo, 1);
    EXPECT_LE(hi, protocol::kMaxOddsNumber);
    // Both ends are reached closely: a draw that left out a tenth of the range would show.
    EXPECT_LT(lo, 200);
    EXPECT_GT(hi, protocol::kMaxOddsNumber - 200);
}

}  // namespace
}  // namespace zestory::test
