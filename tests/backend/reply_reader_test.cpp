// The reply reader on its own: pieces in order, the first bad one stops the reading
// with one log line and keeps what was written, nested pieces share the failure.
#include "backend/reply_reader.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/object/log.h"

namespace {

using zestory::ReplyReader;
using zestory::protocol::Action;

struct Wallet {
    int32_t coins = -1;
    float dollars = -1;
    int32_t tickets = -1;
};

TEST(ReplyReader, ReadsInOrderAndStopsAtTheFirstBadPiece) {
    struct Case {
        const char* reply;
        Wallet want;
        const char* logged;  // nullptr: no error line
    };
    const Case cases[] = {
        {"1500;12.5;7", {1500, 12.5f, 7}, nullptr},
        {"1500;12.5;7;extra", {1500, 12.5f, 7}, nullptr},  // further pieces are not read
        {"1500;12.5",
         {1500, 12.5f, -1},
         "get_user_data_scratch: no tickets in reply \"1500;12.5\""},
        {"1500;x;7", {1500, -1, -1}, "dollars \"x\" is not a number"},
        {";12.5;7", {-1, -1, -1}, "coins \"\" is not a number"},
        {"", {-1, -1, -1}, "coins \"\" is not a number"},
    };
    for (const Case& c : cases) {
        zs::LogCapture log;
        zs::Log::SetQuiet(true);
        Wallet w;
        ReplyReader in(Action::get_user_data_scratch, c.reply, ";");
        in.Int(w.coins, "coins").Float(w.dollars, "dollars").Int(w.tickets, "tickets");
        zs::Log::SetQuiet(false);
        EXPECT_EQ(w.coins, c.want.coins) << c.reply;
        EXPECT_EQ(w.dollars, c.want.dollars) << c.reply;
        EXPECT_EQ(w.tickets, c.want.tickets) << c.reply;
        EXPECT_EQ(in.ok(), c.logged == nullptr) << c.reply;
        EXPECT_EQ(log.Lines().size(), c.logged ? 1u : 0u) << c.reply;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.reply;
        }
    }
}

TEST(ReplyReader, NestedPiecesShareOneFailureAndFillStopsPastItsSlots) {
    zs::LogCapture log;
    zs::Log::SetQuiet(true);
    std::array<int32_t, 3> a{}, b{};
    ReplyReader lines(Action::get_user_numbers, "1,2,3;4,x,6", ";");
    ReplyReader first = lines.Nested(",", "line 1");
    ReplyReader second = lines.Nested(",", "line 2");
    for (size_t i = 0; lines.ok() && !first.AtEnd(); ++i) {
        first.Int(a[i], "a number");
        second.Int(b[i], "a number");
    }
    EXPECT_EQ(a,
              (std::array<int32_t, 3>{1, 2, 0}));  // slot 1 of line 1 written before line 2 failed
    EXPECT_EQ(b, (std::array<int32_t, 3>{4, 0, 0}));
    EXPECT_FALSE(lines.ok());
    EXPECT_FALSE(first.ok());
    lines.Fail("a second reason");  // one line per reply, whatever fails after
    EXPECT_EQ(log.Lines().size(), 1u);

    std::array<int32_t, 2> slots{};
    ReplyReader draw(Action::draw_lottery, "7,8,9", ",");
    EXPECT_FALSE(draw.Fill(slots, "winning numbers").ok());
    EXPECT_EQ(slots, (std::array<int32_t, 2>{7, 8}));
    EXPECT_TRUE(log.Contains("draw_lottery: more than 2 winning numbers"));

    float jackpot = -1;  // an empty separator reads the whole reply as one piece
    EXPECT_TRUE(
        ReplyReader(Action::get_jackpot_value, "2500.5", {}).Float(jackpot, "jackpot").ok());
    EXPECT_EQ(jackpot, 2500.5f);
    zs::Log::SetQuiet(false);
}

}  // namespace
