// The shared texts and numbers: the rounded percentage, float texts, and the
// date-and-time form the special-ticket offer counts its days with.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/object/time.h"
#include "text/date_text.h"
#include "text/number_text.h"
#include "text/rounded_percentage.h"

using namespace zestory;
using namespace std::chrono;

namespace {

// Multiplied by 100 in float, 0.745f lands on exactly 74.5 and goes down to the even 74, while
// 0.755f gives 75.5 and goes up to 76. In double the first product stays just above 74.5 and would
// round to 75, so widening the arithmetic changes the results.
TEST(RoundedPercentage, HalvesGoToTheEvenNeighbourInSinglePrecision) {
    struct Case {
        float share;
        int32_t percent;
    };
    for (const Case& c : {Case{0.745f, 74}, Case{0.746f, 75}, Case{0.755f, 76}, Case{0.695f, 70},
                          Case{0.685f, 68}, Case{0.69f, 69}, Case{0.70f, 70}, Case{0.749f, 75},
                          Case{0.0f, 0}, Case{1.0f, 100}, Case{0.005f, 0}, Case{0.015f, 2}}) {
        EXPECT_EQ(RoundedPercentage(c.share), c.percent) << c.share;
    }
}

// The text needs only enough digits to read back as the same float, so 0.1f is "0.1" and not
// "0.100000001". Plain also rules out an exponent: 100000 must not become "1e+05".
TEST(FloatText, ShortestPlainFormThatReadsBack) {
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c : {Case{0.5f, "0.5"}, Case{12.0f, "12"}, Case{0.25f, "0.25"},
                          Case{100000.0f, "100000"}, Case{60.0f, "60"}, Case{0.0f, "0"},
                          Case{12.5f, "12.5"}, Case{-1.0f, "-1"}, Case{0.1f, "0.1"}}) {
        EXPECT_EQ(FloatText(c.value), c.text);
    }
}

class DateTextTest : public ::testing::Test {
  protected:
    void SetUp() override { zs::DeviceClock::Set(sys_days{year{2026} / 3 / 14} + hours{12}); }
    // The pinned time is shared by the whole process. TearDown runs even after a failed ASSERT, so
    // later tests get the system clock back.
    void TearDown() override { zs::DeviceClock::UseSystem(); }
};

TEST(ThousandsText, GroupsOfThreeDigits) {
    struct Case {
        int64_t value;
        const char* text;
    };
    // The sign is not part of a group, and the leading group is not padded: -1500 gives "-1 500".
    for (Case c : {Case{0, "0"}, Case{40, "40"}, Case{999, "999"}, Case{1000, "1 000"},
                   Case{25000, "25 000"}, Case{105000, "105 000"}, Case{4200000, "4 200 000"},
                   Case{-1500, "-1 500"}, Case{2147483647, "2 147 483 647"}})
        EXPECT_EQ(ThousandsText(c.value), c.text) << c.value;
}

// The timers borrow a minute as 60 seconds; a clock never shows the 60.
TEST(CountdownText, CarriesABorrowedMinute) {
    struct Case {
        int h, m;
        float s;
        const char* text;
    };
    // The carry can run through two fields: 0:59:60 becomes 0:60:0 and then 1:0:0. Hours of -1
    // pass through unchanged.
    for (Case c : {Case{0, 59, 60, "1:0:0"}, Case{23, 58, 60, "23:59:0"}, Case{0, 0, 60, "0:1:0"},
                   Case{1, 2, 3, "1:2:3"}, Case{0, 0, 0, "0:0:0"}, Case{-1, 3, 5, "-1:3:5"}})
        EXPECT_EQ(CountdownText(c.h, c.m, c.s), c.text) << c.text;
}
TEST_F(DateTextTest, FormatAndParseRoundTrip) {
    EXPECT_EQ(NowDateTimeText(), "2026-03-14 12:00:00");
    auto t = sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{58};
    EXPECT_EQ(FormatDateTime(t), "2024-02-29 23:59:58");
    auto back = ParseDateTime(FormatDateTime(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
}

TEST_F(DateTextTest, AnythingElseIsNotADate) {
    // Several of these have the right shape and fail on one detail: February 30 does not exist,
    // hour 24 is out of range, and "+026" has the length of a year but holds a sign.
    for (const char* text : {"", "NULL", "Error", "2026-03-14", "2026-03-14 12:00",
                             "2026-02-30 10:00:00", "2026-13-01 10:00:00", "2026-03-14 24:00:00",
                             "2026-03-14 12:60:00", "2026/03/14 12:00:00", "2026-03-14T12:00:00",
                             "+026-03-14 12:00:00", "2026-03-14 12:00:00 "})
        EXPECT_FALSE(ParseDateTime(text)) << '"' << text << '"';
}

// The clock counts nanoseconds in 64 bits; a date beyond that is unreadable, not a crash.
TEST_F(DateTextTest, DatesTheClockCannotHoldAreNotDates) {
    // The last two miss the range by less than a second: 2^63 nanoseconds after 1970 ends within
    // 23:47:16, so 23:47:17 no longer fits.
    for (const char* text : {"3000-01-01 00:00:00", "1600-01-01 00:00:00", "0000-01-01 00:00:00",
                             "9999-12-31 23:59:59", "2262-04-11 23:47:17", "1677-09-21 00:12:43"})
        EXPECT_FALSE(ParseDateTime(text)) << '"' << text << '"';
    // The first and last whole seconds the clock holds.
    auto first = ParseDateTime("1677-09-21 00:12:44");
    auto last = ParseDateTime("2262-04-11 23:47:16");
    ASSERT_TRUE(first && last);
    EXPECT_EQ(FormatDateTime(*first), "1677-09-21 00:12:44");
    EXPECT_EQ(FormatDateTime(*last), "2262-04-11 23:47:16");
    // Centuries apart: more than the clock's nanoseconds can subtract.
    EXPECT_EQ(WholeDaysBetween(*first, *last), 213503);
    // The span is 213503 days and about 23.6 hours; the part day is dropped in both directions.
    EXPECT_EQ(WholeDaysBetween(*last, *first), -213503);
    auto old = ParseDateTime("1700-01-01 00:00:00");
    ASSERT_TRUE(old);
    // These 326 years also exceed the roughly 292 that signed 64-bit nanoseconds can hold. The
    // pinned noon adds half a day, which is cut off, so the plain difference of dates matches.
    EXPECT_EQ(WholeDaysBetween(*old, zs::DeviceClock::Now()),
              (sys_days{year{2026} / 3 / 14} - sys_days{year{1700} / 1 / 1}).count());
}

TEST_F(DateTextTest, WholeDaysTruncateTowardsZero) {
    auto now = zs::DeviceClock::Now();
    struct Case {
        seconds ago;
        long days;
    };
    // A negative age lies in the future: -30 hours is -1.25 days and gives -1, where rounding down
    // would give -2.
    for (const Case& c : {Case{hours{72}, 3}, Case{hours{71} + minutes{59}, 2}, Case{hours{48}, 2},
                          Case{seconds{0}, 0}, Case{-hours{30}, -1}}) {
        EXPECT_EQ(WholeDaysBetween(now - c.ago, now), c.days) << c.ago.count();
    }
}

}  // namespace
