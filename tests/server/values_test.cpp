// The server's own readers and writers of values, the draw schedule, the number drawing and the
// settings file.
#include "server/values.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>

#include "server/lottery.h"
#include "server/settings.h"
#include "support.h"

namespace zestory::server {
namespace {

// The whole text has to be one decimal number: surrounding blanks, a plus sign, a fraction or an
// exponent give an empty optional. Leading zeros do not mean octal, so "007" is 7, and 2147483648,
// one past the largest value, is refused instead of wrapping to a negative.
TEST(Values, Int32) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", {}},
        {"", {}},
        {"-", {}},
        {"+1", {}},
        {"1.0", {}},
        {" 1", {}},
        {"1 ", {}},
        {"1e3", {}},
        {"0x1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_int32(c.text), c.value) << c.text;
}

TEST(Values, SafeTextsHoldNoSeparatorOrMarker) {
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    };
    // Only a marker's first letter is lowered, which is enough to break it: "EError" becomes
    // "Eerror" and "NNULLL" becomes "NNullL". Each control character turns into one space. The
    // text with a zero byte is built with its length, 5, because a plain literal would end at that
    // byte. The limit counts bytes: two 2-byte characters with a limit of 3 leave one character,
    // and a 3-byte one with a limit of 2 leaves nothing.
    const Case cases[] = {
        {"Ann", 10, "Ann"},
        {"Error!", 10, "error!"},
        {"ErrorError", 20, "errorerror"},
        {"EError", 10, "Eerror"},
        {"NULL@x", 10, "Null@x"},
        {"NNULLL", 10, "NNullL"},
        {"a;b;", 10, "a,b,"},
        {"Lottery\nExpired", 30, "Lottery expired"},
        {std::string("a\0b\r\n", 5), 10, "a b  "},
        {"x@#$%^^y", 10, "x@#$% ^y"},
        {"\xc3\xa9\xc3\xa9", 3, "\xc3\xa9"},  // never half a character
        {"\xe2\x82\xac", 2, ""},
    };
    for (const Case& c : cases) {
        // Besides the exact text, each result goes through the two checkers, so the writer and the
        // checkers have to agree on what is forbidden.
        std::string out = safe_text(c.in, c.max);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_FALSE(has_separator_or_marker(out)) << c.in;
        EXPECT_FALSE(has_control(out)) << c.in;
    }
    for (const char* bad : {"a;b", "Error", "NULL", "Lottery Expired", "x@#$%^y"}) {
        EXPECT_TRUE(has_separator_or_marker(bad)) << bad;
    }
    // Near misses of the markers: the match depends on case, and "@#$%" lacks the final caret.
    for (const char* fine : {"Errol", "Null", "error", "@#$%", "Lottery expired"}) {
        EXPECT_FALSE(has_separator_or_marker(fine)) << fine;
    }
}

TEST(Values, Decimal) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // A plus sign is taken in an exponent but not in front of the number. "1e999" is too large for
    // a double and is refused, not read as infinity.
    const Case cases[] = {
        {"12.5", 12.5}, {"0", 0.0}, {"-3", -3.0},  {"1E+07", 1e7}, {"2.5e-3", 0.0025}, {".5", 0.5},
        {"5.", 5.0},    {"", {}},   {"nan", {}},   {"inf", {}},    {"1e999", {}},      {"12,5", {}},
        {"+1", {}},     {" 1", {}}, {"1.2.3", {}}, {"0x10", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

TEST(Values, NumberTextsReadBackAndHaveNoExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // Negative zero loses its sign, and neither large nor small values switch to exponent form.
    const Case cases[] = {
        {12.5, "12.5"}, {0.1, "0.1"}, {1e7, "10000000"},    {1000000, "1000000"},
        {0, "0"},       {-0.0, "0"},  {0.00001, "0.00001"}, {2500000.5, "2500000.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_decimal(c.value), c.text);
    EXPECT_EQ(format_hms(0), "0:0:0");
    EXPECT_EQ(format_hms(59), "0:0:59");
    EXPECT_EQ(format_hms(3600), "1:0:0");
    // Hours do not wrap into days: 90061 = 25 * 3600 + 60 + 1. Parts are not padded with zeros,
    // and negative times below count as zero.
    EXPECT_EQ(format_hms(90061), "25:1:1");
    EXPECT_EQ(format_hms(-5), "0:0:0");
}

TEST(Values, ImageString) {
    for (const char* ok : {"", "0", "255", "1@*@2@*@255", "007@*@1"}) {
        EXPECT_TRUE(is_image_string(ok)) << ok;
    }
    // Empty pieces are refused at the start, middle and end, although a wholly empty string is
    // accepted above.
    for (const char* bad :
         {"256", "1@*@", "@*@1", "1@*@@*@2", "a", "1,2", "1@*@-1", "1234", "1;2"}) {
        EXPECT_FALSE(is_image_string(bad)) << bad;
    }
}

TEST(Schedule, OpenDrawIsTheFirstDrawAfterNow) {
    // Draw n falls at n * 86400 + 72000 seconds, so numbers before the epoch are negative. The
    // division has to round down: at time 0, (0 - 72000) / 86400 rounds down to -1 and the next
    // draw is 0, while rounding towards zero would give 1.
    Schedule daily{86400, 20 * 3600};
    struct Case {
        std::int64_t now;
        std::int64_t draw;
    };
    const Case cases[] = {
        {0, 0},  // 1970-01-01 00:00: that day's 20:00
        {20 * 3600 - 1, 0},
        {20 * 3600, 1},  // at the draw time the draw is closed
        {86400 + 20 * 3600 - 1, 1},
        {-1, 0},
        {-86400 + 20 * 3600, 0},
        {-86400 + 20 * 3600 - 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(daily.open_draw(c.now), c.draw) << c.now;
        // Together these two checks leave one possible answer: the open draw is strictly later
        // than now, and the one before it is not.
        EXPECT_GT(daily.draw_time(daily.open_draw(c.now)), c.now);
        EXPECT_LE(daily.draw_time(daily.open_draw(c.now) - 1), c.now);
    }
}

TEST(Lottery, DrawsAreValidAndCoverEveryBall) {
    std::set<int> seen_main, seen_lucky;
    std::set<std::string> seeds;
    for (int i = 0; i < 2000; ++i) {
        std::string seed = new_seed_hex();
        seeds.insert(seed);
        auto n = numbers_from_seed(seed);
        // The first five numbers must differ from each other, so a set of them keeps all five. The
        // sixth is left out because it may repeat one of them.
        std::set<int> five(n.begin(), n.begin() + 5);
        EXPECT_EQ(five.size(), 5u);
        for (int v : n) {
            EXPECT_GE(v, 1);
            EXPECT_LE(v, 54);
        }
        seen_main.insert(n.begin(), n.begin() + 5);
        seen_lucky.insert(n[5]);
    }
    EXPECT_EQ(seeds.size(), 2000u);
    // 2000 draws miss a given ball with probability far below 1e-9.
    EXPECT_EQ(seen_main.size(), 54u);
    EXPECT_EQ(seen_lucky.size(), 54u);
}

// The published rule, with vectors that scripts/verify-draw (written apart, in Python) gives too:
// a verifier of anyone's own must get these.
TEST(Lottery, NumbersAndCommitmentFollowFromTheSeed) {
    struct Case {
        const char* seed;
        std::array<int, 6> numbers;
        const char* commitment;
    };
    // The numbers are compared in the order drawn, not sorted, so a change of order alone fails
    // too.
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000",
         {6, 31, 24, 8, 13, 29},
         "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         {28, 50, 35, 36, 3, 45},
         "630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd"},
        // The lucky number repeats one of the five.
        {"5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9",
         {10, 31, 39, 3, 12, 39},
         "67050eeb5f95abf57449d92629dcf69f80c26247e207ad006a862d1e4e6498ff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numbers_from_seed(c.seed), c.numbers) << c.seed;
        EXPECT_EQ(commitment_of(c.seed), c.commitment) << c.seed;
    }
    // Upper-case digits are the same seed; anything but 64 hex digits is not one.
    EXPECT_EQ(numbers_from_seed("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"),
              cases[1].numbers);
    for (const char* bad :
         {"", "00", "zz02030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
          "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f00"}) {
        // The two functions report a bad seed differently: one throws, the other returns an empty
        // string that its caller has to check for.
        EXPECT_THROW(numbers_from_seed(bad), std::invalid_argument) << bad;
        EXPECT_EQ(commitment_of(bad), "") << bad;
    }
}

TEST(Settings, ParsesKnownKeysAndRefusesMistakes) {
    std::string error;
    auto s = parse_settings(R"({"api_key":"k","endpoint_path":"/api","jackpot":12.5,
        "draw_interval_seconds":5,"max_body_bytes":2048,"access_log":false,
        "reply_bytes_per_second":5e5,"max_winner_image_bytes":9000,"max_winners_reply_bytes":10024})",
                            error);
    // Stops the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->api_key, "k");
    EXPECT_EQ(s->endpoint_path, "/api");
    EXPECT_EQ(s->jackpot, 12.5);
    EXPECT_EQ(s->draw_interval_seconds, 5);
    EXPECT_EQ(s->http.max_body_bytes, 2048u);
    EXPECT_FALSE(s->access_log);
    EXPECT_EQ(s->winners_limit, 20);  // default kept
    EXPECT_EQ(s->limits.reply_bytes_per_second, 5e5);
    // 10024 is the smallest bound accepted with 9000-byte images, 1024 more than the image limit;
    // the table below refuses 10023.
    EXPECT_EQ(s->max_winners_reply_bytes, 10024u);

    // An unknown key is an error, so a misspelled name cannot silently leave a default in force.
    const char* bad[] = {
        "[]",
        "not json",
        R"({"api_kee":"k"})",
        R"({"jackpot":"many"})",
        R"({"draw_interval_seconds":0})",
        R"({"endpoint_path":"api"})",
        R"({"access_log":1})",
        R"({"io_threads":-1})",
        R"({"jackpot":-1})",
        R"({"max_body_bytes":-1})",
        R"({"winners_limit":2.5})",
        R"({"reply_byte_burst":0})",
        // A reply bound that one winner with the largest photo would not fit.
        R"({"max_winner_image_bytes":9000,"max_winners_reply_bytes":10023})",
    };
    for (const char* text : bad) {
        // Cleared each time, so that a message left by the previous case cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(parse_settings(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(Settings, ApiKeyFromFileOrEnvironment) {
    test::TempDir dir;
    auto path = (dir.path() / "s.json").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(path) << R"({"api_key":"from-file"})";
    std::string error;
    // The variable may be set in the environment the tests run in, and it would win over the
    // file's key.
    unsetenv("ZESTORY_API_KEY");
    EXPECT_EQ(load_settings(path, error)->api_key, "from-file");
    setenv("ZESTORY_API_KEY", "from-env", 1);
    EXPECT_EQ(load_settings(path, error)->api_key, "from-env");
    // Removed again so that the load without a file finds no key from either source, and later
    // tests do not inherit it.
    unsetenv("ZESTORY_API_KEY");
    EXPECT_FALSE(load_settings("", error));
    EXPECT_NE(error.find("no API key"), std::string::npos);
    EXPECT_FALSE(load_settings((dir.path() / "missing.json").string(), error));
}

}  // namespace
}  // namespace zestory::server
