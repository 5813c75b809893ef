// Network time: the exact Date header form, and the local-time log line.
#include "backend/get_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "rig.h"

namespace {

using namespace std::chrono;

// Checks first which texts are accepted, then the exact instant for one of them, since has_value()
// alone would pass a wrong conversion.
TEST(GetDate, HeaderFormTable) {
    struct Case {
        const char* text;
        bool parses;
    };
    // Rejected rows mostly differ from a good one in a single respect. 29 Feb 2019 carries Fri
    // because 1 March 2019 was a Friday, so a parser that rolled the day over would find the day
    // name matching. The two 2262 rows sit on either side of the last whole second that fits a
    // signed 64-bit count of nanoseconds since 1970.
    const Case cases[] = {
        {"Tue, 05 Mar 2019 14:03:07 GMT", true},
        {"Tue, 5 Mar 2019 14:03:07 GMT", false},   // single-digit day
        {"Wed, 05 Mar 2019 14:03:07 GMT", false},  // day name does not match the date
        {"Tue, 05 mar 2019 14:03:07 GMT", false},  // month names are case-sensitive
        {"Tue, 05 Mar 2019 14:03:07 UTC", false},
        {"Tue, 05 Mar 2019 24:03:07 GMT", false},
        {"Fri, 29 Feb 2019 14:03:07 GMT", false},  // no such day
        {"Thu, 29 Feb 2024 23:59:59 GMT", true},
        {"Tue, 05 Mar 2019 14:03:07 GMT ", false},
        // Well formed, but beyond what the device clock holds.
        {"Fri, 31 Dec 9999 23:59:59 GMT", false},
        {"Sat, 01 Jan 1600 00:00:00 GMT", false},
        {"Sat, 01 Jan 0000 00:00:00 GMT", false},
        {"Fri, 11 Apr 2262 23:47:16 GMT", true},
        {"Fri, 11 Apr 2262 23:47:17 GMT", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zestory::GetDate::ParseHttpDate(c.text).has_value(), c.parses) << c.text;
    auto t = zestory::GetDate::ParseHttpDate("Tue, 05 Mar 2019 14:03:07 GMT");
    // 5 March 2019 begins at 1551744000 in UTC, and 14:03:07 adds 50587 seconds. The local zone
    // must not enter into it.
    EXPECT_EQ(duration_cast<seconds>(t->time_since_epoch()).count(), 1551794587);
}

// Pins the process-wide time zone so that the expected local time is the same on every machine,
// then puts back the zone and clears the settings.
class GetDateLive : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied before setenv below, which may invalidate the pointer getenv returned.
        if (tz) savedTz_ = tz;
        hadTz_ = tz != nullptr;
        // POSIX counts the offset as hours to add to local time to reach UTC, hence the minus
        // sign: 14:03:07 GMT is logged as 16:03:07.
        setenv("TZ", "ZST-2", 1);  // two hours east of UTC
        tzset();
        zs::DeviceClock::UseSystem();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        zs::Settings::Global() = zs::Settings();
    }
    // Tells an unset TZ from an empty one, which TearDown must restore differently.
    bool hadTz_ = false;
    std::string savedTz_;
};

TEST_F(GetDateLive, LogsTheHeaderTimeInLocalTimeOrTheFailure) {
    struct Case {
        const char* header;  // nullptr: no Date header
        int status;
        const char* logged;
    };
    const Case cases[] = {
        {"Tue, 05 Mar 2019 14:03:07 GMT", 200, "current date: 2019-03-05 16:03:07"},
        {"Tue, 5 Mar 2019 14:03:07 GMT", 200, "is not in the form"},
        {nullptr, 200, "is not in the form"},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 200, "outside what the clock can hold"},
        {"Tue, 05 Mar 2019 14:03:07 GMT", 500, "GetInternetTime: HTTP/1.1 500"},
    };
    for (const Case& c : cases) {
        stub::Server server([&](const stub::Request&) {
            stub::Response r = stub::Reply("<html></html>", c.status);
            // Without this assignment the reply keeps whatever headers stub::Reply gave it.
            if (c.header) r.headers = {{"Date", c.header}};
            return r;
        });
        zs::LogCapture log;
        zs::Log::SetQuiet(true);
        // Set before the component is created, and again for each row because each row has its own
        // server.
        zs::Settings::Global().Set("networkTimeUrl", server.Url("/home"));
        // Declared after the server, so it is destroyed first and the server outlasts the
        // component that calls it.
        zs::World world;
        world.Create("Clock")->AddComponent<zestory::GetDate>();
        world.Step(1.0 / 60);
        ASSERT_TRUE(stub::PumpUntil(world, [&] { return world.RunningTaskCount() == 0; }));
        zs::Log::SetQuiet(false);
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
        // Only the first row's text begins with 'c', so the failure rows must log no date at all.
        // The 500 row shows this best: its header is valid, yet the status rules it out.
        EXPECT_EQ(log.Contains("current date: "), c.status == 200 && c.logged[0] == 'c');
        EXPECT_EQ(server.Requests().at(0).method, "GET");
    }
}

}  // namespace
