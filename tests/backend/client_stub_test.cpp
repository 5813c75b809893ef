// The backend client against a scripted server: the forms it sends, how it
// classifies and parses replies, what it writes and whom it calls, its chains,
// and replies that complete out of order or find their screen gone.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>

#include "protocol/actions.h"
#include "rig.h"

namespace {

using backend_test::Rig;
using zestory::protocol::Action;
namespace proto = zestory::protocol;

// The expected names come from the same protocol table the client may use, so a test built on this
// checks that a form agrees with the table, not that the table is right. A field added to an
// action's entry is then expected here without any edit. For set_special_tickets the list is
// api_key, set_special_tickets, special_ticket, user_id.
std::vector<std::string> ExpectedFieldNames(Action a) {
    const proto::ActionInfo& s = proto::action_info(a);
    std::vector<std::string> names = {"api_key", std::string(s.name)};
    for (auto f : s.fields) names.emplace_back(f);
    return names;
}

// ------------------------------------------------------------------------ forms

TEST(BackendForms, EveryStarterSendsTheFrameAndItsFieldsInWireOrder) {
    // One server takes the requests of all the cases. Its "ok" is neither a login success nor
    // readable data, which is enough here because the requests are what is checked, not the effect
    // of the replies.
    stub::Server server([](const stub::Request&) { return stub::Reply("ok"); });
    // An action and the call that should send it. The starter gets the case's own rig, so the
    // screens it passes belong to the same world as the client.
    struct Case {
        Action action;
        std::function<void(Rig&)> start;
    };
    // Two actions can share a wire name: get_user_numbers is sent both by GetUserNumbers and as
    // the first step of GetUserData, and update_currency both by UpdateUserCurrencies and as the
    // first step after a draw. For such chains the check covers the first request; the later steps
    // are checked in BackendChains.
    const Case cases[] = {
        {Action::set_login_data, [](Rig& r) { r.db->Login(r.fb, nullptr); }},
        {Action::get_all_user_data, [](Rig& r) { r.db->GetAllUserData(); }},
        {Action::get_user_numbers, [](Rig& r) { r.db->GetUserData(r.fb, nullptr); }},
        {Action::edit_profile_data, [](Rig& r) { r.db->EditUserProfile(); }},
        {Action::get_user_login_time, [](Rig& r) { r.db->GetUserTime(r.cash); }},
        {Action::update_tutorial_trigger, [](Rig& r) { r.db->UpdateTutorialPlayed(); }},
        {Action::get_game_version, [](Rig& r) { r.db->GetGameVersion(); }},
        {Action::set_user_numbers, [](Rig& r) { r.db->SaveUserNumbers("WinningNumbers"); }},
        {Action::get_user_numbers, [](Rig& r) { r.db->GetUserNumbers(); }},
        {Action::get_count_down, [](Rig& r) { r.db->GetCountDownTime(r.lobby); }},
        {Action::get_count_down, [](Rig& r) { r.db->GetCountDownTime(r.winNum, nullptr); }},
        {Action::draw_lottery, [](Rig& r) { r.db->DrawLottery(r.winNum, nullptr); }},
        {Action::delete_user_numbers, [](Rig& r) { r.db->DeleteUserNumbers(); }},
        {Action::update_currency, [](Rig& r) { r.db->UpdateUserDataAfterLottery(r.results); }},
        {Action::get_jackpot_value, [](Rig& r) { r.db->GetJackpot(); }},
        {Action::update_lottery_count, [](Rig& r) { r.db->UpdateLotteryCount(); }},
        {Action::get_currency, [](Rig& r) { r.db->GetUserCurrencies(); }},
        {Action::update_currency, [](Rig& r) { r.db->UpdateUserCurrencies(); }},
        {Action::get_user_data_scratch, [](Rig& r) { r.db->GetUserDataForScratch(); }},
        {Action::update_user_data_scratch, [](Rig& r) { r.db->SaveUserDataForScratch(); }},
        {Action::update_scratch_count, [](Rig& r) { r.db->UpdateScratchCount(); }},
        {Action::set_special_tickets, [](Rig& r) { r.db->SetSpecialTicketsList("Ticket_FB"); }},
        {Action::set_two_day_tciket_time,
         [](Rig& r) { r.db->SetTwoDayTicketTimeToServer("2026-12-20 10:00:00"); }},
        {Action::get_two_day_tciket_time, [](Rig& r) { r.db->GetTwoDayTicketTimeFromServer(); }},
        {Action::redeem_cash, [](Rig& r) { r.db->RedeemCash(r.cash, "ann@example.test"); }},
        {Action::redeem_gift_card,
         [](Rig& r) {
             r.db->RedeemGiftCard(r.prizes, "Amazon - Coins", "25", "ann@example.test");
         }},
        {Action::get_all_winners, [](Rig& r) { r.db->GetAllWinners(r.board); }},
    };
    // Number of requests received by the end of the previous case. The server keeps its requests
    // across cases, so this is also the index of the first request of the current one.
    size_t seen = 0;
    for (const Case& c : cases) {
        const std::string name(proto::action_info(c.action).name);
        Rig rig(server.Url());
        c.start(rig);
        // Sent inside the starter call; the server may still be reading it.
        ASSERT_TRUE(stub::PumpUntil(rig.world, [&] { return server.Count() > seen; })) << name;
        // The whole chain must end before the next case. A follow-up request arriving later would
        // otherwise be counted there and be taken for the first request of the wrong starter.
        ASSERT_TRUE(rig.Settle()) << name;
        // The login asks for a session challenge first (this server has none to give).
        std::size_t at = seen;
        while (server.Requests().at(at).Action() == "get_session_challenge") ++at;
        // A copy of the first request of this case that is not a challenge. For Login, if the
        // challenge is request 0, this reads request 1.
        stub::Request got = server.Requests().at(at);
        // Counted after Settle, so the follow-up steps of a chain are skipped as well and the next
        // case starts behind them.
        seen = server.Count();
        EXPECT_EQ(got.target, "/") << name;
        // Comparing the lists as a whole checks the order of the fields too, not just their
        // presence; an extra or a repeated field also fails.
        EXPECT_EQ(got.FieldNames(), ExpectedFieldNames(c.action)) << name;
        EXPECT_EQ(got.Field("api_key"), backend_test::kApiKey) << name;
        // The server recognises an action by a field bearing its name, with the value "true".
        // There is no separate field that says which action is meant.
        EXPECT_EQ(got.Field(name), "true") << name;
        // Whether an action carries the player's id is read from its table entry, so for actions
        // without one the field list above is the check that none is sent.
        if (proto::sends_user_id(proto::action_info(c.action))) {
            EXPECT_EQ(got.Field("user_id"), "player-1") << name;
        }
        // The log can be read outside the game, so the key has to stay out of every line written
        // while the request was built, sent and answered.
        EXPECT_FALSE(rig.log.Contains(backend_test::kApiKey)) << name;
    }
}

// Several starters run back to back while the player state changes between them. Each form must
// hold the state as it was at its own call, even when it is sent later.
TEST(BackendForms, ValuesAreThoseOfTheStarterCall) {
    stub::Server server([](const stub::Request&) { return stub::Reply("ok"); });
    Rig rig(server.Url());
    auto& gm = *rig.gm;
    gm.userNumbers1 = {5, 12, 23, 34, 45, 7};
    // These values are chosen to be told apart from zero, which most of them are set to further
    // down. If a form were built at sending time, the zeros would show up in the checks.
    gm.currency1 = 1500;
    gm.currency2 = 12.5f;
    gm.tickets = 7;
    gm.userImageDataForWinnerScreen = "255@*@216@*@255";

    rig.db->SaveUserNumbers("ignored");
    rig.db->SaveUserDataForScratch();
    rig.db->RedeemCash(rig.cash, "ann@example.test");
    gm.currency2 = 0;  // changed after the call: the form was built at it
    gm.tickets = 0;
    gm.userNumbers1 = {};
    rig.db->SetSpecialTicketsList("Ticket_FB");
    rig.db->RedeemGiftCard(rig.prizes, "Gift card - Dollars", "10", "ann@example.test");
    // 0.1 has no exact float value, so this catches a formatter that prints too many digits: the
    // form must say "0.1", not something like "0.100000001".
    gm.currency2 = 0.1f;
    rig.db->UpdateUserCurrencies();
    // (Each redemption's "ok" has no balances, so each also reads them again.)
    ASSERT_TRUE(stub::PumpUntil(rig.world, [&] { return server.Count() >= 6; }));
    // The count alone does not prove that the six starters have been sent, since the extra balance
    // reads count too. Settling lets the rest go out before the requests are searched.
    ASSERT_TRUE(rig.Settle());

    // Returns a copy of the first request with this action. If there is none, it records a failure
    // and returns an empty request, so the checks that follow also fail but the test runs to its
    // end and reports the other forms.
    auto find = [&](std::string_view action) {
        for (auto& r : server.Requests())
            if (r.Action() == action) return r;
        ADD_FAILURE() << action << " not sent";
        return stub::Request{};
    };
    auto numbers = find("set_user_numbers");
    EXPECT_EQ(numbers.Field("numbers1"), "5,12,23,34,45,7");
    // Lines the player has not filled go out as six zeros, not as an empty field, so the receiver
    // gets six numbers for each line.
    EXPECT_EQ(numbers.Field("numbers2"), "0,0,0,0,0,0");
    EXPECT_EQ(numbers.Field("numbers3"), "0,0,0,0,0,0");
    auto scratch = find("update_user_data_scratch");
    EXPECT_EQ(scratch.Field("currency1"), "1500");
    EXPECT_EQ(scratch.Field("currency2"), "12.5");
    // The tickets were set to 0 before any frame ran after this call; 7 shows that the value was
    // taken when the starter was called.
    EXPECT_EQ(scratch.Field("tickets"), "7");
    auto winner = find("redeem_cash");
    // The amount is not an argument of RedeemCash: it is the dollar balance, currency2, at the
    // moment of the call. The state was set to 0 right afterwards, so "12.5" also proves the
    // timing.
    EXPECT_EQ(winner.Field("cash_amount"), "12.5");
    EXPECT_EQ(winner.Field("email"), "ann@example.test");
    EXPECT_EQ(winner.Field("profile_url"), "255@*@216@*@255");
    EXPECT_EQ(winner.Field("first_name"), "Ann");
    auto special = find("set_special_tickets");
    // The names are spelled out here instead of being taken from the protocol table, so a change
    // of the table itself shows up for this action.
    EXPECT_EQ(special.FieldNames(), (std::vector<std::string>{"api_key", "set_special_tickets",
                                                              "special_ticket", "user_id"}));
    EXPECT_EQ(special.Field("special_ticket"), "Ticket_FB");
    auto prize = find("redeem_gift_card");
    EXPECT_EQ(prize.Field("prize_name"), "Gift card - Dollars");
    EXPECT_EQ(prize.Field("prize_value"), "10");
    EXPECT_EQ(find("update_currency").Field("currency2"), "0.1");
}

// ---------------------------------------------------------------------- replies

struct ReplyCase {
    const char* name;
    // Makes the call under test. It runs after the state is set, so it may still change what goes
    // into the form, as the upload cases do.
    std::function<void(Rig&)> start;
    int status;
    // Sent as the answer to every request of the case, including follow-up ones such as a balance
    // read after a redemption.
    std::string body;
    std::function<void(Rig&)> check;
    // Optional, for a state other than the Baseline one: adding a screen the rig lacks, or setting
    // a flag so that a change back to false can be seen. It must come last, so that rows without
    // it can leave it out.
    std::function<void(Rig&)> prepare = nullptr;
};

// A player state with values every reply case can see changed or kept.
void Baseline(Rig& r) {
    // Values that no case should reach by accident: none is what a failed or empty parse would
    // leave, such as 0, except those at the end, which cases can override in prepare.
    auto& gm = *r.gm;
    gm.currency1 = 7;
    gm.currency2 = 3.5f;
    gm.tickets = 4;
    gm.userNumbers1.fill(9);
    gm.userNumbers2.fill(9);
    gm.userNumbers3.fill(9);
    gm.winningNumbers.fill(9);
    // All three parts get the same odd value, so a reply that writes only one or two of them
    // before failing is caught by timeIs(11, 11, 11).
    gm.lotteryHours = gm.lotteryMinutes = gm.lotterySeconds = 11;
    gm.specialTicketsList = "Ticket_3;";
    gm.phone_number = "";
    gm.isTutorialPlayed = false;
}

// Each case gets its own server and rig, so no balance, scene or log line of one case can reach
// the next. Within a case, the server is declared first and so outlives the rig that talks to it.
void RunReplyCases(const std::vector<ReplyCase>& cases) {
    for (const ReplyCase& c : cases) {
        stub::Server server([&](const stub::Request&) { return stub::Reply(c.body, c.status); });
        Rig rig(server.Url());
        // The countdown scene has to be registered for an accepted lines upload to open it. In the
        // other cases the registration has no effect, and the active scene name stays as it was.
        rig.world.RegisterScene("WinningNumbers", [](zs::World& w) { w.Create("countdown"); });
        // Baseline has to come before prepare, or it would undo it, and both before start, because
        // forms take their values at the call.
        Baseline(rig);
        if (c.prepare) c.prepare(rig);
        c.start(rig);
        // A failed assertion returns from this helper, so the remaining cases of the table are not
        // run. The case name is given here because the trace is only set up on the next line.
        ASSERT_TRUE(rig.Settle()) << c.name;
        SCOPED_TRACE(c.name);
        c.check(rig);
    }
}

// The wallet part of Baseline. Comparing floats with == is right here, as 3.5 has an exact value
// and is stored, not computed.
void WalletKept(Rig& r) {
    EXPECT_EQ(r.gm->currency1, 7);
    EXPECT_EQ(r.gm->currency2, 3.5f);
    EXPECT_EQ(r.gm->tickets, 4);
}

// A line of six numbers from a shorter list, the rest zero: Line({}) is the empty line
// {0,0,0,0,0,0}. The list may have at most six values, since the copy does not check.
std::array<int32_t, 6> Line(std::initializer_list<int32_t> v) {
    std::array<int32_t, 6> a{};
    std::copy(v.begin(), v.end(), a.begin());
    return a;
}
// What Baseline puts in the lines and the winning numbers, so equality with it means that nothing
// was written.
const std::array<int32_t, 6> kNines = {9, 9, 9, 9, 9, 9};

// How a reply is sorted before its pieces are read. Transport failure comes first, then the error
// marker, then the NULL marker, and only then the parser. Actions differ in what they take for an
// error: a bare "Error" is data to get_currency but an error to get_special_tickets, as the next
// test shows.
TEST(BackendReplies, FrameRules) {
    auto currencies = [](Rig& r) { r.db->GetUserCurrencies(); };
    auto jackpot = [](Rig& r) { r.db->GetJackpot(); };
    RunReplyCases({
        {"status 500 with an Error! body is a transport failure, body unread", currencies, 500,
         "Error!",
         [](Rig& r) {
             WalletKept(r);
             // On a failed status the log has the code but not the body. An error reply with
             // status 200 is the reverse: its text is logged.
             EXPECT_TRUE(r.log.Contains("500"));
             EXPECT_FALSE(r.log.Contains("Error!"));
         }},
        {"Error without ! under the strict test goes to the parser and fails there", currencies,
         200, "Error",
         [](Rig& r) {
             WalletKept(r);
             // The parser's message names the action, the piece and the text it could not read,
             // which tells a bad reply apart from an error reply.
             EXPECT_TRUE(r.log.Contains("get_currency: coins \"Error\" is not a number"));
         }},
        {"Error! under the loose test is an error reply", jackpot, 200, "Error! 12",
         [](Rig& r) {
             // -1 means that no jackpot has been loaded. It has to survive an error reply, so that
             // the text's "12" is not shown as an amount.
             EXPECT_EQ(r.gm->jackpotValue, -1);
             EXPECT_EQ(r.log.Count("Error! 12"), 1u);
         }},
        {"NULL alone leaves the balances", currencies, 200, "NULL", WalletKept},
        {"NULL anywhere leaves the balances", currencies, 200, "1500,NULL", WalletKept},
        {"NULL anywhere leaves the lines", [](Rig& r) { r.db->GetUserNumbers(); }, 200,
         "5,12,23,34,45,7;NULL;0,0,0,0,0,0", [](Rig& r) { EXPECT_EQ(r.gm->userNumbers1, kNines); }},
    });
}

// Used as prepare by the ticket time cases. The rig has no MyScratcher of its own, which the case
// without a lobby relies on.
void AddScratchLobby(Rig& r) {
    r.world.Create("ScratchLobby")->AddComponent<zestory::MyScratcher>();
}

TEST(BackendReplies, WalletAndScratch) {
    auto currencies = [](Rig& r) { r.db->GetUserCurrencies(); };
    auto scratch = [](Rig& r) { r.db->GetUserDataForScratch(); };
    // The routine is started directly here; in normal play it runs as the last load of the login
    // chain.
    auto special = [](Rig& r) { r.db->StartTask(r.db->GetSpecialTicketsListRoutine()); };
    RunReplyCases({
        {"balances, third piece ignored", currencies, 200, "1500,12.5,9",
         [](Rig& r) {
             // get_currency separates its pieces with commas, coins first and then dollars, while
             // get_user_data_scratch uses semicolons and adds the tickets.
             EXPECT_EQ(r.gm->currency1, 1500);
             EXPECT_EQ(r.gm->currency2, 12.5f);
             EXPECT_TRUE(r.log.Contains("1500,12.5,9"));
         }},
        {"balances missing the dollars keep the coins written", currencies, 200, "1500",
         [](Rig& r) {
             // Pieces are written as they are read, with no undo. Coins 1500 are therefore kept
             // while the dollars stay at 3.5; bad coins, in the next case, stop the reading before
             // anything is written.
             EXPECT_EQ(r.gm->currency1, 1500);
             EXPECT_EQ(r.gm->currency2, 3.5f);
         }},
        {"non-numeric coins change nothing", currencies, 200, "lots,1", WalletKept},
        {"scratch data", scratch, 200, "1500;12.5;7",
         [](Rig& r) {
             EXPECT_EQ(r.gm->currency1, 1500);
             EXPECT_EQ(r.gm->currency2, 12.5f);
             EXPECT_EQ(r.gm->tickets, 7);
         }},
        {"scratch data without tickets stops after the dollars", scratch, 200, "1500;12.5",
         [](Rig& r) {
             EXPECT_EQ(r.gm->currency1, 1500);
             EXPECT_EQ(r.gm->currency2, 12.5f);
             EXPECT_EQ(r.gm->tickets, 4);
         }},
        {"scratch data with bad dollars stops after the coins", scratch, 200, "1500;x;7",
         [](Rig& r) {
             // Reading stops at the first bad piece, so the valid 7 behind it is not used and the
             // tickets stay at 4.
             EXPECT_EQ(r.gm->currency1, 1500);
             EXPECT_EQ(r.gm->currency2, 3.5f);
             EXPECT_EQ(r.gm->tickets, 4);
         }},
        {"scratch data with an error marker", scratch, 200, "Error!", WalletKept},
        {"special tickets replaced whole", special, 200, "Ticket_6;Ticket_FB;",
         [](Rig& r) { EXPECT_EQ(r.gm->specialTicketsList, "Ticket_6;Ticket_FB;"); }},
        {"special tickets from an empty body", special, 200, "",
         [](Rig& r) { EXPECT_EQ(r.gm->specialTicketsList, ""); }},
        {"special tickets with Error kept", special, 200, "Error",
         [](Rig& r) { EXPECT_EQ(r.gm->specialTicketsList, "Ticket_3;"); }},
        {"two-day ticket time stored in the scratch lobby present",
         [](Rig& r) { r.db->GetTwoDayTicketTimeFromServer(); }, 200, "2026-12-20 10:00:00",
         [](Rig& r) {
             auto* lobby = r.world.FindComponent<zestory::MyScratcher>();
             EXPECT_EQ(lobby->SpecialTicketLastOpenTime, "2026-12-20 10:00:00");
         },
         AddScratchLobby},
        {"two-day ticket time Error keeps the lobby's text",
         [](Rig& r) { r.db->GetTwoDayTicketTimeFromServer(); }, 200, "Error",
         [](Rig& r) {
             auto* lobby = r.world.FindComponent<zestory::MyScratcher>();
             // "NULL" is the text the component starts with; seeing it here means the error reply
             // was not stored as a time.
             EXPECT_EQ(lobby->SpecialTicketLastOpenTime, "NULL");
         },
         AddScratchLobby},
        {"two-day ticket time with no lobby present is dropped",
         [](Rig& r) { r.db->GetTwoDayTicketTimeFromServer(); }, 200, "2026-12-20 10:00:00",
         [](Rig& r) { EXPECT_TRUE(r.log.Contains("2026-12-20 10:00:00")); }},
        {"update_currency refreshes the menu even with Error! in the reply",
         [](Rig& r) { r.db->UpdateUserCurrencies(); }, 200, "Error!",
         [](Rig& r) { EXPECT_EQ(r.menu->CoinsCurrency->text, "7"); }},
        {"update_currency transport failure leaves the menu",
         [](Rig& r) { r.db->UpdateUserCurrencies(); }, 503, "",
         [](Rig& r) { EXPECT_EQ(r.menu->CoinsCurrency->text, ""); }},
    });
}

TEST(BackendReplies, Lottery) {
    auto numbers = [](Rig& r) { r.db->GetUserNumbers(); };
    auto lobbyCountdown = [](Rig& r) { r.db->GetCountDownTime(r.lobby); };
    auto draw = [](Rig& r) { r.db->DrawLottery(r.winNum, r.winNum2); };
    auto commitment = [](Rig& r) { r.db->GetDrawCommitment(r.proof); };
    auto proofOf20 = [](Rig& r) { r.db->GetDrawProof(20, r.proof); };
    auto noProof = [](Rig& r) { EXPECT_TRUE(r.proof->proofs.empty()); };
    // A refused draw must fail in both ways: no numbers written and no draw opened. Opening it
    // with the nines still in place would show a result the server did not give.
    auto noDraw = [](Rig& r) {
        EXPECT_EQ(r.gm->winningNumbers, kNines);
        EXPECT_EQ(r.winNum->drawLotteryCalls, 0);
    };
    // The picked lines are set just before the upload, so the accepted and refused cases can tell
    // lines now held as stored from lines merely picked.
    auto upload = [](Rig& r) {
        r.gm->userNumbers1 = {5, 12, 23, 34, 45, 7};
        r.db->SaveUserNumbers("");
    };
    // Four pieces: draw id, draw time, 64-character hash and the time it was fixed. A proof reply
    // is this text with a seed and the numbers appended, which is how the proof cases below build
    // theirs.
    const std::string kCommitment = "20;1800001200;" + std::string(64, 'a') + ";1800000000";
    auto timeIs = [](float h, float m, float s) {
        // Captures by value because the check runs after timeIs has returned and its parameters
        // are gone.
        return [=](Rig& r) {
            EXPECT_EQ(r.gm->lotteryHours, h);
            EXPECT_EQ(r.gm->lotteryMinutes, m);
            EXPECT_EQ(r.gm->lotterySeconds, s);
        };
    };
    RunReplyCases({
        {"stored lines fill line 1 and zero lines 2 and 3", numbers, 200,
         "5,12,23,34,45,7;0,0,0,0,0,0;0,0,0,0,0,0",
         [](Rig& r) {
             EXPECT_EQ(r.gm->userNumbers1, Line({5, 12, 23, 34, 45, 7}));
             EXPECT_EQ(r.gm->userNumbers2, Line({}));
             EXPECT_EQ(r.gm->userNumbers3, Line({}));
             // The server holds them: they are the lines a draw pays.
             EXPECT_EQ(r.gm->storedNumbers[0], Line({5, 12, 23, 34, 45, 7}));
         }},
        {"fewer than three lines change nothing", numbers, 200, "1,2,3,4,5,6;1,2,3,4,5,6",
         [](Rig& r) { EXPECT_EQ(r.gm->userNumbers1, kNines); }},
        {"a short line 2 stops at its first missing slot", numbers, 200,
         "1,2,3,4,5,6;1,2;1,2,3,4,5,6",
         [](Rig& r) {
             EXPECT_EQ(r.gm->storedNumbers[0], Line({}));  // half read: none is held as stored
             EXPECT_EQ(r.gm->userNumbers1, Line({1, 2, 3, 9, 9, 9}));
             EXPECT_EQ(r.gm->userNumbers2, Line({1, 2, 9, 9, 9, 9}));
             EXPECT_EQ(r.gm->userNumbers3, Line({1, 2, 9, 9, 9, 9}));
         }},
        {"seven numbers in line 1 fill six slots then stop", numbers, 200,
         "1,2,3,4,5,6,7;1,2,3,4,5,6;1,2,3,4,5,6",
         [](Rig& r) {
             // The extra number is found after the six slots of every line have been filled, so
             // all lines are complete and the reply still gets a log line.
             EXPECT_EQ(r.gm->userNumbers1, Line({1, 2, 3, 4, 5, 6}));
             EXPECT_EQ(r.gm->userNumbers3, Line({1, 2, 3, 4, 5, 6}));
             EXPECT_TRUE(r.log.Contains("more than 6 numbers"));
         }},
        {"a non-numeric slot stops there", numbers, 200, "1,x,3,4,5,6;1,2,3,4,5,6;1,2,3,4,5,6",
         [](Rig& r) {
             EXPECT_EQ(r.gm->userNumbers1, Line({1, 9, 9, 9, 9, 9}));
         }},
        // A number off the grids stops there too; 0 (an empty slot) and 54 are on them.
        {"a stored number above 54 stops there", numbers, 200,
         "54,0,3,4,5,6;1,2,3,4,5,6;1,2,55,4,5,6",
         [](Rig& r) {
             EXPECT_EQ(r.gm->userNumbers1, Line({54, 0, 3, 9, 9, 9}));
             EXPECT_EQ(r.gm->userNumbers3, Line({1, 2, 9, 9, 9, 9}));
             EXPECT_TRUE(r.log.Contains(
                 "get_user_numbers: a number of line 3 \"55\" is out of range (0 to 54)"));
         }},
        {"a negative stored number stops there", numbers, 200,
         "1,2,3,4,5,6;-1,2,3,4,5,6;1,2,3,4,5,6",
         [](Rig& r) {
             EXPECT_EQ(r.gm->userNumbers1, Line({1, 9, 9, 9, 9, 9}));
             EXPECT_EQ(r.gm->userNumbers2, kNines);
         }},
        {"lobby countdown", lobbyCountdown, 200, "5:12:40",
         [&](Rig& r) {
             timeIs(5, 12, 40)(r);
             EXPECT_EQ(r.lobby->initMeCalls, 1);
         }},
        {"0:0:0 is a countdown of zero", lobbyCountdown, 200, "0:0:0",
         [&](Rig& r) {
             // Zero is a valid time, not a sign of an unreadable reply, so the lobby must still be
             // set up.
             timeIs(0, 0, 0)(r);
             EXPECT_EQ(r.lobby->initMeCalls, 1);
         }},
        {"Lottery Expired zeroes the countdown", lobbyCountdown, 200, "Lottery Expired",
         [&](Rig& r) {
             // This text is not an error but a countdown that has run out. It is treated like
             // 0:0:0, and the lobby is told as well.
             timeIs(0, 0, 0)(r);
             EXPECT_EQ(r.lobby->initMeCalls, 1);
         }},
        {"two time pieces write nothing", lobbyCountdown, 200, "1:2",
         [&](Rig& r) {
             // Unlike balances and stored lines, a countdown is read whole before any of it is
             // written. Half a countdown would show a wrong time, so "1:2" must not leave 1 and 2
             // in the hours and minutes.
             timeIs(11, 11, 11)(r);
             EXPECT_EQ(r.lobby->initMeCalls, 0);
         }},
        {"non-numeric seconds write nothing", lobbyCountdown, 200, "1:2:x",
         [&](Rig& r) {
             timeIs(11, 11, 11)(r);
             EXPECT_EQ(r.lobby->initMeCalls, 0);
         }},
        {"non-numeric hours write nothing either", lobbyCountdown, 200, "x:2:3",
         [&](Rig& r) {
             timeIs(11, 11, 11)(r);
             EXPECT_EQ(r.lobby->initMeCalls, 0);
         }},
        {"countdown error reply", lobbyCountdown, 200, "Error!",
         [&](Rig& r) {
             timeIs(11, 11, 11)(r);
             EXPECT_EQ(r.lobby->initMeCalls, 0);
         }},
        {"countdown screen gets any reply unchanged, player state untouched",
         [](Rig& r) { r.db->GetCountDownTime(r.winNum, r.winNum2); }, 200, "Error! later",
         [&](Rig& r) {
             // This form of the call does not interpret the reply; the screen gets even an error
             // text and has to handle it. With two screens given, only the first is told while it
             // exists. The second is a fallback, which ScreensGoneBeforeTheReplyAreNotCalled
             // shows.
             EXPECT_EQ(r.winNum->countDownReplies, std::vector<std::string>{"Error! later"});
             EXPECT_TRUE(r.winNum2->countDownReplies.empty());
             timeIs(11, 11, 11)(r);
         }},
        {"countdown screen not told of a transport failure",
         [](Rig& r) { r.db->GetCountDownTime(r.winNum, nullptr); }, 500, "",
         [](Rig& r) { EXPECT_TRUE(r.winNum->countDownReplies.empty()); }},
        {"draw fills the winning numbers and opens the draw", draw, 200, "3,14,15,26,35,9",
         [](Rig& r) {
             EXPECT_EQ(r.gm->winningNumbers, Line({3, 14, 15, 26, 35, 9}));
             // The numbers must be in place when the draw opens, and one screen opens it: two
             // calls would start the same draw twice.
             EXPECT_EQ(r.winNum->drawLotteryCalls, 1);
             EXPECT_EQ(r.winNum2->drawLotteryCalls, 0);
         }},
        {"draw error reply writes nothing", draw, 200, "Error! no draw",
         [](Rig& r) {
             EXPECT_EQ(r.gm->winningNumbers, kNines);
             EXPECT_EQ(r.winNum->drawLotteryCalls, 0);
         }},
        // Anything but six numbers from 1 to 54, the first five distinct, is no draw:
        // nothing is written and the draw does not open.
        {"draw with seven numbers", draw, 200, "1,2,3,4,5,6,7", noDraw},
        {"draw with three numbers", draw, 200, "1,2,3", noDraw},
        {"draw with five equal numbers", draw, 200, "53,53,53,53,53,11", noDraw},
        {"draw with two equal numbers", draw, 200, "3,14,15,26,14,9", noDraw},
        {"draw with a bad piece", draw, 200, "1,2,x,4,5,6", noDraw},
        {"draw with an empty piece", draw, 200, "1,2,,4,5,6", noDraw},
        {"draw with a ball off the drum", draw, 200, "1,54,3,4,5,0",
         [&](Rig& r) {
             noDraw(r);
             EXPECT_TRUE(
                 r.log.Contains("draw_lottery: winning numbers \"0\" is out of range (1 to 54)"));
         }},
        {"draw with a ball above 54", draw, 200, "55,2,3,4,5,6", noDraw},
        {"draw whose lucky number repeats one of the five", draw, 200, "3,14,15,26,35,14",
         [](Rig& r) {
             // The lucky number is drawn apart from the other five, so the 14 may appear twice.
             // The rule about distinct numbers covers the first five alone.
             EXPECT_EQ(r.gm->winningNumbers, Line({3, 14, 15, 26, 35, 14}));
             EXPECT_EQ(r.winNum->drawLotteryCalls, 1);
         }},
        {"draw commitment of the player's draw", commitment, 200, kCommitment,
         [](Rig& r) {
             // The size is asserted before the element is used, as indexing an empty list would be
             // undefined. The assertion leaves this check only, and the next case still runs.
             ASSERT_EQ(r.proof->proofs.size(), 1u);
             const zestory::DrawProof& p = r.proof->proofs[0];
             EXPECT_EQ(p.drawId, 20);
             EXPECT_EQ(p.drawTime, 1800001200);
             EXPECT_EQ(p.commitment, std::string(64, 'a'));
             EXPECT_EQ(p.fixedAt, 1800000000);
             EXPECT_EQ(p.seed, "");
         }},
        {"draw proof", proofOf20, 200,
         kCommitment + ";" + std::string(64, 'b') + ";3,14,15,26,35,9",
         [](Rig& r) {
             // The id in the reply has to be the 20 that was asked for. The case with draw 21 is
             // otherwise well formed and is refused for that reason alone.
             ASSERT_EQ(r.proof->proofs.size(), 1u);
             EXPECT_EQ(r.proof->proofs[0].seed, std::string(64, 'b'));
             EXPECT_EQ(r.proof->proofs[0].numbers, Line({3, 14, 15, 26, 35, 9}));
         }},
        // Replies that are not a proof (of this draw) never reach the screen.
        {"draw commitment error reply", commitment, 200, "Error! no", noProof},
        {"draw commitment with a short hash", commitment, 200, "20;1800001200;abc;1800000000",
         noProof},
        {"draw proof of another draw", proofOf20, 200,
         "21;1800001260;" + std::string(64, 'a') + ";1;" + std::string(64, 'b') + ";1,2,3,4,5,6",
         noProof},
        {"draw proof with a ball out of range", proofOf20, 200,
         kCommitment + ";" + std::string(64, 'b') + ";1,2,3,4,5,55", noProof},
        {"jackpot", [](Rig& r) { r.db->GetJackpot(); }, 200, "250000.5",
         [](Rig& r) { EXPECT_EQ(r.gm->jackpotValue, 250000.5f); }},
        {"jackpot not a number stays unloaded", [](Rig& r) { r.db->GetJackpot(); }, 200, "lots",
         [](Rig& r) { EXPECT_EQ(r.gm->jackpotValue, -1); }},
        {"a jackpot no wallet could hold stays unloaded", [](Rig& r) { r.db->GetJackpot(); }, 200,
         "1e30",
         [](Rig& r) {
             // 1e30 is a valid float, so the range check, not the number parser, has to reject it.
             // The value stays at -1, as after an unreadable reply.
             EXPECT_EQ(r.gm->jackpotValue, -1);
             EXPECT_TRUE(r.log.Contains("get_jackpot_value: jackpot \"1e30\" is out of range"));
         }},
        {"a negative jackpot stays unloaded", [](Rig& r) { r.db->GetJackpot(); }, 200, "-5",
         [](Rig& r) { EXPECT_EQ(r.gm->jackpotValue, -1); }},
        {"lines upload stored opens the countdown", upload, 200, "Success",
         [](Rig& r) {
             r.world.Step(1.0 / 60);  // the scene loads at the end of a frame
             // The countdown opens although the text passed to SaveUserNumbers was empty, so that
             // argument does not choose the scene.
             EXPECT_EQ(r.world.ActiveSceneName(), "WinningNumbers");
             EXPECT_TRUE(r.log.Contains("User numbers upload complete!"));
             // The lines become the stored ones when the server accepts them. A screen reading
             // storedNumbers then sees what the draw will pay, not what is being picked.
             EXPECT_EQ(r.gm->storedNumbers[0], Line({5, 12, 23, 34, 45, 7}));
         }},
        {"lines upload refused stores nothing and opens nothing", upload, 200,
         "Error! the stored lines wait for their draw to be collected",
         [](Rig& r) {
             // Runs the frame in which a scene change would take effect; without it the next check
             // would pass even if the upload had wrongly opened the countdown.
             r.world.Step(1.0 / 60);
             EXPECT_EQ(r.world.ActiveSceneName(), "");
             EXPECT_FALSE(r.log.Contains("User numbers upload complete!"));
             EXPECT_TRUE(r.log.Contains("the stored lines wait for their draw"));
             // A refused upload must not pass for a stored one: the picked 5,12,23,34,45,7 stay
             // out of storedNumbers.
             EXPECT_EQ(r.gm->storedNumbers[0], Line({}));
         }},
        {"failed lines upload stays on the picking screen",
         [](Rig& r) { r.db->SaveUserNumbers(""); }, 500, "",
         [](Rig& r) {
             r.world.Step(1.0 / 60);
             EXPECT_EQ(r.world.ActiveSceneName(), "");
             EXPECT_FALSE(r.log.Contains("User numbers upload complete!"));
         }},
        {"delete logs its fixed message", [](Rig& r) { r.db->DeleteUserNumbers(); }, 200, "deleted",
         [](Rig& r) {
             EXPECT_TRUE(r.log.Contains("User data deleted after lottery opened!"));
             EXPECT_FALSE(r.log.Contains("deleted\n"));
         }},
    });
}

TEST(BackendReplies, AccountAndWinners) {
    auto record = [](Rig& r) { r.db->GetAllUserData(); };
    auto version = [](Rig& r) { r.db->GetGameVersion(); };
    auto winners = [](Rig& r) { r.db->GetAllWinners(r.board); };
    // A full record has 15 pieces separated by semicolons: email, first name, last name and phone
    // at 0 to 3, and the tutorial flag at 14. The numbers between them are their own positions, so
    // a parser reading the wrong piece shows which one it took.
    auto withFlag = [](const char* flag) {
        return "a@b.org;Bob;Ray;555-1;4;5;6;7;8;9;10;11;12;13;" + std::string(flag);
    };
    auto tutorialIs = [](bool v) { return [=](Rig& r) { EXPECT_EQ(r.gm->isTutorialPlayed, v); }; };
    // Baseline leaves the flag false, so cases that expect false start from true. Otherwise they
    // would pass even if the flag were not written.
    auto tutorialWasPlayed = [](Rig& r) { r.gm->isTutorialPlayed = true; };
    RunReplyCases({
        {"record", record, 200, withFlag("1"),
         [](Rig& r) {
             EXPECT_EQ(r.gm->_email, "a@b.org");
             EXPECT_EQ(r.gm->firstName, "Bob");
             EXPECT_EQ(r.gm->lastName, "Ray");
             EXPECT_EQ(r.gm->phone_number, "555-1");
             EXPECT_TRUE(r.gm->isTutorialPlayed);
         }},
        {"tutorial flag 0", record, 200, withFlag("0"), tutorialIs(false), tutorialWasPlayed},
        {"tutorial flag empty", record, 200, withFlag(""), tutorialIs(false), tutorialWasPlayed},
        {"tutorial flag true is not 1", record, 200, withFlag("true"), tutorialIs(false),
         tutorialWasPlayed},
        {"short record writes what exists and keeps the flag", record, 200, "a@b.org;Bob",
         [](Rig& r) {
             EXPECT_EQ(r.gm->_email, "a@b.org");
             EXPECT_EQ(r.gm->firstName, "Bob");
             // The reply ends after the first name, so the last name stays the rig's "Lee". A flag
             // that is absent keeps its value, while one that is present but empty, as in the case
             // above, clears it.
             EXPECT_EQ(r.gm->lastName, "Lee");
             EXPECT_TRUE(r.gm->isTutorialPlayed);
         },
         tutorialWasPlayed},
        {"record error reply", record, 200, "Error! " + withFlag("1"),
         [](Rig& r) { EXPECT_EQ(r.gm->firstName, "Ann"); }},
        {"login time goes to the cash screen", [](Rig& r) { r.db->GetUserTime(r.cash); }, 200, "45",
         [](Rig& r) { EXPECT_EQ(r.cash->userTimes, std::vector<std::string>{"45"}); }},
        {"login time Error calls nothing", [](Rig& r) { r.db->GetUserTime(r.cash); }, 200, "Error",
         [](Rig& r) { EXPECT_TRUE(r.cash->userTimes.empty()); }},
        {"same version", version, 200, "1.0",
         [](Rig& r) { EXPECT_EQ(r.version->dialogueCalls, std::vector<bool>{false}); }},
        {"version with a trailing line break differs", version, 200, "1.0\n",
         [](Rig& r) { EXPECT_EQ(r.version->dialogueCalls, std::vector<bool>{true}); }},
        {"version Error calls nothing", version, 200, "Error",
         [](Rig& r) { EXPECT_TRUE(r.version->dialogueCalls.empty()); }},
        {"cash redemption made: the reply's balances are the player's",
         [](Rig& r) { r.db->RedeemCash(r.cash, "ann@example.test"); }, 200, "Success;1500;0",
         [](Rig& r) {
             // The reply has the result, the coins and the dollars, as in "Success;1500;0". The
             // balances come from the server instead of being worked out by the client, so the two
             // cannot drift apart after a payout.
             EXPECT_EQ(r.cash->addedCalls, 1);
             EXPECT_EQ(r.gm->currency1, 1500);
             EXPECT_EQ(r.gm->currency2, 0);
         }},
        {"cash redemption refused: the refusal reaches the screen, nothing changes",
         [](Rig& r) { r.db->RedeemCash(r.cash, "ann@example.test"); }, 200,
         "Error! the amount is not the stored balance",
         [](Rig& r) {
             EXPECT_EQ(r.cash->addedCalls, 0);
             // The screen gets the step that failed and the server's text, joined by a colon. With
             // a 503 the text is left empty, so "redeem: " tells the screen that no answer came,
             // and the body "busy" is not passed on.
             EXPECT_EQ(
                 r.cash->failures,
                 std::vector<std::string>{"redeem: Error! the amount is not the stored balance"});
         }},
        {"cash redemption unanswered", [](Rig& r) { r.db->RedeemCash(r.cash, "a@b.test"); }, 503,
         "busy", [](Rig& r) { EXPECT_EQ(r.cash->failures, std::vector<std::string>{"redeem: "}); }},
        {"gift redemption made",
         [](Rig& r) { r.db->RedeemGiftCard(r.prizes, "Card - Coins", "5", "a@b.test"); }, 200,
         "Success;100;2.5",
         [](Rig& r) {
             EXPECT_EQ(r.prizes->addedCalls, 1);
             EXPECT_EQ(r.gm->currency1, 100);
             EXPECT_EQ(r.gm->currency2, 2.5f);
         }},
        {"gift redemption made, balances unreadable: read again",
         [](Rig& r) { r.db->RedeemGiftCard(r.prizes, "Card - Coins", "5", "a@b.test"); }, 200,
         "Success;lots;2.5",
         [](Rig& r) {
             // "Success" alone decides that the redemption was made, so the screen is told even
             // though "lots" is no balance. Reporting a failure here could lead the player to
             // redeem a second time.
             EXPECT_EQ(r.prizes->addedCalls, 1);
             EXPECT_TRUE(r.log.Contains("redeem_gift_card"));
         }},
        {"gift redemption error reply",
         [](Rig& r) { r.db->RedeemGiftCard(r.prizes, "Card - Coins", "5", "a@b.test"); }, 200,
         "Error!", [](Rig& r) { EXPECT_EQ(r.prizes->addedCalls, 0); }},
        {"two winner records", winners, 200, "A;B;;0;12.5;1@*@2@#$%^C;D;Card;25;0;",
         [](Rig& r) {
             ASSERT_EQ(r.board->received.size(), 1u);
             // Records are separated by the five characters @#$%^. The @*@ inside a record belongs
             // to its picture colour and must not split it, so the first record ends in 1@*@2.
             EXPECT_EQ(r.board->received[0],
                       (std::vector<std::string>{"A;B;;0;12.5;1@*@2", "C;D;Card;25;0;"}));
             EXPECT_FALSE(r.log.Contains("A;B;"));  // the list itself is not logged
         }},
        {"empty winners list is one empty piece", winners, 200, "",
         [](Rig& r) {
             // Splitting an empty text gives one empty piece, so the board is called with a list
             // of size one and has to cope with a record that has no fields.
             ASSERT_EQ(r.board->received.size(), 1u);
             EXPECT_EQ(r.board->received[0], std::vector<std::string>{""});
         }},
        {"winners error reply", winners, 200, "Error!",
         [](Rig& r) { EXPECT_TRUE(r.board->received.empty()); }},
        {"login error reply goes to the sign-in screen, nothing follows",
         [](Rig& r) { r.db->Login(r.fb, r.gg); }, 200, "Error! banned",
         [](Rig& r) {
             // With both sign-in screens given, the first is told and the second is not. The value
             // passed is the server's text; a login that succeeds passes no value at all.
             ASSERT_EQ(r.fb->loadNextSceneCalls.size(), 1u);
             EXPECT_EQ(r.fb->loadNextSceneCalls[0], std::optional<std::string>("Error! banned"));
             EXPECT_TRUE(r.gg->loadNextSceneCalls.empty());
         }},
        {"login transport failure passes the error text",
         [](Rig& r) { r.db->Login(nullptr, r.gg); }, 500, "Error!",
         [](Rig& r) {
             ASSERT_EQ(r.gg->loadNextSceneCalls.size(), 1u);
             // The value has to be there before it is read through the arrow on the next line. The
             // check looks for the code 500 and leaves the wording of the message free.
             ASSERT_TRUE(r.gg->loadNextSceneCalls[0].has_value());
             EXPECT_NE(r.gg->loadNextSceneCalls[0]->find("500"), std::string::npos);
         }},
    });
}

// ----------------------------------------------------------------------- chains

TEST(BackendChains, LoginChainForKnownAndNewPlayers) {
    // What the server says to the login, which screen asks, and the full list of actions that must
    // follow.
    struct Case {
        const char* loginReply;
        bool viaGoogle;
        std::vector<std::string> expected;
    };
    // The loads every sign-in ends with, in their order. GetUserData runs the same five, which is
    // why the unreachable test below expects five errors.
    const std::vector<std::string> loads = {"get_user_numbers", "get_currency", "get_count_down",
                                            "get_user_data_scratch", "get_special_tickets"};
    // Takes the head by value, so the shared tail is appended to a copy and loads stays as it is
    // for the next case.
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), loads.begin(), loads.end());
        return head;
    };
    const Case cases[] = {
        // A server that gives no session challenge is signed in to without a session.
        {"Existing User Login Success", false,
         with({"get_session_challenge", "set_login_data", "get_all_user_data"})},
        {"New User Added", false, with({"get_session_challenge", "set_login_data"})},
        {"Existing User Login Success", true,
         with({"get_session_challenge", "set_login_data", "get_all_user_data"})},
    };
    for (const Case& c : cases) {
        // Requests without a line of their own get "NULL", the session challenge included. The
        // loads accept it and change nothing, so the values checked below can come only from the
        // three replies given here.
        stub::Server server([&](const stub::Request& r) {
            if (r.Action() == "set_login_data") return stub::Reply(c.loginReply);
            if (r.Action() == "get_all_user_data") return stub::Reply("x@y.z;Xan;Yu;;;;;;;;;;;;1");
            if (r.Action() == "get_user_data_scratch") return stub::Reply("10;2.5;3");
            return stub::Reply("NULL");
        });
        Rig rig(server.Url());
        if (c.viaGoogle)
            rig.db->Login(nullptr, rig.gg);
        else
            rig.db->Login(rig.fb, nullptr);
        ASSERT_TRUE(rig.Settle());
        SCOPED_TRACE(std::string(c.loginReply) + (c.viaGoogle ? " via Google" : " via Facebook"));
        // The entire sequence is compared, so a step that is repeated, left out or moved fails. A
        // new player has no record yet, and get_all_user_data must then be absent.
        EXPECT_EQ(server.Actions(), c.expected);
        EXPECT_EQ(server.MaxConcurrent(), 1);  // one step after another, never overlapping
        auto& told = c.viaGoogle ? rig.gg->loadNextSceneCalls : rig.fb->loadNextSceneCalls;
        // One call without a text means that the sign-in is complete and the next scene may load.
        // It comes after the loads, though most of them returned nothing of use.
        EXPECT_EQ(told, std::vector<std::optional<std::string>>{std::nullopt});
        auto& other = c.viaGoogle ? rig.fb->loadNextSceneCalls : rig.gg->loadNextSceneCalls;
        EXPECT_TRUE(other.empty());
        EXPECT_EQ(rig.gm->tickets, 3);
        // Eight steps are the three login steps of a known player plus the five loads; a new
        // player has seven. Without the record step, the name stays the rig's "Ann".
        EXPECT_EQ(rig.gm->firstName, c.expected.size() == 8 ? "Xan" : "Ann");
    }
}

// A failed step must not end a chain: the screen waits for the call at its end, and the player
// would be stuck without it.
TEST(BackendChains, ChainsGoOnWhenTheServerIsUnreachable) {
    {
        Rig rig(stub::UnreachableUrl());
        rig.db->GetUserData(rig.fb, nullptr);
        ASSERT_TRUE(rig.Settle());
        size_t errors = 0;
        for (auto& l : rig.log.Lines()) errors += l.kind == zs::LogKind::Error;
        // One error for each of the five loads. More would mean retries or double logging, fewer
        // that the chain had stopped early.
        EXPECT_EQ(errors, 5u);
        EXPECT_EQ(rig.fb->loadNextSceneCalls,
                  std::vector<std::optional<std::string>>{std::nullopt});
    }
    {
        Rig rig(stub::UnreachableUrl());
        rig.db->UpdateUserDataAfterLottery(rig.results);
        ASSERT_TRUE(rig.Settle());
        size_t errors = 0;
        for (auto& l : rig.log.Lines()) errors += l.kind == zs::LogKind::Error;
        // One for the balances and one for the deletion. The player can still go on to another
        // round, as the single call below shows.
        EXPECT_EQ(errors, 2u);
        EXPECT_EQ(rig.results->playAgainCalls, 1);
    }
}

// An offline session (no server set, no API key): the chains run on as when the server
// cannot be reached, but nothing is sent and no error is logged.
TEST(BackendChains, OfflineNothingIsSentAndNothingLoggedAsAnError) {
    auto errors = [](const std::vector<zs::LogLine>& lines) {
        size_t n = 0;
        for (auto& l : lines) n += l.kind == zs::LogKind::Error;
        return n;
    };
    {
        backend_test::UseServer("");
        zs::Settings::Global().Set("api_key", "");
        // Opened before the manager is created, so whatever its creation logs is counted too.
        zs::LogCapture log;
        zs::World w;
        w.Create("DatabaseManager")->AddComponent<zestory::DatabaseManager>();
        EXPECT_EQ(errors(log.Lines()), 0u) << "no API key is no error without a server";
    }
    {
        Rig rig("");
        EXPECT_FALSE(rig.db->Online());
        rig.db->GetUserData(rig.fb, nullptr);
        // Checked right after the call, before a frame has run, so a request that was started and
        // quickly failed would still be seen.
        EXPECT_EQ(zs::Http::InFlight(), 0u) << "nothing is sent";
        // Even with nothing to wait for, the chain needs frames to reach its end and call the
        // screen.
        ASSERT_TRUE(rig.Settle());
        EXPECT_EQ(errors(rig.log.Lines()), 0u);
        EXPECT_EQ(rig.fb->loadNextSceneCalls,
                  std::vector<std::optional<std::string>>{std::nullopt});
    }
    {
        Rig rig("");
        rig.db->UpdateUserDataAfterLottery(rig.results);
        rig.db->UpdateUserCurrencies();
        rig.db->GetCountDownTime(rig.lobby);
        EXPECT_EQ(zs::Http::InFlight(), 0u);
        ASSERT_TRUE(rig.Settle());
        EXPECT_EQ(errors(rig.log.Lines()), 0u);
        EXPECT_EQ(rig.results->playAgainCalls, 1);
        // Offline, Post returns null instead of a request. Code that calls it directly has to
        // check for that before waiting on the result.
        EXPECT_TRUE(rig.db->Post(Action::get_jackpot_value, {}) == nullptr);
    }
}

// The order matters: the balances with the winnings go out first, and the lines are deleted once
// that step is over. "ok" is enough for the chain to go on.
TEST(BackendChains, AfterDrawChainSendsBalancesThenDeletesThenShowsPlayAgain) {
    stub::Server server([](const stub::Request&) { return stub::Reply("ok"); });
    Rig rig(server.Url());
    rig.gm->currency1 = 250;
    rig.db->UpdateUserDataAfterLottery(rig.results);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(server.Actions(),
              (std::vector<std::string>{"update_currency", "delete_user_numbers"}));
    EXPECT_EQ(server.MaxConcurrent(), 1);
    EXPECT_EQ(rig.results->playAgainCalls, 1);
    // The menu shows the new balance without being reopened: update_currency refreshes it when its
    // reply comes in.
    EXPECT_EQ(rig.menu->CoinsCurrency->text, "250");
}

// --------------------------------------------------------- order and lifetimes

TEST(BackendTiming, RepliesAreHandledInCompletionOrderAndTheLastWins) {
    // Holds back the first answer until the second has been handled. It is declared before the
    // server, whose handler uses it, so it is still there when the server shuts down.
    stub::Gate firstMayAnswer;
    stub::Server server([&](const stub::Request& r) {
        (void)r;
        if (server.Count() == 1) {
            firstMayAnswer.Wait();
            return stub::Reply("1:1:1");
        }
        return stub::Reply("2:2:2");
    });
    Rig rig(server.Url());
    rig.db->GetCountDownTime(rig.lobby);
    // The first request must be at the server before the second call is made, or the second could
    // be the one that waits at the gate.
    ASSERT_TRUE(stub::PumpUntil(rig.world, [&] { return server.Count() == 1; }));
    rig.db->GetCountDownTime(rig.lobby);
    ASSERT_TRUE(stub::PumpUntil(rig.world, [&] { return rig.lobby->initMeCalls == 1; }));
    // The second reply is handled while the first is still held, so these calls do not queue,
    // unlike the wallet pushes in the next test.
    EXPECT_EQ(rig.gm->lotteryHours, 2);
    firstMayAnswer.Open();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.lobby->initMeCalls, 2);
    // The older reply arrives last and overwrites 2:2:2 with 1:1:1. There is no check for stale
    // replies, so a caller that needs the newest value must not have two of these requests open at
    // once.
    EXPECT_EQ(rig.gm->lotteryHours, 1);
    EXPECT_EQ(rig.gm->lotterySeconds, 1);
}

// Pushes carry whole balances, not differences. If two were open at once, an older one could reach
// the server last and put back an old balance, so they share one queue.
TEST(BackendTiming, WalletPushesGoOutOneAtATimeInCallOrder) {
    stub::Gate firstMayAnswer;
    stub::Server server([&](const stub::Request&) {
        if (server.Count() == 1) firstMayAnswer.Wait();
        return stub::Reply("Success");
    });
    Rig rig(server.Url());
    auto& gm = *rig.gm;
    gm.tickets = 1;
    // Puts tickets 1 into the first push. The changes that follow must not reach it, even though
    // it may still be unanswered when they are made.
    rig.db->SaveUserDataForScratch();
    gm.tickets = 2;
    gm.currency1 = 20;
    rig.db->SaveUserDataForScratch();
    rig.db->UpdateUserCurrencies();
    gm.tickets = 3;  // after the calls: never sent
    gm.currency1 = 30;
    ASSERT_TRUE(stub::PumpUntil(rig.world, [&] { return server.Count() == 1; }));
    // Half a second of game time, enough frames for a push that did not wait to reach the server
    // and be counted.
    for (int i = 0; i < 30; ++i) rig.world.Step(1.0 / 60);
    EXPECT_EQ(server.Count(), 1u);  // the later pushes wait for the first reply
    firstMayAnswer.Open();
    ASSERT_TRUE(rig.Settle());
    auto got = server.Requests();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Field("tickets"), "1");
    // The second push kept the 2 from its call while it waited in the queue, although the state
    // had moved on to 3. Queued forms are not refreshed when their turn comes.
    EXPECT_EQ(got[1].Field("tickets"), "2");
    // Different kinds of push share the queue: the currency update also waits for both scratch
    // saves.
    EXPECT_EQ(got[2].Action(), "update_currency");
    EXPECT_EQ(got[2].Field("currency1"), "20");
    EXPECT_EQ(server.MaxConcurrent(), 1);
}

// Replies arrive after some screens have been destroyed. The client must notice this, turn to the
// second screen if one was given, and otherwise drop the call without touching the old object.
TEST(BackendTiming, ScreensGoneBeforeTheReplyAreNotCalled) {
    stub::Server server([](const stub::Request& r) {
        if (r.Action() == "set_login_data") return stub::Reply("Error! try later");
        if (r.Action() == "get_count_down") return stub::Reply("3:2:1");
        return stub::Reply("30");
    });
    Rig rig(server.Url());
    auto* fb = rig.world.Create("FacebookScreen")->AddComponent<backend_test::FakeSignIn>();
    auto* gg = rig.world.Create("GoogleScreen")->AddComponent<backend_test::FakeSignIn>();
    rig.db->Login(fb, gg);                              // Facebook screen goes: Google is told
    rig.db->GetCountDownTime(rig.winNum, rig.winNum2);  // first screen goes: second is told
    rig.db->GetUserTime(rig.cash);                      // the only screen goes: nobody is told
    // Destroyed after the starters have been called and before any frame runs, so no reply can
    // have been handled while the screens were still there.
    rig.world.Destroy(&fb->GetObject());
    rig.world.Destroy(&rig.winNum->GetObject());
    rig.world.Destroy(&rig.cash->GetObject());
    // A starter called while its screen is closing still sends and still writes.
    rig.world.Destroy(&rig.lobby->GetObject());
    // The pointer is used right after Destroy, in the same frame. This works as long as a
    // destroyed object lives on until the frame ends, so no step may be put between the two lines.
    rig.db->GetCountDownTime(rig.lobby);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(server.Count(), 5u);  // the login's session challenge, then the four
    EXPECT_EQ(gg->loadNextSceneCalls,
              std::vector<std::optional<std::string>>{std::string("Error! try later")});
    EXPECT_EQ(rig.winNum2->countDownReplies, std::vector<std::string>{"3:2:1"});
    // The 3 must come from the lobby's call: the countdown asked for by the winNum screens got the
    // same reply, but that form of the call leaves the player state alone.
    EXPECT_EQ(rig.gm->lotteryHours, 3);
    EXPECT_EQ(rig.gm->lotterySeconds, 1);
}

}  // namespace
