/*
 * Pins the format of requests to the server from three sides: the table of actions, the codec
 * between key and value pairs and a form body, and the UTF-8 check. Expected values are written
 * out by hand, so a change to the table or the codec fails here until the matching literal is
 * changed too. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "protocol/actions.h"
#include "protocol/form.h"

namespace zestory::protocol {
namespace {

TEST(ActionTable, NamesAreTheWireNamesAndUnique) {
    // The comparison below goes element by element, so order counts: adding, removing or moving an
    // action in the table needs the same edit here.
    const std::vector<std::string> expected = {
        "set_login_data",
        "get_all_user_data",
        "edit_profile_data",
        "get_user_login_time",
        "update_tutorial_trigger",
        "get_game_version",
        "set_user_numbers",
        "get_user_numbers",
        "get_count_down",
        "draw_lottery",
        "delete_user_numbers",
        "get_jackpot_value",
        "update_lottery_count",
        "get_currency",
        "update_currency",
        "get_user_data_scratch",
        "update_user_data_scratch",
        "update_scratch_count",
        "set_special_tickets",
        "get_special_tickets",
        "set_two_day_tciket_time",
        "get_two_day_tciket_time",
        "add_user_to_winners",
        "add_user_to_prize_winners",
        "get_all_winners",
        "get_tickets_time",
        "update_tickets_time_stamp",
        "get_draw_commitment",
        "get_draw_proof",
        "get_draw_anchors",
        "get_session_challenge",
        "open_session",
        "close_session",
        "redeem_cash",
        "redeem_gift_card",
        "play_scratch_ticket",
        "get_daily_reward",
        "claim_daily_reward",
    };
    std::vector<std::string> names;
    for (const ActionInfo& a : all_actions()) {
        names.emplace_back(a.name);
        EXPECT_EQ(find_action(a.name), a.action);
        // Comparing addresses, not contents, proves that the lookup by action returns the very
        // entry in the table and not a copy or a neighbour.
        EXPECT_EQ(&action_info(a.action), &a);
    }
    EXPECT_EQ(names, expected);
    // A set drops repeats, so equal sizes mean unique names. This still catches a name doubled in
    // both the table and the list above.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_FALSE(find_action("set_two_day_ticket_time"));  // the wire keeps its spelling
    // A key that travels in the same body as the action's marker must not be mistaken for an
    // action.
    EXPECT_FALSE(find_action("api_key"));
    EXPECT_FALSE(find_action(""));
}

TEST(ActionTable, FieldsInWireOrder) {
    struct Case {
        Action action;
        std::vector<std::string_view> fields;
        MarkerTest test;
    };
    // A sample of the table: field order is checked just for the actions listed. The user_id does
    // not always lead, as set_special_tickets puts special_ticket before it.
    const Case cases[] = {
        {Action::set_login_data,
         {"user_id", "email", "first_name", "last_name", "photo_url"},
         MarkerTest::strict},
        {Action::edit_profile_data,
         {"user_id", "email", "first_name", "last_name", "phone_number"},
         MarkerTest::strict},
        {Action::set_user_numbers,
         {"user_id", "numbers1", "numbers2", "numbers3"},
         MarkerTest::none},
        {Action::update_currency, {"user_id", "currency1", "currency2"}, MarkerTest::none},
        {Action::update_user_data_scratch,
         {"user_id", "currency1", "currency2", "tickets"},
         MarkerTest::none},
        {Action::set_special_tickets, {"special_ticket", "user_id"}, MarkerTest::none},
        {Action::set_two_day_tciket_time, {"user_id", "two_day_time_value"}, MarkerTest::none},
        {Action::add_user_to_winners,
         {"user_id", "first_name", "last_name", "profile_url", "cash_amount"},
         MarkerTest::none},
        {Action::add_user_to_prize_winners,
         {"user_id", "first_name", "last_name", "profile_url", "prize_name", "prize_value"},
         MarkerTest::strict},
        {Action::get_all_winners, {}, MarkerTest::strict},
        {Action::get_game_version, {}, MarkerTest::loose},
        {Action::get_jackpot_value, {}, MarkerTest::loose},
        {Action::get_special_tickets, {"user_id"}, MarkerTest::loose},
        {Action::get_tickets_time, {"user_id"}, MarkerTest::loose},
    };
    for (const Case& c : cases) {
        const ActionInfo& s = action_info(c.action);
        EXPECT_EQ(std::vector<std::string_view>(s.fields.begin(), s.fields.end()), c.fields)
            << s.name;
        EXPECT_EQ(s.test, c.test) << s.name;
    }
    // Unlike the cases above, this covers the whole table, in both directions: a new action
    // without a user id must be added to `omits`, and one with a null marker to the comparison
    // below.
    for (const ActionInfo& a : all_actions()) {
        bool omits = a.action == Action::get_all_winners || a.action == Action::get_game_version ||
                     a.action == Action::get_jackpot_value ||
                     a.action == Action::get_draw_commitment ||
                     a.action == Action::get_draw_proof || a.action == Action::get_draw_anchors;
        EXPECT_EQ(sends_user_id(a), !omits) << a.name;
        EXPECT_EQ(a.null_marker,
                  a.action == Action::get_currency || a.action == Action::get_user_numbers)
            << a.name;
    }
}

TEST(FormCodec, EncodesAndDecodesRoundTrip) {
    struct Case {
        Form form;
        std::string wire;
    };
    // A space becomes "+", so a real "+" has to travel as %2B or it would come back as a space.
    // Text beyond ASCII is escaped byte by byte: "ë" is C3 AB in UTF-8, hence %C3%AB.
    const Case cases[] = {
        {{}, ""},
        {{{"api_key", "abc123"}, {"get_currency", "true"}, {"user_id", "42"}},
         "api_key=abc123&get_currency=true&user_id=42"},
        {{{"first_name", "Anne Marie"}}, "first_name=Anne+Marie"},
        {{{"v", "a&b=c;d+e%f"}}, "v=a%26b%3Dc%3Bd%2Be%25f"},
        {{{"profile_url", "255@*@0@*@17"}}, "profile_url=255%40*%400%40*%4017"},
        {{{"sep", "@#$%^"}}, "sep=%40%23%24%25%5E"},
        {{{"name", "Zoë"}}, "name=Zo%C3%AB"},
        {{{"empty", ""}, {"x", "-._*"}}, "empty=&x=-._*"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_form(c.form), c.wire);
        Form back;
        std::string error;
        // ASSERT ends the test at the first body that fails to decode, so `back` is compared only
        // after a successful decode.
        ASSERT_TRUE(decode_form(c.wire, back, error)) << c.wire << ": " << error;
        EXPECT_EQ(back, c.form) << c.wire;
    }
}

TEST(FormCodec, DecoderAcceptsLowercaseHexAndRawBytes) {
    Form f;
    std::string error;
    // The encoder writes uppercase hex and escapes "@", so the round trip never exercises these
    // forms.
    ASSERT_TRUE(decode_form("a=%3b%3B&b=x@y", f, error));
    EXPECT_EQ(f, (Form{{"a", ";;"}, {"b", "x@y"}}));
}

TEST(FormCodec, DecoderRejectsMalformedBodies) {
    // Covers escapes cut short or with a non-hex digit in either place, stray "&", a missing "="
    // and an empty key. An empty value or a wholly empty body is still valid. "%-1" guards against
    // number parsers that accept a sign.
    const char* bad[] = {
        "a=%", "a=%4",  "a=%G1",  "a=%4G", "a=1&", "&a=1",  "a=1&&b=2",
        "a",   "a=1&b", "=value", "%zz=1", "a=%%", "a=%-1",
    };
    for (const char* body : bad) {
        Form f;
        std::string error;
        EXPECT_FALSE(decode_form(body, f, error)) << body;
        // `error` is fresh for each body, so any text in it comes from this decode.
        EXPECT_FALSE(error.empty()) << body;
    }
}

TEST(Utf8, ValidatesStrictly) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Some rejected cases have well-formed lead and continuation bits and fail only on the value
    // they decode to: C0 AF gives 2F, which fits in one byte, ED A0 80 gives U+D800, and F4 90 80
    // 80 gives U+110000, one past the limit. In "a\x80z" the escape stops at "z" because that is
    // no hex digit; a letter from a to f there would be read as part of it.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"Zo\xC3\xAB", true},
        {"\xE2\x82\xAC", true},      // euro sign
        {"\xF0\x9F\x8E\xB0", true},  // slot machine
        {"\xFF", false},
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"a\x80z", false},            // stray continuation byte
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace zestory::protocol
