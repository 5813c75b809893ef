// Cash and gift-card redemption on the real screens, against a scripted backend:
// who qualifies, the address checks, the one redemption request with what the
// player typed, the busy overlay until its answer, the balances the answer
// leaves, refusals and silence that change nothing, and redemptions that outlive
// their screen. (The e-mails are the server's: tests/server/outbox_test.cpp.)
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

#include "../backend/rig.h"
#include "../common/screen_rig.h"
#include "core/game_manager.h"
#include "redeem/redeem_cash.h"
#include "redeem/redeem_prizes.h"
#include "redeem/redeem_texts.h"
#include "scenes/redeem_screens.h"

namespace zestory {
namespace {

constexpr const char* kPlayer = "zoe@example.test";

// The backend: every action answered as a real server would for a good player; a
// redemption's answer can be held back until the test lets it go.
struct Backend {
    std::mutex m;
    std::string days = "45";
    std::string redeemed = "Success;600;0";          // the balances a redemption leaves
    std::map<std::string, stub::Response> scripted;  // replies in place of the good ones
    stub::Gate* hold = nullptr;                      // a redemption waits for it
    stub::Server server{[this](const stub::Request& r) {
        std::string a = r.Action();
        stub::Gate* gate = nullptr;
        {
            std::lock_guard<std::mutex> l(m);
            if (auto it = scripted.find(a); it != scripted.end()) return it->second;
            if (a == "get_user_login_time") return stub::Reply(days);
            gate = hold;
        }
        if (a == "redeem_cash" || a == "redeem_gift_card") {
            if (gate) gate->Wait();
            std::lock_guard<std::mutex> l(m);
            return stub::Reply(redeemed);
        }
        return stub::Reply("ok");
    }};
    std::vector<stub::Request> Of(std::string_view action) const {
        std::vector<stub::Request> out;
        for (auto& r : server.Requests())
            if (r.Action() == action) out.push_back(r);
        return out;
    }
};

struct RedeemWorld : test_common::ScreenRig {
    Backend backend;
    mutable zs::World world;
    GameManager* gm;
    DatabaseManager* db;
    RedeemCash* cash = nullptr;
    RedeemPrizes* prizes = nullptr;

    RedeemWorld() {
        backend_test::UseServer(backend.server.Url());
        zs::Log::SetQuiet(true);
        tapOnlyShown = true;
        gm = world.Create("GameManager")->AddComponent<GameManager>();
        db = world.Create("DatabaseManager")->AddComponent<DatabaseManager>();
        gm->userName = "player-7";
        gm->firstName = "Zoë";
        gm->lastName = "Lee";
        gm->userImageDataForWinnerScreen = "255@*@216";
        cash = BuildRedeemCashScreen(world, nullptr);
        prizes = BuildRedeemPrizesScreen(world, nullptr);
    }
    ~RedeemWorld() { zs::Log::SetQuiet(false); }

    zs::World& w() const override { return world; }
    // Frames (real time for the requests) until `p` holds.
    template <class Pred>
    bool Until(Pred p) {
        return stub::PumpUntil(world, p);
    }
    bool Settled() {
        return Until([&] { return zs::Http::InFlight() == 0 && world.RunningTaskCount() == 0; });
    }
    // Opens the cash screen and waits for the account's age to be answered.
    void OpenCash() {
        cash->GetObject().Show();
        ASSERT_TRUE(Until([&] { return !Shown(cash->LoadingScreen); }));
    }
    // Types both addresses into the form and presses the screen's send button.
    void TypeAndSend(zs::Handle formHandle, const std::string& a, const std::string& b) {
        zs::Object* form = world.Get(formHandle)->FindChild("Window");
        form->FindChild("EmailInputField")->GetComponent<zs::InputField>()->text = a;
        form->FindChild("ConfirmEmailInputField")->GetComponent<zs::InputField>()->text = b;
        form->FindChild("SendButton")->GetComponent<zs::Button>()->Click();
    }
    std::string Text(zs::Ref<zs::Label> l) const { return l ? l->text : "<none>"; }
    // `name` under the panel `h` (any depth), shown or not.
    zs::Object* In(zs::Handle h, std::string_view name) {
        zs::Object* found = nullptr;
        std::function<void(zs::Object*)> walk = [&](zs::Object* o) {
            for (size_t i = 0; o && !found && i < o->ChildCount(); ++i) {
                if (o->Child(i)->Name() == name) found = o->Child(i);
                walk(o->Child(i));
            }
        };
        walk(world.Get(h));
        return found;
    }
    size_t Redemptions() const {
        return backend.Of("redeem_cash").size() + backend.Of("redeem_gift_card").size();
    }
};

// ----------------------------------------------------------------- qualifying

TEST(CashRedemption, QualifiesOnTheBalanceFirstThenTheAccountAge) {
    struct Case {
        float dollars;
        std::string days;
        bool form, lessAmount, lessTime;
        std::string remaining;
    } cases[] = {
        {10.0f, "30", true, false, false, ""},
        {9.99f, "30", false, true, false, ""},
        {9.0f, "5", false, true, false, ""},
        {12.0f, "29", false, false, true, "Remaining Days: 1"},
        {12.0f, "0", false, false, true, "Remaining Days: 30"},
    };
    for (const auto& c : cases) {
        RedeemWorld r;
        r.backend.days = c.days;
        r.gm->currency2 = c.dollars;
        r.OpenCash();
        EXPECT_EQ(r.Shown(r.cash->WithDrawScreen), c.form) << c.dollars << " " << c.days;
        EXPECT_EQ(r.Shown(r.cash->LessAmountObj), c.lessAmount) << c.dollars << " " << c.days;
        EXPECT_EQ(r.Shown(r.cash->LessTimeObj), c.lessTime) << c.dollars << " " << c.days;
        if (c.lessTime) {
            EXPECT_EQ(r.cash->RemainingDaysText->text, c.remaining);
        }
    }
}

TEST(CashRedemption, AnAgeThatIsNoNumberEndsOnTheErrorPanel) {
    RedeemWorld r;
    r.backend.days = "thirty";
    r.gm->currency2 = 20;
    r.OpenCash();
    EXPECT_TRUE(r.Shown(r.cash->ErrorScreen));
    EXPECT_FALSE(r.Shown(r.cash->WithDrawScreen));
}

// Checked on the device before anything is sent.
TEST(Redemption, AddressesMustBeGivenTwiceMatchExactlyAndBeAMailbox) {
    struct Case {
        bool gift;
        std::string a, b, text;
    } cases[] = {
        {false, "", kPlayer, "Error! One or more Email field(s) blank.\nTry again!"},
        {false, kPlayer, "", "Error! One or more Email field(s) blank.\nTry again!"},
        {false, kPlayer, "Zoe@example.test", "Error! Your emails does not match.\nTry again!"},
        {true, kPlayer, "", "Error! One or more Email field(s) are blank.\nTry again!"},
        {true, "zoe@example.test\r\nBcc: x@evil.test", "zoe@example.test\r\nBcc: x@evil.test",
         std::string(RedeemTexts::kNoMailbox)},
        {false, "zoe", "zoe", std::string(RedeemTexts::kNoMailbox)},
        {false, "a@b.test, c@d.test", "a@b.test, c@d.test", std::string(RedeemTexts::kNoMailbox)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        RedeemWorld r;
        r.gm->currency1 = 1000000;
        r.gm->currency2 = 20;
        if (c.gift) {
            r.prizes->GetObject().Show();
            r.prizes->OnClickCard(*r.world.Find("DollarCards")->Child(0));
            r.TypeAndSend(r.prizes->WithDrawScreen, c.a, c.b);
        } else {
            r.OpenCash();
            r.TypeAndSend(r.cash->WithDrawScreen, c.a, c.b);
        }
        r.world.Advance(0.5);
        ASSERT_TRUE(r.Settled());
        EXPECT_EQ(r.Text(c.gift ? r.prizes->ErrorStatusText : r.cash->ErrorStatusText), c.text);
        EXPECT_FALSE(r.Shown(c.gift ? r.prizes->LoadingScreen : r.cash->LoadingScreen));
        EXPECT_FALSE(r.cash->IsSending() || r.prizes->IsSending());
        EXPECT_EQ(r.Redemptions(), 0u);
    }
}

// -------------------------------------------------------------- the one request

// The player sees "sending" exactly while the server has not answered; then the success
// text. The request carries the whole balance and the typed address; the balances are
// the answer's (the server took them), and nothing else is sent for it.
TEST(CashRedemption, OneRequestSendingUntilTheAnswerThenTheSuccessText) {
    RedeemWorld r;
    stub::Gate gate;
    r.backend.hold = &gate;
    r.backend.redeemed = "Success;1500;0";
    r.gm->currency1 = 1500;
    r.gm->currency2 = 12.5f;
    r.OpenCash();
    ASSERT_TRUE(r.Shown(r.cash->WithDrawScreen));
    r.TypeAndSend(r.cash->WithDrawScreen, kPlayer, kPlayer);
    ASSERT_TRUE(r.Until([&] { return r.backend.Of("redeem_cash").size() == 1; }));
    for (int i = 0; i < 30; ++i) r.world.Step(1.0 / 60);
    EXPECT_TRUE(r.Shown(r.cash->LoadingScreen));
    EXPECT_EQ(r.Text(r.cash->LoadingStatusText), RedeemTexts::kSending);
    EXPECT_FALSE(r.Shown(r.cash->SuccessScreen));
    EXPECT_TRUE(r.cash->IsSending());
    r.TypeAndSend(r.cash->WithDrawScreen, kPlayer, kPlayer);  // a second press does nothing
    gate.Open();
    ASSERT_TRUE(r.Until([&] { return r.Shown(r.cash->SuccessScreen); }));
    ASSERT_TRUE(r.Settled());

    EXPECT_FALSE(r.Shown(r.cash->LoadingScreen));
    EXPECT_FALSE(r.Shown(r.cash->WithDrawScreen));
    EXPECT_NE(r.In(r.cash->SuccessScreen, "Text")
                  ->GetComponent<zs::Label>()
                  ->text.find("request has been sent"),
              std::string::npos);
    auto sent = r.backend.Of("redeem_cash");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].FieldNames(),
              (std::vector<std::string>{"api_key", "redeem_cash", "user_id", "first_name",
                                        "last_name", "profile_url", "cash_amount", "email"}));
    EXPECT_EQ(sent[0].Field("cash_amount"), "12.5");
    EXPECT_EQ(sent[0].Field("email"), kPlayer);
    EXPECT_EQ(sent[0].Field("first_name"), "Zoë");
    EXPECT_EQ(sent[0].Field("profile_url"), "255@*@216");
    EXPECT_EQ(r.gm->currency1, 1500);
    EXPECT_EQ(r.gm->currency2, 0);
    // The server made the whole redemption: no entry or balance push of the game's own.
    EXPECT_TRUE(r.backend.Of("add_user_to_winners").empty());
    EXPECT_TRUE(r.backend.Of("update_currency").empty());
}

TEST(GiftRedemption, ACoinCardIsComparedWholeAndSentWithItsNameAndValue) {
    RedeemWorld r;
    r.prizes->CoinCardsData = {{"Test Card", 500.9f, 5}};
    r.backend.redeemed = "Success;100;3";
    r.gm->currency1 = 600;
    r.gm->currency2 = 3;
    r.prizes->GetObject().Show();
    r.prizes->OnClickCard(*r.world.Find("CoinCards")->Child(0));
    EXPECT_TRUE(r.prizes->isCoinsCardSelected);
    EXPECT_EQ(r.prizes->currentCardIndex, 0);
    ASSERT_TRUE(r.Shown(r.prizes->WithDrawScreen));
    r.TypeAndSend(r.prizes->WithDrawScreen, kPlayer, kPlayer);
    EXPECT_EQ(r.Text(r.prizes->LoadingStatusText), RedeemTexts::kSending);
    ASSERT_TRUE(r.Until([&] { return r.Shown(r.prizes->SuccessScreen); }));
    ASSERT_TRUE(r.Settled());

    auto sent = r.backend.Of("redeem_gift_card");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Field("prize_name"), "Test Card - Coins");
    EXPECT_EQ(sent[0].Field("prize_value"), "5");
    EXPECT_EQ(sent[0].Field("email"), kPlayer);
    EXPECT_EQ(r.gm->currency1, 100);
    EXPECT_EQ(r.gm->currency2, 3);
    EXPECT_TRUE(r.backend.Of("add_user_to_prize_winners").empty());
    EXPECT_TRUE(r.backend.Of("update_currency").empty());
}

// ------------------------------------------------------ failed requests, ways back

// A request that fails, played through the pointer: the busy overlay gives way to the
// error panel with its reason, nothing changes on the device, and the panel's OK leads
// on: back to the cash form for another try (nothing was taken), out of a cash screen
// whose age check failed, or to the gift-card list, whose X closes the screen.
TEST(Redemption, EveryFailedRequestEndsOnAPanelWithAWayOutAndTakesNothing) {
    const std::string refusedText =
        "Your request was not accepted: the stored balance does not cover the card.\nNothing "
        "was taken from your balance.";
    struct Case {
        const char* what;
        bool gift;
        const char* action;
        stub::Response reply;
        std::string text;  // the error panel's
    } cases[] = {
        {"cash, age refused", false, "get_user_login_time", stub::Reply("Error! no such player"),
         std::string(RedeemCash::kAgeUnavailable)},
        {"cash, age unanswered", false, "get_user_login_time", stub::Reply("", 503),
         std::string(RedeemCash::kAgeUnavailable)},
        {"cash, redemption unanswered", false, "redeem_cash", stub::Reply("", 500),
         std::string(RedeemTexts::kFailed)},
        {"cash, redemption not set up", false, "redeem_cash",
         stub::Reply("Error! redemption is not set up"), std::string(RedeemTexts::kNotSetUp)},
        {"gift, redemption refused", true, "redeem_gift_card",
         stub::Reply("Error! the stored balance does not cover the card"), refusedText},
        {"gift, redemption unanswered", true, "redeem_gift_card", stub::Reply("", 502),
         std::string(RedeemTexts::kFailed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RedeemWorld r;
        r.backend.scripted[c.action] = c.reply;
        r.gm->currency1 = 70;
        r.gm->currency2 = 30;
        zs::Handle form = c.gift ? r.prizes->WithDrawScreen : r.cash->WithDrawScreen;
        zs::Handle error = c.gift ? r.prizes->ErrorScreen : r.cash->ErrorScreen;
        zs::Handle loading = c.gift ? r.prizes->LoadingScreen : r.cash->LoadingScreen;
        if (c.gift) {
            r.prizes->GetObject().Show();
            r.world.Step(1.0 / 60);
            r.Tap(r.world.Find("DollarCards")->Child(0));  // $10
        } else {
            r.cash->GetObject().Show();
        }
        if (std::string(c.action) != "get_user_login_time") {
            ASSERT_TRUE(r.Until([&] { return r.Shown(form); }));
            zs::Object* window = r.world.Get(form)->FindChild("Window");
            window->FindChild("EmailInputField")->GetComponent<zs::InputField>()->text = kPlayer;
            window->FindChild("ConfirmEmailInputField")->GetComponent<zs::InputField>()->text =
                kPlayer;
            r.Tap(window->FindChild("SendButton"));
        }
        const bool backToForm = !c.gift && std::string(c.action) == "redeem_cash";
        ASSERT_TRUE(r.Until([&] { return r.Shown(error); }));
        ASSERT_TRUE(r.Settled());
        EXPECT_FALSE(r.Shown(loading));
        EXPECT_EQ(r.Shown(form), backToForm);
        zs::Ref<zs::Label> text = c.gift ? r.prizes->ErrorStatusText : r.cash->ErrorStatusText;
        EXPECT_EQ(r.Text(text), c.text);
        EXPECT_EQ(r.gm->currency1, 70);
        EXPECT_EQ(r.gm->currency2, 30);
        EXPECT_FALSE(r.cash->IsSending() || r.prizes->IsSending());

        r.Tap(r.In(error, "OkButton"));
        EXPECT_FALSE(r.Shown(error));
        if (c.gift) {
            EXPECT_TRUE(r.Shown(r.prizes->GetObject().GetHandle()));
            r.Tap(r.In(r.prizes->GetObject().GetHandle(), "CardList")->FindChild("BackButton"));
            EXPECT_FALSE(r.prizes->GetObject().ActiveSelf());
        } else if (backToForm) {
            EXPECT_TRUE(r.Shown(form));
        } else {
            EXPECT_FALSE(r.cash->GetObject().ActiveSelf());
        }
    }
}

// ------------------------------------------------ redemptions outlive the screen

TEST(Redemption, ClosingOrDestroyingTheScreenMidwayStillTakesTheAnswer) {
    for (bool destroy : {false, true}) {
        RedeemWorld r;
        stub::Gate gate;
        r.backend.hold = &gate;
        r.backend.redeemed = "Success;0;0";
        r.gm->currency2 = 18;
        r.OpenCash();
        r.TypeAndSend(r.cash->WithDrawScreen, kPlayer, kPlayer);
        ASSERT_TRUE(r.Until([&] { return r.backend.Of("redeem_cash").size() == 1; }));
        // The close button waits while the busy overlay is up...
        r.world.Find("RedeemCash")
            ->FindChild("Header")
            ->FindChild("CloseButton")
            ->GetComponent<zs::Button>()
            ->Click();
        EXPECT_TRUE(r.cash->GetObject().ActiveSelf());
        // ...but a screen that goes anyway (hidden, or its scene unloaded) loses nothing.
        if (destroy)
            r.world.Destroy(&r.cash->GetObject());
        else
            r.cash->GetObject().Hide();
        r.world.Step(1.0 / 60);
        gate.Open();
        ASSERT_TRUE(r.Settled()) << destroy;
        EXPECT_EQ(r.gm->currency2, 0) << destroy;
        EXPECT_EQ(r.backend.Of("redeem_cash").size(), 1u) << destroy;
    }
}

// ------------------------------------------------------------------- gift cards

TEST(GiftRedemption, CardsAreChosenByRowAndPlaceAndBackStepsOut) {
    RedeemWorld r;
    const auto& dollarCards = DollarGiftCards();
    r.gm->currency2 = dollarCards[1].cost;  // exactly the cost
    r.prizes->GetObject().Show();
    zs::Object* dollarRow = r.world.Find("DollarCards");
    r.prizes->OnClickCard(*dollarRow->Child(1));
    EXPECT_FALSE(r.prizes->isCoinsCardSelected);
    EXPECT_EQ(r.prizes->currentCardValuesObj.name, dollarCards[1].name);
    EXPECT_TRUE(r.Shown(r.prizes->WithDrawScreen));
    r.prizes->OnClickBackButton();
    EXPECT_FALSE(r.Shown(r.prizes->WithDrawScreen));
    r.prizes->OnClickCard(*dollarRow->Child(2));  // dearer than the balance
    EXPECT_TRUE(r.Shown(r.prizes->LessFundsScreen));
    r.prizes->OnClickBackButton();
    // The error panel: back returns to the list, back again closes the screen.
    r.prizes->OnClickCard(*dollarRow->Child(0));
    r.TypeAndSend(r.prizes->WithDrawScreen, kPlayer, "");
    EXPECT_EQ(r.Text(r.prizes->ErrorStatusText),
              "Error! One or more Email field(s) are blank.\nTry again!");
    r.prizes->OnClickBackButton();
    EXPECT_FALSE(r.Shown(r.prizes->ErrorScreen));
    EXPECT_TRUE(r.prizes->GetObject().ActiveSelf());
    r.prizes->OnClickBackButton();
    EXPECT_FALSE(r.prizes->GetObject().ActiveSelf());
    EXPECT_EQ(r.Redemptions(), 0u);
}

}  // namespace
}  // namespace zestory
