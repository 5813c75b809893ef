// The server's own draw of a scratch ticket's row: its rows come up as often as the ticket's
// table says.
#include "server/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// The operators' rebuild checks each play's ledger row against the play it names.
TEST(ScratchDraw, APlaysLedgerRowIsExplainedOnlyByItsChargeAndPrize) {
    // Ticket 6, row 1 (160 coins), unlocked with this play: 60000 - 50000 + 160.
    server::ScratchPlay play;
    play.id = 7;
    play.ticket = 6;
    play.row = 1;
    play.prize = 160;
    play.unlocked = "Ticket_6";
    play.unlock_price = 50000;
    play.balances = {10160, 1.5};
    play.tickets = 2;
    server::LedgerEntry row;
    row.action = "play_scratch_ticket";
    row.cause = server::play_cause(play);
    row.old_balances = server::Balances{60000, 1.5};
    row.old_tickets = 3;
    row.new_balances = {10160, 1.5};
    row.new_tickets = 2;
    EXPECT_EQ(server::play_id_of(row.cause), 7);
    EXPECT_EQ(server::unexplained_play_move(row, play), "");

    struct Case {
        const char* what;
        std::function<void(server::LedgerEntry&, server::ScratchPlay&)> change;
    };
    const Case cases[] = {
        {"a prize that is not the row's", [](auto&, auto& p) { p.prize = 320; }},
        {"coins credited twice", [](auto& e, auto&) { e.new_balances.coins += 160; }},
        {"no ticket charged", [](auto& e, auto&) { e.new_tickets = 3; }},
        {"the unlock not charged", [](auto& e, auto&) { e.old_balances->coins = 10000; }},
        {"an unlock at another price", [](auto&, auto& p) { p.unlock_price = 1; }},
        {"an unlock of another ticket", [](auto&, auto& p) { p.unlocked = "Ticket_3"; }},
        {"no ticket to play with", [](auto& e, auto&) { e.old_tickets = 0; }},
        {"a row past the table", [](auto&, auto& p) { p.row = 10; }},
        {"dollars out of nowhere", [](auto& e, auto&) { e.new_balances.dollars = 2.5; }},
        {"an answer other than the row", [](auto&, auto& p) { p.tickets = 5; }},
    };
    for (const Case& c : cases) {
        server::LedgerEntry e = row;
        server::ScratchPlay p = play;
        c.change(e, p);
        EXPECT_NE(server::unexplained_play_move(e, p), "") << c.what;
    }
    for (const char* cause : {"", "scratch play x: ticket 1", "scratch play 7", "play 7: ticket 1"})
        EXPECT_EQ(server::play_id_of(cause), std::nullopt) << cause;
}

}  // namespace
}  // namespace zestory::test
