// Cash and gift-card redemption on the real screens, against a scripted backend
// and a real local mail server (STARTTLS, a throwaway authority): who qualifies,
// the address checks, both e-mails with their exact texts, the order of effects,
// failures that change nothing, player texts that cannot add headers or
// recipients, and redemptions that outlive their screen.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

#include "../backend/rig.h"
#include "../common/screen_rig.h"
#include "../common/smtp_fixture.h"
#include "core/game_manager.h"
#include "redeem/redeem_cash.h"
#include "redeem/redeem_mail.h"
#include "redeem/redeem_prizes.h"
#include "scenes/redeem_screens.h"

namespace zestory {
namespace {

using testing::ParseMail;
using testing::SmtpServer;

constexpr const char* kSupport = "support@zestory.test";
constexpr const char* kCommunity = "community@zestory.test";
constexpr const char* kCashAdmin = "payouts@zestory.test";
constexpr const char* kGiftAdmin = "giftcards@zestory.test";
constexpr const char* kGiftSender = "prizes@zestory.test";
constexpr const char* kPlayer = "zoe@example.test";

// The backend: every action answered as a real server would for a good player.
struct Backend {
    std::mutex m;
    std::string days = "45";
    std::map<std::string, stub::Response> scripted;  // replies in place of the good ones
    stub::Server server{[this](const stub::Request& r) {
        std::lock_guard<std::mutex> l(m);
        std::string a = r.Action();
        if (auto it = scripted.find(a); it != scripted.end()) return it->second;
        if (a == "get_user_login_time") return stub::Reply(days);
        if (a == "add_user_to_winners") return stub::Reply("Success");
        if (a == "add_user_to_prize_winners") return stub::Reply("stored");
        return stub::Reply("ok");
    }};
    std::vector<stub::Request> Of(std::string_view action) const {
        std::vector<stub::Request> out;
        for (auto& r : server.Requests())
            if (r.Action() == action) out.push_back(r);
        return out;
    }
};

// Mail settings pointing at `smtp` (nullptr: no mail set up at all).
void UseMail(const SmtpServer* smtp, std::string password = SmtpServer::kPassword) {
    zs::Settings& s = zs::Settings::Global();
    if (!smtp) return;
    for (const char* prefix : {"cashMail", "giftMail"}) {
        std::string p = prefix;
        s.Set(p + "Host", "localhost");
        s.Set(p + "Port", smtp->port());
        s.Set(p + "User", SmtpServer::kUser);
        s.Set(p + "Password", password);
        s.Set(p + "CaFile", testing::SmtpCertDir() + "/ca.pem");
    }
    s.Set("mailTimeout", 10);
    s.Set("supportMailbox", kSupport);
    s.Set("communityMailbox", kCommunity);
    s.Set("cashMailAdmin", kCashAdmin);
    s.Set("giftMailAdmin", kGiftAdmin);
    s.Set("giftMailSender", kGiftSender);
}

struct RedeemWorld : test_common::ScreenRig {
    Backend backend;
    mutable zs::World world;
    GameManager* gm;
    DatabaseManager* db;
    RedeemCash* cash = nullptr;
    RedeemPrizes* prizes = nullptr;

    explicit RedeemWorld(const SmtpServer* smtp, std::string password = SmtpServer::kPassword) {
        backend_test::UseServer(backend.server.Url());
        UseMail(smtp, std::move(password));
        zs::Log::SetQuiet(true);
        tapOnlyShown = true;
        gm = world.Create("GameManager")->AddComponent<GameManager>();
        db = world.Create("DatabaseManager")->AddComponent<DatabaseManager>();
        gm->userName = "player-7";
        gm->firstName = "Zoë";
        gm->lastName = "Lee";
        cash = BuildRedeemCashScreen(world, nullptr);
        prizes = BuildRedeemPrizesScreen(world, nullptr);
    }
    ~RedeemWorld() { zs::Log::SetQuiet(false); }

    zs::World& w() const override { return world; }
    template <class Pred>
    bool Until(Pred p) {
        return testing::StepUntil(world, [&] {
            zs::Http::WaitForActivity(1);
            return p();
        });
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
    bool RedemptionsDone() {
        return Until(
            [&] { return RedeemOutbox::Of(world).Busy() == 0 && zs::Http::InFlight() == 0; });
    }
    std::string ErrorText(zs::Ref<zs::Label> l) const { return l ? l->text : "<none>"; }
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
};

std::string CashPlayerBody(const std::string& amount) {
    return "Hello Zoë Lee,\r\nCongratulations on redeeming $" + amount +
           "! Our Support Team will contact you within the next 10 business days to send your "
           "amount to you.\r\nAfter you have received your prize, please send us a photo of "
           "yourself with a prize amount and \"zestory\" text to community@zestory.test, so that "
           "we can celebrate together and add you to the winner's list. Once we receive your "
           "photo we will credit your account with 100.000 coins and 25 tickets!\r\nPlease "
           "contact our support team at support@zestory.test for any clarification you "
           "need.\r\nCongrats again!";
}

// ----------------------------------------------------------------- qualifying

TEST(CashRedemption, QualifiesOnTheBalanceFirstThenTheAccountAge) {
    SmtpServer smtp;
    ASSERT_TRUE(smtp.running());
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
        RedeemWorld r(&smtp);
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
    SmtpServer smtp;
    RedeemWorld r(&smtp);
    r.backend.days = "thirty";
    r.gm->currency2 = 20;
    r.OpenCash();
    EXPECT_TRUE(r.Shown(r.cash->ErrorScreen));
    EXPECT_FALSE(r.Shown(r.cash->WithDrawScreen));
}

TEST(Redemption, WithNoMailSetUpTheScreensSaySoBeforeAnythingIsTyped) {
    zs::Settings::Global() = zs::Settings();
    RedeemWorld r(nullptr);
    r.gm->currency2 = 50;
    r.cash->GetObject().Show();
    r.prizes->GetObject().Show();
    r.world.Step(1.0 / 60);
    EXPECT_TRUE(r.Shown(r.cash->ErrorScreen));
    EXPECT_EQ(r.ErrorText(r.cash->ErrorStatusText),
              "Redemption is not set up yet.\nPlease try again later.");
    EXPECT_FALSE(r.Shown(r.cash->LoadingScreen));
    EXPECT_TRUE(r.Shown(r.prizes->ErrorScreen));
    EXPECT_EQ(r.ErrorText(r.prizes->ErrorStatusText),
              "Redemption is not set up yet.\nPlease try again later.");
    EXPECT_EQ(r.backend.server.Count(), 0u);  // not even the account's age is asked
}

TEST(CashRedemption, AddressesMustBeGivenTwiceAndMatchExactly) {
    SmtpServer smtp;
    struct Case {
        std::string a, b, text;
    } cases[] = {
        {"", kPlayer, "Error! One or more Email field(s) blank.\nTry again!"},
        {kPlayer, "", "Error! One or more Email field(s) blank.\nTry again!"},
        {kPlayer, "Zoe@example.test", "Error! Your emails does not match.\nTry again!"},
    };
    for (const auto& c : cases) {
        RedeemWorld r(&smtp);
        r.gm->currency2 = 20;
        r.OpenCash();
        r.TypeAndSend(r.cash->WithDrawScreen, c.a, c.b);
        r.world.Advance(0.5);
        EXPECT_EQ(r.ErrorText(r.cash->ErrorStatusText), c.text);
        EXPECT_FALSE(r.Shown(r.cash->LoadingScreen));
        EXPECT_FALSE(r.cash->IsSending());
    }
    EXPECT_TRUE(smtp.Received().empty());
}

// --------------------------------------------------------------- the cash path

TEST(CashRedemption, BothEmailsGoOutThenTheWinnersEntryThenTheZeroBalance) {
    SmtpServer smtp;
    ASSERT_TRUE(smtp.running());
    RedeemWorld r(&smtp);
    r.gm->currency2 = 12.5f;
    r.OpenCash();
    ASSERT_TRUE(r.Shown(r.cash->WithDrawScreen));
    r.TypeAndSend(r.cash->WithDrawScreen, kPlayer, kPlayer);
    // The busy overlay first; nothing goes out before the short wait.
    EXPECT_TRUE(r.Shown(r.cash->LoadingScreen));
    EXPECT_TRUE(r.cash->IsSending());
    EXPECT_TRUE(smtp.Received().empty());
    ASSERT_TRUE(r.Until([&] { return r.Shown(r.cash->SuccessScreen); }));
    ASSERT_TRUE(r.RedemptionsDone());

    auto mails = smtp.Received();
    ASSERT_EQ(mails.size(), 2u);
    for (const auto& m : mails) {
        EXPECT_TRUE(m.tls);
        EXPECT_TRUE(m.authenticated);
        EXPECT_EQ(m.mailFrom, kSupport);
    }
    EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{kCashAdmin});
    auto admin = ParseMail(mails[0].data);
    EXPECT_EQ(admin.Header("subject"), "Withdraw Request: zoe@example.test");
    EXPECT_EQ(admin.Header("from"), "<support@zestory.test>");
    EXPECT_EQ(admin.Header("to"), "<payouts@zestory.test>");
    EXPECT_EQ(admin.body,
              "A user with Email: \"zoe@example.test\" has requested a withdrawl redeem of "
              "amount $12.5.");
    EXPECT_EQ(mails[1].rcptTos, std::vector<std::string>{kPlayer});
    auto player = ParseMail(mails[1].data);
    EXPECT_EQ(player.Header("subject"), "Withdraw Confirmation");
    EXPECT_EQ(player.body, CashPlayerBody("12.5"));

    // The winners entry carries the amount; the zero balance is saved after it.
    auto winners = r.backend.Of("add_user_to_winners");
    ASSERT_EQ(winners.size(), 1u);
    EXPECT_EQ(winners[0].Field("cash_amount"), "12.5");
    EXPECT_EQ(winners[0].Field("first_name"), "Zoë");
    auto saves = r.backend.Of("update_currency");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].Field("currency2"), "0");
    EXPECT_EQ(r.gm->currency2, 0);
    EXPECT_FALSE(r.Shown(r.cash->LoadingScreen));
    EXPECT_FALSE(r.Shown(r.cash->WithDrawScreen));
    EXPECT_EQ(r.ErrorText(r.cash->SuccessStatusText), r.cash->successText);
    EXPECT_NE(r.cash->successText.find("request has been sent"), std::string::npos);
}

// ------------------------------------------------------ failures change nothing

// Opens the screen of `gift` (its first coin card, or the cash form) and sends.
void StartRedemption(RedeemWorld& r, bool gift) {
    if (gift) {
        r.prizes->GetObject().Show();
        r.prizes->OnClickCard(*r.world.Find("CoinCards")->Child(0));
        ASSERT_TRUE(r.Shown(r.prizes->WithDrawScreen));
        r.TypeAndSend(r.prizes->WithDrawScreen, kPlayer, kPlayer);
    } else {
        r.OpenCash();
        r.TypeAndSend(r.cash->WithDrawScreen, kPlayer, kPlayer);
    }
}

// The administrators' e-mail is the redemption: when it does not go out, however it
// fails, the player's is never sent, nothing is taken, nobody joins a winners list,
// the screen shows the one error and its way back works. A server that stops
// answering holds no frame meanwhile (each frame timed against a generous bound).
TEST(Redemption, AFailedAdministratorsEmailChangesNothing) {
    struct Case {
        const char* what;
        testing::SmtpBehaviour behaviour;
        std::string password = SmtpServer::kPassword;
        bool refuseAdmin = false;      // their mailbox refused at RCPT (550)
        bool refuseAdminData = false;  // their message refused after its data (554)
    } cases[] = {
        {"wrong password", {}, "wrong"},
        {"no STARTTLS", {.plain = true}},
        {"administrators' mailbox refused", {}, SmtpServer::kPassword, true},
        {"administrators' message refused after its data", {}, SmtpServer::kPassword, false, true},
        {"no answer to the message's final dot", {.stallData = true}},
    };
    for (const auto& c : cases) {
        for (bool gift : {false, true}) {
            std::string what = std::string(c.what) + (gift ? ", gift card" : ", cash");
            testing::SmtpBehaviour b = c.behaviour;
            const char* admin = gift ? kGiftAdmin : kCashAdmin;
            if (c.refuseAdmin) b.refuse = admin;
            if (c.refuseAdminData) b.refuseData = admin;
            SmtpServer smtp(b);
            ASSERT_TRUE(smtp.running()) << what;
            RedeemWorld r(&smtp, c.password);
            zs::Settings::Global().Set("mailTimeout", 2);
            r.cash->mail = RedeemMailSettings::Cash();
            r.prizes->mail = RedeemMailSettings::Gift();
            r.gm->currency1 = 900000;
            r.gm->currency2 = 30;
            StartRedemption(r, gift);
            double longest = 0;
            auto last = std::chrono::steady_clock::now();
            ASSERT_TRUE(r.Until([&] {
                auto now = std::chrono::steady_clock::now();
                longest = std::max(longest, std::chrono::duration<double>(now - last).count());
                last = now;
                return RedeemOutbox::Of(r.world).Busy() == 0 && zs::Http::InFlight() == 0;
            })) << what;
            EXPECT_LT(longest, 0.25) << what;
            for (int i = 0; i < 5; ++i) r.world.Step(1.0 / 60);

            zs::Ref<zs::Label> text = gift ? r.prizes->ErrorStatusText : r.cash->ErrorStatusText;
            EXPECT_EQ(r.ErrorText(text), "An error occured. Please try again after a few moments.")
                << what;
            zs::Handle error = gift ? r.prizes->ErrorScreen : r.cash->ErrorScreen;
            zs::Handle success = gift ? r.prizes->SuccessScreen : r.cash->SuccessScreen;
            zs::Handle loading = gift ? r.prizes->LoadingScreen : r.cash->LoadingScreen;
            EXPECT_TRUE(r.Shown(error)) << what;
            EXPECT_FALSE(r.Shown(success)) << what;
            EXPECT_FALSE(r.Shown(loading)) << what;
            EXPECT_TRUE(smtp.Received().empty()) << what;
            EXPECT_EQ(r.gm->currency1, 900000) << what;
            EXPECT_EQ(r.gm->currency2, 30) << what;
            EXPECT_TRUE(r.backend.Of("add_user_to_winners").empty()) << what;
            EXPECT_TRUE(r.backend.Of("add_user_to_prize_winners").empty()) << what;
            EXPECT_TRUE(r.backend.Of("update_currency").empty()) << what;

            // The way back, pressed as a player does: the error's OK back to the form
            // (cash) or the card list (gift card), then the screen's close button.
            zs::Object* ok = r.world.Get(error)->FindChild("Window")->FindChild("OkButton");
            r.Tap(ok);
            EXPECT_FALSE(r.Shown(error)) << what;
            if (gift) {
                EXPECT_FALSE(r.Shown(r.prizes->WithDrawScreen)) << what;
                r.Tap(r.world.Find("CardList")->FindChild("BackButton"));
                EXPECT_FALSE(r.prizes->GetObject().ActiveSelf()) << what;
            } else {
                EXPECT_TRUE(r.Shown(r.cash->WithDrawScreen)) << what;
                r.Tap(r.world.Find("RedeemCash")->FindChild("Header")->FindChild("CloseButton"));
                EXPECT_FALSE(r.cash->GetObject().ActiveSelf()) << what;
            }
        }
    }
}

// Once the administrators have the request the redemption is made, even when the
// player's confirmation cannot go (keeping the balance would let the same dollars
// or card be asked for twice); the success panel says the confirmation did not go.
TEST(Redemption, AFailedConfirmationToThePlayerStillCompletesTheRedemption) {
    for (bool gift : {false, true}) {
        SmtpServer smtp(false, kPlayer);
        ASSERT_TRUE(smtp.running()) << gift;
        RedeemWorld r(&smtp);
        r.gm->currency1 = 900000;
        r.gm->currency2 = 30;
        StartRedemption(r, gift);
        ASSERT_TRUE(r.RedemptionsDone()) << gift;
        zs::Handle success = gift ? r.prizes->SuccessScreen : r.cash->SuccessScreen;
        zs::Handle error = gift ? r.prizes->ErrorScreen : r.cash->ErrorScreen;
        EXPECT_TRUE(r.Shown(success)) << gift;
        EXPECT_FALSE(r.Shown(error)) << gift;
        zs::Ref<zs::Label> text = gift ? r.prizes->SuccessStatusText : r.cash->SuccessStatusText;
        EXPECT_EQ(r.ErrorText(text),
                  "Your request has been sent, but we could not send the confirmation e-mail to "
                  "you.\nQuestions? Write to support@zestory.test")
            << gift;
        auto mails = smtp.Received();
        ASSERT_EQ(mails.size(), 1u) << gift;
        EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{gift ? kGiftAdmin : kCashAdmin});
        if (gift) {
            EXPECT_EQ(r.backend.Of("add_user_to_prize_winners").size(), 1u);
            EXPECT_EQ(r.gm->currency1, 900000 - int(CoinGiftCards()[0].cost));
        } else {
            auto winners = r.backend.Of("add_user_to_winners");
            ASSERT_EQ(winners.size(), 1u);
            EXPECT_EQ(winners[0].Field("cash_amount"), "30");
            EXPECT_EQ(r.gm->currency2, 0);
        }
        EXPECT_EQ(r.backend.Of("update_currency").size(), 1u) << gift;
    }
}

TEST(Redemption, PlayerTextsCannotAddHeadersOrRecipients) {
    SmtpServer smtp;
    RedeemWorld r(&smtp);
    r.gm->firstName = "Eve\r\nBcc: thief@evil.test\r\n\r\n.\r\nRCPT TO:<thief@evil.test>";
    r.gm->lastName = "\nSubject: free money\r\n.";
    r.gm->currency2 = 25;
    r.OpenCash();
    r.TypeAndSend(r.cash->WithDrawScreen, kPlayer, kPlayer);
    ASSERT_TRUE(r.RedemptionsDone());
    auto mails = smtp.Received();
    ASSERT_EQ(mails.size(), 2u);
    for (const auto& m : mails) {
        ASSERT_EQ(m.rcptTos.size(), 1u);
        EXPECT_NE(m.rcptTos[0], "thief@evil.test");
        auto p = ParseMail(m.data);
        EXPECT_EQ(p.Count("bcc"), 0u);
        EXPECT_EQ(p.Count("subject"), 1u);
        EXPECT_EQ(p.Count("to"), 1u);
    }
    // The names arrive whole, as text of the body.
    EXPECT_NE(ParseMail(mails[1].data).body.find("RCPT TO:<thief@evil.test>"), std::string::npos);
    EXPECT_EQ(ParseMail(mails[1].data).Header("subject"), "Withdraw Confirmation");
}

// A typed address that is no mailbox is refused before anything goes out: the
// administrators would get a request naming it, and the player no confirmation.
TEST(Redemption, AnAddressThatIsNoMailboxIsRefusedBeforeAnythingIsSent) {
    const std::string typed[] = {
        std::string(kPlayer) + "\r\nBcc: thief@evil.test",
        "zoe@",
        "zoe.example.test",
        "zoe lee@example.test",
        "zoe@example.test, thief@evil.test",
    };
    for (const std::string& address : typed) {
        for (bool gift : {false, true}) {
            SmtpServer smtp;
            ASSERT_TRUE(smtp.running());
            RedeemWorld r(&smtp);
            r.gm->currency1 = 900000;
            r.gm->currency2 = 25;
            if (gift) {
                r.prizes->GetObject().Show();
                r.prizes->OnClickCard(*r.world.Find("CoinCards")->Child(0));
                r.TypeAndSend(r.prizes->WithDrawScreen, address, address);
            } else {
                r.OpenCash();
                r.TypeAndSend(r.cash->WithDrawScreen, address, address);
            }
            ASSERT_TRUE(r.RedemptionsDone());
            for (int i = 0; i < 10; ++i) r.world.Step(1.0 / 60);
            zs::Ref<zs::Label> text = gift ? r.prizes->ErrorStatusText : r.cash->ErrorStatusText;
            EXPECT_EQ(r.ErrorText(text), "Error! Your email is not valid.\nTry again!") << address;
            EXPECT_FALSE(r.Shown(gift ? r.prizes->LoadingScreen : r.cash->LoadingScreen));
            EXPECT_TRUE(smtp.Received().empty()) << address;
            EXPECT_EQ(r.gm->currency1, 900000) << address;
            EXPECT_EQ(r.gm->currency2, 25) << address;
            EXPECT_TRUE(r.backend.Of("add_user_to_winners").empty()) << address;
            EXPECT_TRUE(r.backend.Of("add_user_to_prize_winners").empty()) << address;
        }
    }
}

// ------------------------------------------------ redemptions outlive the screen

TEST(Redemption, ClosingOrDestroyingTheScreenMidwayStillCompletesIt) {
    for (bool destroy : {false, true}) {
        SmtpServer smtp;
        RedeemWorld r(&smtp);
        r.gm->currency2 = 18;
        r.OpenCash();
        r.TypeAndSend(r.cash->WithDrawScreen, kPlayer, kPlayer);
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
        EXPECT_TRUE(FinishRedemptions(r.world, 15)) << destroy;
        EXPECT_EQ(smtp.Received().size(), 2u) << destroy;
        EXPECT_EQ(r.backend.Of("add_user_to_winners").size(), 1u) << destroy;
        EXPECT_EQ(r.backend.Of("update_currency").size(), 1u) << destroy;
        EXPECT_EQ(r.gm->currency2, 0) << destroy;
    }
}

// ------------------------------------------------------ failed requests, ways back

// A request of a redemption that fails, played through the pointer: the busy overlay
// gives way to the error panel with its reason, and the panel's OK leads out (the cash
// screen closes; the gift-card screen returns to its card list, whose X closes it).
TEST(Redemption, EveryFailedRequestEndsOnAPanelWithAWayOut) {
    struct Case {
        const char* what;
        bool gift;
        const char* action;
        stub::Response reply;
        std::string text;    // the error panel's
        float dollarsAfter;  // the mails of a redemption went before the entry failed
    } cases[] = {
        {"cash, age refused", false, "get_user_login_time", stub::Reply("Error! no such player"),
         std::string(RedeemCash::kAgeUnavailable), 30},
        {"cash, age unanswered", false, "get_user_login_time", stub::Reply("", 503),
         std::string(RedeemCash::kAgeUnavailable), 30},
        {"cash, winners unanswered", false, "add_user_to_winners", stub::Reply("", 500),
         std::string(RedeemTexts::kWinnersFailed) + std::string(RedeemTexts::kNoAnswer), 0},
        {"gift, prize winners refused", true, "add_user_to_prize_winners",
         stub::Reply("Error! no such gift card"),
         std::string(RedeemPrizes::kWinnersFailed) + "Error! no such gift card", 20},
        {"gift, prize winners unanswered", true, "add_user_to_prize_winners", stub::Reply("", 502),
         std::string(RedeemPrizes::kWinnersFailed) + std::string(RedeemTexts::kNoAnswer), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpServer smtp;
        ASSERT_TRUE(smtp.running());
        RedeemWorld r(&smtp);
        r.backend.scripted[c.action] = c.reply;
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
        ASSERT_TRUE(r.Until([&] { return r.Shown(error); }));
        ASSERT_TRUE(r.RedemptionsDone());
        EXPECT_FALSE(r.Shown(loading));
        EXPECT_FALSE(r.Shown(form));
        zs::Ref<zs::Label> text = c.gift ? r.prizes->ErrorStatusText : r.cash->ErrorStatusText;
        EXPECT_EQ(r.ErrorText(text), c.text);
        EXPECT_EQ(r.gm->currency2, c.dollarsAfter);

        r.Tap(r.In(error, "OkButton"));
        EXPECT_FALSE(r.Shown(error));
        if (c.gift) {
            EXPECT_TRUE(r.Shown(r.prizes->GetObject().GetHandle()));
            r.Tap(r.In(r.prizes->GetObject().GetHandle(), "CardList")->FindChild("BackButton"));
            EXPECT_FALSE(r.prizes->GetObject().ActiveSelf());
        } else {
            EXPECT_FALSE(r.cash->GetObject().ActiveSelf());
        }
    }
}

// ------------------------------------------------------------------- gift cards

TEST(GiftRedemption, ACoinCardIsComparedWholeAndTakenInWholeCoins) {
    SmtpServer smtp;
    RedeemWorld r(&smtp);
    r.prizes->CoinCardsData = {{"Test Card", 500.9f, 5}};
    r.gm->currency1 = 600;
    r.gm->currency2 = 3;
    r.prizes->GetObject().Show();
    r.prizes->OnClickCard(*r.world.Find("CoinCards")->Child(0));
    EXPECT_TRUE(r.prizes->isCoinsCardSelected);
    EXPECT_EQ(r.prizes->currentCardIndex, 0);
    ASSERT_TRUE(r.Shown(r.prizes->WithDrawScreen));
    r.TypeAndSend(r.prizes->WithDrawScreen, kPlayer, kPlayer);
    ASSERT_TRUE(r.Until([&] { return r.Shown(r.prizes->SuccessScreen); }));
    ASSERT_TRUE(r.RedemptionsDone());

    EXPECT_EQ(r.gm->currency1, 100);
    EXPECT_EQ(r.gm->currency2, 3);
    auto mails = smtp.Received();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].mailFrom, kGiftSender);
    EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{kGiftAdmin});
    auto admin = ParseMail(mails[0].data);
    EXPECT_EQ(admin.Header("subject"), "Withdraw Gift Card Request: zoe@example.test");
    EXPECT_EQ(admin.body,
              "A user with Email: \"zoe@example.test\" has requested a redeem for Test Card.");
    auto player = ParseMail(mails[1].data);
    EXPECT_EQ(mails[1].rcptTos, std::vector<std::string>{kPlayer});
    EXPECT_EQ(player.Header("subject"), "Withdraw Gift Card Confirmation");
    EXPECT_EQ(player.body,
              "Hello Zoë Lee,\r\nCongratulations on redeeming Test Card! Our Support Team will "
              "contact you within the next 10 business days to send your Gift Card to you.\r\n"
              "After you have received your prize, please send us a photo of yourself with a "
              "prize amount and \"zestory\" text to community@zestory.test, so that we can "
              "celebrate together and add you to the winner's list. Once we receive your photo "
              "we will credit your account with 100.000 coins and 25 tickets!\r\nPlease contact "
              "our support team at support@zestory.test for any clarification you need.\r\n"
              "Congrats again!");
    auto entry = r.backend.Of("add_user_to_prize_winners");
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].Field("prize_name"), "Test Card - Coins");
    EXPECT_EQ(entry[0].Field("prize_value"), "5");
    auto saves = r.backend.Of("update_currency");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].Field("currency1"), "100");
}

TEST(GiftRedemption, CardsAreChosenByRowAndPlaceAndBackStepsOut) {
    SmtpServer smtp;
    RedeemWorld r(&smtp);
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
    EXPECT_EQ(r.ErrorText(r.prizes->ErrorStatusText),
              "Error! One or more Email field(s) are blank.\nTry again!");
    r.prizes->OnClickBackButton();
    EXPECT_FALSE(r.Shown(r.prizes->ErrorScreen));
    EXPECT_TRUE(r.prizes->GetObject().ActiveSelf());
    r.prizes->OnClickBackButton();
    EXPECT_FALSE(r.prizes->GetObject().ActiveSelf());
    EXPECT_TRUE(smtp.Received().empty());
}

}  // namespace
}  // namespace zestory
