/*
 * Holds the payout tables and turns a random number into a row of one of them. A caller takes a
 * position's rows from payout_table and passes them with a draw to payout_index_for_draw, which
 * compares the draw with the threshold of each row. The index it returns points into those same
 * rows, and top_prize_in_dollars tells the currency of the last one. The data is constant, so no
 * call affects another.
 */
#include "protocol/ticket_catalogue.h"

namespace zestory::protocol {

const std::vector<std::vector<Payout>>& payout_tables() {
    // Each table one entry call of literal {odds, amount} rows: scripts/bot-stats reads them here.
    auto entry = [](std::vector<Payout> rows) { return rows; };
    // Built once, on the first call; references to it stay valid until the program ends. Row order
    // matters: odds rise down each table, and payout_index_for_draw keeps the last row that
    // matches.
    static const std::vector<std::vector<Payout>> kTables = {
        entry({{5, 40},
               {8, 80},
               {17, 160},
               {31, 320},
               {43, 400},
               {83, 800},
               {417, 1600},
               {2400, 3200},
               {3200, 7500},
               {370000, 15000}}),
        entry({{3, 20},
               {6, 25},
               {10, 50},
               {31, 150},
               {43, 200},
               {83, 500},
               {417, 1000},
               {2400, 4000},
               {4200000, 100}}),
        entry({{5, 80},
               {7, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {4200000, 1}}),
        entry({{5, 80},
               {7, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {370000, 30000}}),
        entry({{3, 20},
               {6, 40},
               {10, 50},
               {31, 150},
               {43, 200},
               {83, 400},
               {417, 1000},
               {1500, 8000},
               {4200000, 100}}),
        entry({{5, 80},
               {7, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {4200000, 2}}),
        entry({{3, 20},
               {6, 40},
               {10, 50},
               {31, 150},
               {43, 200},
               {83, 400},
               {417, 1000},
               {4200000, 100}}),
        entry({{3, 20},
               {6, 25},
               {10, 50},
               {31, 150},
               {43, 200},
               {83, 500},
               {417, 1000},
               {1500, 4000},
               {4200000, 100}}),
        entry({{2, 80},
               {5, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {4200000, 5}}),
        entry({{5, 80},
               {7, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {370000, 30000}}),
        entry({{5, 40},
               {8, 80},
               {17, 160},
               {31, 320},
               {43, 450},
               {83, 800},
               {417, 1600},
               {1500, 3200},
               {3000, 7500},
               {4200000, 400}}),
        entry({{5, 80},
               {7, 160},
               {17, 320},
               {31, 640},
               {43, 800},
               {83, 1600},
               {417, 3200},
               {1500, 6400},
               {3000, 15000},
               {4200000, 25}}),
    };
    return kTables;
}

const std::vector<Payout>& payout_table(int position) {
    // A shared empty table, so that a position such as 0 or 13 still yields a valid reference;
    // drawing from it gives -1.
    static const std::vector<Payout> kNone;
    if (position < 1 || position > kTicketPositions) return kNone;
    return payout_tables()[static_cast<std::size_t>(position - 1)];
}

std::int32_t payout_threshold(std::int32_t odds) {
    // A row with no positive odds can never be drawn (and 1/0 must not reach the cast).
    if (odds <= 0) return -1;
    // Odds of 5 give 400000, 17 give 117647 and 370000 give 5. Odds of 4200000 give about 0.48,
    // cut to 0, which no draw from 1 up can match: such rows are listed but not drawn.
    float share = 1.0f / static_cast<float>(odds);
    return static_cast<std::int32_t>(share * static_cast<float>(kMaxOddsNumber));
}

std::int32_t payout_index_for_draw(const std::vector<Payout>& rows, std::int32_t a) {
    std::int32_t result = -1;
    for (const Payout& row : rows) {
        // Thresholds fall as odds rise, so a rarer match overwrites the one before it. In the
        // first table a draw of 200000 is within 400000 and 250000 but not 117647: row 1, 80
        // coins. A draw of 5 reaches row 9, and 400001 gives -1.
        if (a <= payout_threshold(row.odds)) {
            // The first row equal to this one: its own index, as no table repeats a row.
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i] == row) {
                    result = static_cast<std::int32_t>(i);
                    // Leaves the inner search only; the outer loop goes on to the rarer rows.
                    break;
                }
        }
    }
    return result;
}

bool top_prize_in_dollars(int position) {
    // The top rows of positions 1, 4 and 10 (15000, 30000, 30000 coins, drawable) are coin
    // prizes; every other top row (1 to 400, never drawn) is a dollar prize.
    static constexpr bool kDollars[kTicketPositions] = {false, true, true, false, true, true,
                                                        true,  true, true, false, true, true};
    // The range test comes first, so kDollars is not indexed outside 0 to 11.
    return position >= 1 && position <= kTicketPositions && kDollars[position - 1];
}

// The pointer leads into the constant kPremiumTickets array, so the caller has nothing to free.
const PremiumTicket* premium_ticket(int position) {
    for (const PremiumTicket& p : kPremiumTickets)
        if (p.index == position) return &p;
    return nullptr;
}

}  // namespace zestory::protocol
