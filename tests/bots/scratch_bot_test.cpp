// The scratch bot offline on every paid ticket: each position is played through its own
// screen (single-line, match, double-line and row tickets alike) and reports each play.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "../backend/rig.h"
#include "bots/bot.h"
#include "catalogue/lottery_controller.h"
#include "platform/object/log.h"
#include "platform/object/world.h"

namespace {

TEST(ScratchBot, PlaysEveryPaidTicketThroughItsOwnScreen) {
    // Replaces the global settings, so nothing an earlier test of this process configured reaches
    // the bot.
    backend_test::UseServer("");
    zs::Log::SetQuiet(true);
    for (int position = 1; position <= 12; ++position) {
        std::ostringstream out;
        int rc;
        {
            zs::World world;
            zestory::BotOptions opt;
            opt.ticket = position;
            opt.plays = 2;
            opt.seed = uint64_t(position);
            rc = zestory::RunScratchBot(world, opt, out);
        }
        // The instance is static and outlives the world; without this, the next position would
        // start with the balances of this one.
        zestory::LotteryController::instance.reset();
        EXPECT_EQ(rc, 0) << "ticket " << position;
        std::istringstream lines(out.str());
        std::string line;
        int plays = 0;
        while (std::getline(lines, line)) {
            // With exceptions off, a malformed line yields a discarded value, so the assertion
            // below fails and prints the line instead of the parse throwing.
            auto play = nlohmann::json::parse(line, nullptr, false);
            ASSERT_TRUE(play.is_object()) << line;
            EXPECT_EQ(play["ticket"], position);
            EXPECT_TRUE(play["row"].is_number_integer()) << line;
            EXPECT_FALSE(play["result"].get<std::string>().empty()) << line;
            ++plays;
        }
        // Needed because the loop above checks nothing when the bot prints no lines.
        EXPECT_EQ(plays, 2) << "ticket " << position;
    }
    zs::Log::SetQuiet(false);
}

}  // namespace
