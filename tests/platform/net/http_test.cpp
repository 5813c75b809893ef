// The HTTP layer against a scripted loopback server: form bodies, outcomes,
// headers, size caps, redirects and how requests meet the frame loop.
#include "platform/net/http.h"

#include <gtest/gtest.h>

#include "../../common/stub_server.h"
#include "platform/object/world.h"
#include "platform/storage/settings.h"
#include "protocol/form.h"

namespace {

using stub::PumpUntil;

// Runs zs::Http requests against a stub::Server whose handler lambda scripts the reply, mostly one
// server per test. A test issues a request, pumps the fixture's World through PumpUntil until
// IsDone() holds, and only then reads Ok(), Status(), Body() or Error(). Where the wire format
// matters, it also inspects what the server recorded. Limits reach the requests through the global
// settings, so they are set before the request is made. The last test runs requests inside a
// component's coroutine to check how they end together with their owner.
class HttpTest : public ::testing::Test {
  protected:
    // Some tests below overwrite the timeout or size caps in the global settings. Without a reset
    // on both sides, a 0.2 s timeout would carry over into whichever test runs next.
    void SetUp() override { zs::Settings::Global() = zs::Settings(); }
    void TearDown() override { zs::Settings::Global() = zs::Settings(); }
    zs::World world;
};

// The body is the protocol's encoding of the form, sent as it is with the form content type.
TEST_F(HttpTest, FormFieldsGoOutInOrderEncodedAsUtf8) {
    stub::Server server([](const stub::Request&) { return stub::Reply("ok"); });
    // The keys are deliberately not in alphabetical order, so any sorting would show in the body.
    // The values cover an empty string, a space (sent as "+"), a literal "+" (sent as %2B) and a
    // two-byte UTF-8 character, C3 A9, sent as %C3%A9.
    zestory::protocol::Form fields = {
        {"zeta", "a b"}, {"alpha", "caf\xC3\xA9 & =+;:,@#$%^"}, {"empty", ""}, {"api_key", "k"}};
    auto req = zs::Http::PostForm(server.Url(), zestory::protocol::encode_form(fields));
    ASSERT_TRUE(PumpUntil(world, [&] { return req->IsDone(); }));
    ASSERT_TRUE(req->Ok()) << req->Error();
    EXPECT_EQ(req->Body(), "ok");
    EXPECT_EQ(req->Status(), 200);

    auto got = server.Requests().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.body,
              "zeta=a+b&alpha=caf%C3%A9+%26+%3D%2B%3B%3A%2C%40%23%24%25%5E&empty=&api_key=k");
    // A fatal check, because the loop below indexes got.form by the size of fields.
    ASSERT_EQ(got.form.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(got.form[i], fields[i]) << i;
    // formType starts false, so a missing Content-Type header fails just like a wrong one. An
    // Expect header would ask the server for an interim answer before the body is sent.
    bool formType = false, expect = false;
    for (auto& [k, v] : got.headers) {
        if (k == "Content-Type") formType = v == "application/x-www-form-urlencoded";
        if (k == "Expect") expect = true;
    }
    EXPECT_TRUE(formType);
    EXPECT_FALSE(expect);
}

TEST_F(HttpTest, CompletesInALaterFrameNeverInsideTheCall) {
    stub::Server server([](const stub::Request&) { return stub::Reply("ok"); });
    auto req = zs::Http::PostForm(server.Url(), "a=1");
    // No frame has run since the call, so the request must still be pending here, however quickly
    // the loopback server answers.
    EXPECT_FALSE(req->IsDone());
    EXPECT_EQ(zs::Http::InFlight(), 1u);
    int64_t sentAt = world.GetTime().frameCount;
    ASSERT_TRUE(PumpUntil(world, [&] { return req->IsDone(); }));
    EXPECT_GT(world.GetTime().frameCount, sentAt);
    EXPECT_EQ(zs::Http::InFlight(), 0u);
}

// Outcomes: what counts as a failure and the text the client gets to log.
TEST_F(HttpTest, OutcomeTable) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool ok;
        const char* errorHas;
    };
    // "Error!" is the body of both a 200 and a 500 row, so the outcome has to follow the status
    // and not the text.
    const Case cases[] = {
        {"success", 200, "Error!", true, ""},
        {"server error with a marker body", 500, "Error!", false, "500"},
        {"client error", 404, "", false, "404"},
        // Only 200 is a reply: a redirect with a body, "no content", any other success.
        {"a redirect with a body", 302, "Success", false, "302"},
        {"no content", 204, "", false, "204"},
        {"created", 201, "Success", false, "201"},
        {"just below the error range", 399, "x", false, "399"},
    };
    for (const Case& c : cases) {
        stub::Server server([&](const stub::Request&) { return stub::Reply(c.body, c.status); });
        auto req = zs::Http::PostForm(server.Url(), "a=1");
        ASSERT_TRUE(PumpUntil(world, [&] { return req->IsDone(); })) << c.name;
        EXPECT_EQ(req->Ok(), c.ok) << c.name;
        EXPECT_EQ(req->Status(), c.status) << c.name;
        if (c.ok) {
            EXPECT_EQ(req->Body(), c.body) << c.name;
        } else {
            EXPECT_NE(req->Error().find(c.errorHas), std::string::npos) << c.name << req->Error();
            EXPECT_EQ(req->Body(), "") << c.name;  // a failed request has no reply
        }
    }
}

TEST_F(HttpTest, UnreachableServerIsATransportFailure) {
    auto req = zs::Http::PostForm(stub::UnreachableUrl(), "a=1");
    ASSERT_TRUE(PumpUntil(world, [&] { return req->IsDone(); }));
    EXPECT_FALSE(req->Ok());
    // No HTTP response arrived, so there is no status to report and the reason is found only in
    // Error().
    EXPECT_EQ(req->Status(), 0);
    EXPECT_FALSE(req->Error().empty());
}

TEST_F(HttpTest, OverallTimeoutFromTheSettings) {
    zs::Settings::Global().Set("httpTimeout", 0.2);
    // Declared before the server, so it is destroyed after it; the handler holds a reference to
    // the gate.
    stub::Gate never;
    stub::Server server([&](const stub::Request&) {
        never.Wait();
        return stub::Reply("late");
    });
    auto req = zs::Http::PostForm(server.Url(), "a=1");
    ASSERT_TRUE(PumpUntil(world, [&] { return req->IsDone(); }));
    EXPECT_FALSE(req->Ok());
    EXPECT_NE(req->Error().find("timed out"), std::string::npos) << req->Error();
    // The handler is still blocked in Wait(); this lets it return before the server goes out of
    // scope.
    never.Open();
}

TEST_F(HttpTest, GetKeepsResponseHeadersMatchedWithoutCase) {
    stub::Server server([](const stub::Request&) {
        stub::Response r = stub::Reply("page");
        r.headers = {{"DaTe", "Tue, 05 Mar 2019 14:03:07 GMT"}, {"X-Other", "1"}};
        return r;
    });
    auto req = zs::Http::Get(server.Url("/time"));
    ASSERT_TRUE(PumpUntil(world, [&] { return req->IsDone(); }));
    ASSERT_TRUE(req->Ok()) << req->Error();
    EXPECT_EQ(server.Requests().at(0).method, "GET");
    EXPECT_EQ(server.Requests().at(0).target, "/time");
    EXPECT_TRUE(req->HasHeader("date"));
    EXPECT_EQ(req->Header("date"), "Tue, 05 Mar 2019 14:03:07 GMT");
    EXPECT_EQ(req->Header("DATE"), "Tue, 05 Mar 2019 14:03:07 GMT");
    EXPECT_FALSE(req->HasHeader("location"));
    EXPECT_EQ(req->Header("location"), "");
}

TEST_F(HttpTest, BodiesAreCappedBySize) {
    zs::Settings::Global().Set("httpMaxBody", 100);
    zs::Settings::Global().Set("httpMaxTexture", 50);
    // 80 bytes lies between the two caps: the same reply fits the form request's 100 and exceeds
    // the texture's 50.
    stub::Server server([](const stub::Request&) { return stub::Reply(std::string(80, 'x')); });
    auto fits = zs::Http::PostForm(server.Url(), "");
    auto image = zs::Http::GetTexture(server.Url());
    ASSERT_TRUE(PumpUntil(world, [&] { return fits->IsDone() && image->IsDone(); }));
    EXPECT_TRUE(fits->Ok());
    EXPECT_EQ(fits->Body().size(), 80u);
    EXPECT_FALSE(image->Ok());
    EXPECT_NE(image->Error().find("larger than 50 bytes"), std::string::npos) << image->Error();
}

TEST_F(HttpTest, TextureDownloadReturnsBytesAndRefusesPlainHttpRedirects) {
    // The explicit length keeps the NUL bytes; without it the string would end after 8 bytes
    // instead of 12.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12);
    stub::Server server([&](const stub::Request& r) {
        if (r.target == "/image.png") return stub::Reply(bytes);
        stub::Response moved{302, "", {{"Location", "http://127.0.0.1/image.png"}}};
        return moved;
    });
    auto direct = zs::Http::GetTexture(server.Url("/image.png"));
    auto redirected = zs::Http::GetTexture(server.Url("/moved"));
    ASSERT_TRUE(PumpUntil(world, [&] { return direct->IsDone() && redirected->IsDone(); }));
    ASSERT_TRUE(direct->Ok()) << direct->Error();
    EXPECT_EQ(direct->Body(), bytes);
    EXPECT_FALSE(redirected->Ok());
    EXPECT_EQ(server.Count(), 2u);  // the http:// target was never fetched
}

// A task waiting on a request resumes on the main thread in a later frame, and a
// task that dies with its owner releases its request without harm.
class Fetcher : public zs::Component {
    ZS_COMPONENT(Fetcher)
  public:
    std::string url, got;
    // Stays -1 until the task has resumed after its wait.
    int64_t resumedFrame = -1;
    zs::Task Fetch() {
        // The request handle is a local of the coroutine, so destroying the suspended task
        // releases it too, and the member writes after co_await never run.
        auto req = zs::Http::PostForm(url, "q=1");
        co_await req->Done();
        got = req->Body();
        resumedFrame = GetWorld().GetTime().frameCount;
    }
};

TEST_F(HttpTest, TasksAwaitRequestsAndReleaseThemWithTheirOwner) {
    stub::Gate hold;
    stub::Server server([&](const stub::Request& r) {
        // Both fetches send q=1, so the request count tells them apart: the first is answered at
        // once, the second is held.
        if (r.Field("q") == "1" && server.Count() == 2) hold.Wait();
        return stub::Reply("reply");
    });
    auto* first = world.Create("first")->AddComponent<Fetcher>();
    first->url = server.Url();
    first->StartTask(first->Fetch());
    ASSERT_TRUE(PumpUntil(world, [&] { return !first->got.empty(); }));
    EXPECT_EQ(first->got, "reply");
    EXPECT_GT(first->resumedFrame, 0);

    zs::Object* second = world.Create("second");
    auto* f2 = second->AddComponent<Fetcher>();
    f2->url = server.Url();
    f2->StartTask(f2->Fetch());
    // Waits until the server has the second request, so the owner dies with an exchange really
    // under way.
    ASSERT_TRUE(PumpUntil(world, [&] { return server.Count() == 2; }));
    world.Destroy(second);
    world.Step(1.0 / 60);
    // The gate is still closed, so the request cannot have ended through a reply; both counts
    // reach zero only because the owner was destroyed.
    EXPECT_EQ(zs::Http::InFlight(), 0u);
    EXPECT_EQ(world.RunningTaskCount(), 0u);
    // Lets the held reply go out after its request is gone, then runs one more frame. f2 belonged
    // to the destroyed object and must not be used here.
    hold.Open();
    world.Step(1.0 / 60);
}

}  // namespace
