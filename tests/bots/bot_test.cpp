// The headless bot: its flags, and that what it prints is what the screens showed.
#include "bots/bot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bots/command_line.h"
#include "catalogue/lottery_controller.h"
#include "platform/object/log.h"
#include "scratch/paid_ticket.h"

using namespace zestory;

namespace {

// A row's status decides which columns are compared: -1 checks the parsed options, 2 checks the
// message on err, and 0 checks only that something was written to out.
TEST(CommandLine, FlagsAreReadAndBadValuesRefusedInOneLine) {
    struct Case {
        std::vector<std::string> args;
        int status;  // -1: the game goes on
        // Read only for status -1, like headless; the zeros in the other rows are never compared.
        int ticket, plays;
        bool headless;
        const char* error;  // part of the one line said on a refusal
    };
    // The empty row pins the defaults: ticket 1, 5 plays, not headless. Tickets 0 and 13 lie just
    // outside the accepted range, and the second row takes its upper end, 12.
    const Case cases[] = {
        {{}, -1, 1, 5, false, ""},
        {{"--headless", "--bot", "scratch", "--ticket", "12", "--plays", "3", "--seed", "9"},
         -1,
         12,
         3,
         true,
         ""},
        {{"--settings", "s.json", "--ticket=4"}, -1, 4, 5, false, ""},
        {{"--ticket", "2", "--plays", "1", "--ticket", "3"}, -1, 3, 1, false, ""},  // the last wins
        {{"--bot", "lottery", "--draws", "4"}, -1, 1, 5, false, ""},
        {{"--ticket", "0"}, 2, 0, 0, false, "--ticket"},
        {{"--ticket", "13"}, 2, 0, 0, false, "--ticket"},
        {{"--plays", "-1"}, 2, 0, 0, false, "--plays"},
        {{"--plays", "3x"}, 2, 0, 0, false, "3x"},
        {{"--seed"}, 2, 0, 0, false, "--seed"},
        {{"--bot", "poker"}, 2, 0, 0, false, "poker"},
        {{"--bot", "lottery", "--draws", "-2"}, 2, 0, 0, false, "--draws"},
        {{"--headless", "--colour", "red"}, 2, 0, 0, false, "--colour"},
        {{"--help"}, 0, 0, 0, false, ""},
        {{"--version"}, 0, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        // A new object per row, so options set by one row cannot pass as the result of the next.
        CommandLine cl;
        std::ostringstream out, err;
        ASSERT_EQ(ParseCommandLine(c.args, cl, out, err), c.status)
            << c.args.size() << " " << err.str();
        if (c.status == 2) {
            const std::string said = err.str();
            EXPECT_NE(said.find(c.error), std::string::npos) << said;
            // Exactly one newline means the message ends its line and does not run on to a second.
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            continue;
        }
        if (c.status == 0) {
            EXPECT_FALSE(out.str().empty());
            continue;
        }
        EXPECT_EQ(cl.bot.ticket, c.ticket);
        EXPECT_EQ(cl.bot.plays, c.plays);
        EXPECT_EQ(cl.headless, c.headless);
    }
    CommandLine cl;
    std::ostringstream out, err;
    ASSERT_EQ(ParseCommandLine({"--bot", "wheel", "--seed", "-3", "--server", "http://h/",
                                "--player", "p1", "--trace", "t", "--log", "l", "--prefs", "p"},
                               cl, out, err),
              -1);
    EXPECT_EQ(cl.bot.mode, "wheel");
    // A negative seed is accepted and wraps to 2^64 - 3, unlike a negative play count, which the
    // table expects to be refused.
    EXPECT_EQ(cl.bot.seed, std::uint64_t(-3));
    EXPECT_EQ(cl.bot.server, "http://h/");
    EXPECT_EQ(cl.bot.player, "p1");
    // Joined in this order, the one-letter values also show that each landed in its own field:
    // trace and log swapped would give "ltp".
    EXPECT_EQ(cl.tracePath + cl.logPath + cl.bot.prefsPath, "tlp");
}

// Plays one session in a world of its own and returns the output as one parsed JSON value per
// line. The static catalogue instance is dropped before and after, because it outlives the world
// and would carry its balances into the next run.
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
    // EXPECT rather than ASSERT, which returns without a value and so does not compile in a
    // function that returns one.
    EXPECT_EQ(rc, 0);
    std::vector<nlohmann::json> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(Bot, EachLineIsConsistentWithTheCatalogueAndTheBalances) {
    LotteryController tables;    // the catalogue's tables, for checking
    for (int ticket : {1, 9}) {  // 9 is premium: the bot buys it first
        SCOPED_TRACE(ticket);
        auto lines = RunBot(ticket, 12, 77);
        ASSERT_EQ(lines.size(), 12u);
        const auto& payouts = tables.ticketInfo[size_t(ticket - 1)].payouts;
        int64_t coins = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& l = lines[i];
            EXPECT_EQ(l["ticket"], ticket);
            // Holdings count down from the number of plays: 11 after the first line, 0 after the
            // twelfth.
            EXPECT_EQ(l["tickets"], int(12 - i - 1));
            int row = l["row"];
            int winning = 0, amount = 0;
            ASSERT_EQ(l["boxes"].size(), 9u);
            EXPECT_NE(l["boxes"][0][0], 0) << "the winning symbol is never on the first box";
            for (const auto& box : l["boxes"]) {
                int symbol = box[0];
                EXPECT_GE(symbol, 0);
                EXPECT_LE(symbol, 3);
                // The comma puts both the count and the amount under the if, so amount stays 0 on
                // a losing ticket.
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
    // Runs a and b share every argument, while c differs from them in the seed alone.
    auto a = RunBot(2, 6, 5), b = RunBot(2, 6, 5), c = RunBot(2, 6, 6);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace
