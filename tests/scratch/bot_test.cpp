// The headless bot: its flags, and that what it prints is what the screens showed.
#include "bots/bot.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/lottery_controller.h"
#include "platform/object/log.h"
#include "scratch/paid_ticket.h"

using namespace zestory;

namespace {

TEST(BotArgs, FlagsAreReadAndBadValuesRefused) {
    // One command line and what parsing it should give. When ok is false the loop stops after
    // checking the error text, so ticket, plays and rest in those rows are placeholders that
    // nothing compares.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int ticket, plays;
        std::vector<std::string> rest;
    };
    // Rows that leave out --ticket or --plays expect 1 and 5. The rows with 0 and 13 sit just
    // outside the accepted tickets, and 3x shows that a number with trailing letters is refused
    // whole. Flags that are not the bot's must come back in rest, in their order and with their
    // values.
    const Case cases[] = {
        {{"--headless"}, true, 1, 5, {"--headless"}},
        {{"--headless", "--bot", "scratch", "--ticket", "12", "--plays", "3", "--seed", "9"},
         true,
         12,
         3,
         {"--headless"}},
        {{"--settings", "s.json", "--ticket", "4"}, true, 4, 5, {"--settings", "s.json"}},
        {{"--ticket", "0"}, false, 0, 0, {}},
        {{"--ticket", "13"}, false, 0, 0, {}},
        {{"--plays", "-1"}, false, 0, 0, {}},
        {{"--plays", "3x"}, false, 0, 0, {}},
        {{"--seed"}, false, 0, 0, {}},
        {{"--bot", "poker"}, false, 0, 0, {}},
        {{"--bot", "lottery", "--draws", "4"}, true, 1, 5, {}},
        {{"--bot", "lottery", "--draws", "-2"}, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rest;
        std::string error;
        auto opt = ParseBotArgs(c.args, rest, error);
        ASSERT_EQ(bool(opt), c.ok) << c.args.size() << " " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(opt->ticket, c.ticket);
        EXPECT_EQ(opt->plays, c.plays);
        EXPECT_EQ(rest, c.rest);
    }
}

// Plays one session in a world of its own and returns each printed line as parsed JSON. The shared
// controller is dropped before and after, so no balance carries over from one run to the next.
std::vector<nlohmann::json> RunBot(int ticket, int plays, uint64_t seed) {
    zs::Log::SetQuiet(true);
    LotteryController::instance.reset();
    std::ostringstream out;
    int rc;
    {
        zs::World world;
        BotOptions opt;
        opt.ticket = ticket;
        opt.plays = plays;
        opt.seed = seed;
        rc = RunScratchBot(world, opt, out);
    }
    LotteryController::instance.reset();
    zs::Log::SetQuiet(false);
    EXPECT_EQ(rc, 0);
    std::vector<nlohmann::json> lines;
    std::istringstream in(out.str());
    // parse throws on text that is not JSON, so a stray line in the output fails the test.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(Bot, EachLineIsConsistentWithTheCatalogueAndTheBalances) {
    LotteryController tables;    // the catalogue's tables, for checking
    for (int ticket : {1, 9}) {  // 9 is premium: the bot buys it first
        SCOPED_TRACE(ticket);
        auto lines = RunBot(ticket, 12, 77);
        ASSERT_EQ(lines.size(), 12u);
        // Tickets count from 1 and the table from 0: ticket 9 reads entry 8.
        const auto& payouts = tables.ticketInfo[size_t(ticket - 1)].payouts;
        int64_t coins = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& l = lines[i];
            EXPECT_EQ(l["ticket"], ticket);
            // The count is taken after the play: 11 on the first of the 12 lines, 0 on the last.
            EXPECT_EQ(l["tickets"], int(12 - i - 1));
            int row = l["row"];
            int winning = 0, amount = 0;
            ASSERT_EQ(l["boxes"].size(), 9u);
            EXPECT_NE(l["boxes"][0][0], 0) << "the winning symbol is never on the first box";
            for (const auto& box : l["boxes"]) {
                int symbol = box[0];
                EXPECT_GE(symbol, 0);
                EXPECT_LE(symbol, 3);
                // The comma keeps both assignments under the if; amount stays 0 when no box holds
                // symbol 0.
                if (symbol == 0) ++winning, amount = box[1];
            }
            if (row < 0) {
                EXPECT_EQ(winning, 0);
                EXPECT_EQ(l["result"], "Try again");
            } else {
                EXPECT_EQ(winning, 1);
                EXPECT_EQ(amount, payouts[size_t(row)].amount);
                EXPECT_EQ(l["result"], PaidTicket::ResultText(amount, false));
                coins += amount;
            }
            EXPECT_EQ(l["coins"], coins) << "the premium price was spent, prizes added";
            EXPECT_EQ(l["dollars"], 0.0);
        }
    }
}

TEST(Bot, TheSameSeedPlaysTheSameTickets) {
    // Only the seed differs between a and c.
    auto a = RunBot(2, 6, 5), b = RunBot(2, 6, 5), c = RunBot(2, 6, 6);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace
