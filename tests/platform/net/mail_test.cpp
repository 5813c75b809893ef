// The SMTP mail client: message building (headers, line endings, UTF-8,
// refused control characters) and sends against a real local server with
// STARTTLS, a server without it, a wrong authority and a wrong password.
#include "platform/net/mail.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>

#include <chrono>

#include "../../common/smtp_fixture.h"
#include "platform/object/log.h"

extern char** environ;

namespace zestory {
namespace {

using testing::ParseMail;
using testing::SmtpServer;
using testing::StepUntil;

zs::MailMessage Message() {
    zs::MailMessage m;
    m.from = "support@zestory.test";
    m.to = "player@example.test";
    m.subject = "Withdraw Request: player@example.test";
    m.body = "Hello Ann Lee,\nCongratulations on redeeming $12.5!";
    return m;
}

TEST(MailMessage, ComposesCrlfHeadersAndAQuotedPrintableBody) {
    zs::MailMessage m = Message();
    m.subject = "Gewinn für Zoë — 🎉";
    m.body = "Zoë wins €5\n.\nFrom here on\r\ncost = 3 \n" + std::string(200, 'x');
    std::string text = m.Compose("Thu, 24 Dec 2026 03:00:00 +0000", "<id@zestory.test>");

    // Every line ends with CRLF, none is longer than 78 characters, no bare CR or LF.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
        if (text[i] == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    size_t start = 0;
    for (size_t nl; (nl = text.find("\r\n", start)) != std::string::npos; start = nl + 2)
        EXPECT_LE(nl - start, 78u) << text.substr(start, nl - start);
    // The body is 7-bit: no line of it starts with "." or "From ".
    for (unsigned char c : text) EXPECT_LT(c, 128);
    EXPECT_EQ(text.find("\r\n.\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\r\nFrom "), std::string::npos);

    testing::ParsedMail p = ParseMail(text);
    EXPECT_EQ(p.Header("from"), "<support@zestory.test>");
    EXPECT_EQ(p.Header("to"), "<player@example.test>");
    EXPECT_EQ(p.Header("date"), "Thu, 24 Dec 2026 03:00:00 +0000");
    EXPECT_EQ(p.Header("content-type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(p.Header("content-transfer-encoding"), "quoted-printable");
    EXPECT_EQ(p.Header("mime-version"), "1.0");
    EXPECT_EQ(p.Header("subject").rfind("=?UTF-8?B?", 0), 0u);
    EXPECT_EQ(p.body, "Zoë wins €5\r\n.\r\nFrom here on\r\ncost = 3 \r\n" + std::string(200, 'x'));
}

TEST(MailMessage, SubjectsStayPlainWhenTheyCanAndSplitOnlyBetweenCharacters) {
    EXPECT_EQ(zs::EncodeSubject("Withdraw Confirmation"), "Withdraw Confirmation");
    // Long UTF-8 text: each encoded word decodes to whole characters.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "é";
    std::string enc = zs::EncodeSubject(text);
    size_t words = 0;
    for (size_t at = 0; (at = enc.find("=?UTF-8?B?", at)) != std::string::npos; ++at) ++words;
    EXPECT_GE(words, 2u);
    for (size_t at = 0, end; (at = enc.find("=?UTF-8?B?", at)) != std::string::npos; at = end) {
        end = enc.find("?=", at + 10);
        EXPECT_LE(end + 2 - at, 75u);
        EXPECT_EQ((end - at - 10) % 4, 0u);
    }
}

TEST(MailMessage, RefusesWhatCouldAddHeadersOrRecipients) {
    struct Case {
        const char* what;
        std::string from, to, subject;
    } cases[] = {
        {"LF in subject", "s@z.test", "p@e.test", "Withdraw Request: a\nBcc: x@evil.test"},
        {"CR in subject", "s@z.test", "p@e.test", "Withdraw Request: a\rBcc: x@evil.test"},
        {"NUL in subject", "s@z.test", "p@e.test", std::string("a\0b", 3)},
        {"CRLF in recipient", "s@z.test", "p@e.test\r\nRCPT TO:<x@evil.test>", "s"},
        {"two recipients", "s@z.test", "p@e.test, x@evil.test", "s"},
        {"brackets", "s@z.test", "p@e.test>", "s"},
        {"no at sign", "s@z.test", "player", "s"},
        {"empty", "s@z.test", "", "s"},
        {"bad sender", "s@z.test\n", "p@e.test", "s"},
        {"non-ASCII", "s@z.test", "zoë@e.test", "s"},
    };
    for (const auto& c : cases) {
        zs::MailMessage m{c.from, c.to, c.subject, "body"};
        EXPECT_FALSE(m.Problem().empty()) << c.what;
        zs::MailServer server;
        server.host = "localhost";
        auto send = zs::Mail::Send(server, m);
        EXPECT_TRUE(send->IsDone()) << c.what;
        EXPECT_FALSE(send->Ok()) << c.what;
    }
    EXPECT_TRUE(Message().Problem().empty());
    EXPECT_TRUE(zs::IsValidMailAddress("first.last+tag@mail.example.test"));
}

TEST(MailMessage, AServerThatIsNotSetUpFailsAtOnce) {
    auto send = zs::Mail::Send(zs::MailServer{}, Message());
    EXPECT_TRUE(send->IsDone());
    EXPECT_EQ(send->Error(), "no mail server is set up");
}

class MailLive : public ::testing::Test {
  protected:
    zs::World world;
};

TEST_F(MailLive, SendsOverStartTlsWithTheAccountAndTheExactText) {
    SmtpServer server;
    ASSERT_TRUE(server.running());
    zs::MailMessage m = Message();
    m.body = "Hello Zoë,\n.\nline after a lone dot\nCongrats again!";
    zs::LogCapture log;
    auto send = zs::Mail::Send(server.Account(), m);
    ASSERT_TRUE(StepUntil(world, [&] { return send->IsDone(); }));
    ASSERT_TRUE(send->Ok()) << send->Error();

    auto got = server.Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].tls);
    EXPECT_TRUE(got[0].authenticated);
    EXPECT_EQ(got[0].mailFrom, "support@zestory.test");
    EXPECT_EQ(got[0].rcptTos, std::vector<std::string>{"player@example.test"});
    testing::ParsedMail p = ParseMail(got[0].data);
    EXPECT_EQ(p.Header("subject"), "Withdraw Request: player@example.test");
    EXPECT_EQ(p.body, "Hello Zoë,\r\n.\r\nline after a lone dot\r\nCongrats again!");
    EXPECT_FALSE(log.Contains(SmtpServer::kPassword));
}

TEST_F(MailLive, RefusesEveryServerItCannotTrust) {
    struct Case {
        const char* what;
        bool plainServer;
        std::string caFile, password;
    } cases[] = {
        {"no STARTTLS offered", true, "ca.pem", SmtpServer::kPassword},
        {"certificate from another authority", false, "other-ca.pem", SmtpServer::kPassword},
        {"wrong password", false, "ca.pem", "not-the-password"},
    };
    for (const auto& c : cases) {
        SmtpServer server(c.plainServer);
        ASSERT_TRUE(server.running()) << c.what;
        zs::MailServer account = server.Account(c.password);
        account.caFile = testing::SmtpCertDir() + "/" + c.caFile;
        zs::LogCapture log;
        auto send = zs::Mail::Send(account, Message());
        ASSERT_TRUE(StepUntil(world, [&] { return send->IsDone(); })) << c.what;
        EXPECT_FALSE(send->Ok()) << c.what;
        EXPECT_FALSE(send->Error().empty()) << c.what;
        EXPECT_EQ(send->Error().find(c.password), std::string::npos) << c.what;
        EXPECT_TRUE(server.Received().empty()) << c.what;
    }
}

TEST_F(MailLive, ASendDroppedMidwayLeavesNothingBehind) {
    SmtpServer server;
    ASSERT_TRUE(server.running());
    {
        auto send = zs::Mail::Send(server.Account(), Message());
        world.Step(1.0 / 60);
    }
    EXPECT_EQ(zs::Mail::InFlight(), 0u);
    // The next send still goes through the same multi handle.
    auto send = zs::Mail::Send(server.Account(), Message());
    ASSERT_TRUE(StepUntil(world, [&] { return send->IsDone(); }));
    EXPECT_TRUE(send->Ok()) << send->Error();
}

// Whatever the mail server does, a frame never waits on it: the exchange runs on a
// thread of its own and the frame only looks whether it has ended. Each frame is
// timed against a bound far above a frame's cost and far below the waits a peer
// can cause (the mail timeout here is 2 s).
TEST_F(MailLive, NoFrameWaitsOnASilentServer) {
    struct Case {
        const char* what;
        testing::SmtpBehaviour behaviour;
        bool sent;
    } cases[] = {
        {"silent after the message's final dot", {.stallData = true}, false},
        {"silent after QUIT", {.stallQuit = true}, true},
    };
    for (const auto& c : cases) {
        SmtpServer server(c.behaviour);
        ASSERT_TRUE(server.running()) << c.what;
        zs::MailServer account = server.Account();
        account.timeoutSeconds = 2;
        auto start = std::chrono::steady_clock::now();
        auto send = zs::Mail::Send(account, Message());
        double longest = 0;
        while (!send->IsDone() &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
            auto t0 = std::chrono::steady_clock::now();
            world.Step(1.0 / 60);
            longest = std::max(
                longest,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            zs::Mail::WaitForActivity(5);
        }
        ASSERT_TRUE(send->IsDone()) << c.what;
        EXPECT_EQ(send->Ok(), c.sent) << c.what << ": " << send->Error();
        EXPECT_LT(longest, 0.25) << c.what;
        // A silent QUIT holds the send's end at most about a second after the message went.
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(took, c.sent ? 1.8 : 3.5) << c.what;
    }
}

// Each e-mail goes on a connection of its own, opened for it and closed after it:
// none is kept for the next, which a server may have closed meanwhile.
TEST_F(MailLive, EverySendOpensAFreshConnection) {
    SmtpServer server(testing::SmtpBehaviour{.idleTimeout = 1});
    ASSERT_TRUE(server.running());
    for (int i = 1; i <= 3; ++i) {
        auto send = zs::Mail::Send(server.Account(), Message());
        ASSERT_TRUE(StepUntil(world, [&] { return send->IsDone(); })) << i;
        EXPECT_TRUE(send->Ok()) << i << ": " << send->Error();
        EXPECT_EQ(server.Connections(), i);
        if (i == 2) {
            // Longer than the server keeps a silent connection.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            while (std::chrono::steady_clock::now() < until)
                StepUntil(
                    world, [] { return false; }, 0.05);
        }
    }
    EXPECT_EQ(server.Received().size(), 3u);
}

// The process ends promptly after its last e-mail, even when the server never
// answers QUIT: mail_exit_probe sends one message and returns from main.
TEST(MailExit, APeerThatNeverAnswersQuitDoesNotHoldTheExit) {
    SmtpServer server(testing::SmtpBehaviour{.stallQuit = true});
    ASSERT_TRUE(server.running());
    zs::MailServer account = server.Account();
    std::string probe = std::string(ZESTORY_BINARY_DIR) + "/tests/platform/net/mail_exit_probe";
    std::string port = std::to_string(server.port());
    std::vector<const char*> argv = {probe.c_str(),
                                     port.c_str(),
                                     account.caFile.c_str(),
                                     account.user.c_str(),
                                     account.password.c_str(),
                                     nullptr};
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, probe.c_str(), &actions, nullptr,
                              const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_EQ(spawned, 0) << probe;
    // The probe says "sent" once its send has ended, then leaves main.
    std::string said;
    char buf[64];
    pollfd p{out[0], POLLIN, 0};
    while (said.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        said.append(buf, size_t(n));
    }
    auto sent = std::chrono::steady_clock::now();
    close(out[0]);
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() - sent < std::chrono::seconds(10)) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_EQ(said, "sent\n");
    ASSERT_TRUE(exited) << "still running 10 s after its send ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LT(took, 2.0);
    EXPECT_EQ(server.Received().size(), 1u);
}

}  // namespace
}  // namespace zestory
