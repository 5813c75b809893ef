/*
 * Asks the network for the time once, on the component's first frame, and logs it. OnFirstFrame
 * starts the GetInternetTime task, which waits for the request and passes its Date header to
 * ParseHttpDate. A failed request or an unreadable header ends the task with an error line,
 * without another try.
 */
#include "backend/get_date.h"

#include <array>
#include <chrono>
#include <string>

#include "platform/net/http.h"
#include "platform/object/log.h"
#include "platform/storage/settings.h"
#include "text/date_text.h"

namespace zestory {
namespace {

using namespace std::chrono;

// Sunday must come first: the weekday's C encoding, 0 for Sunday, is the index.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Does not check bounds: the caller must make sure that pos + len lies within the text.
// ParseHttpDate does so by testing for 29 characters first.
bool Digits(std::string_view s, size_t pos, size_t len, int& out) {
    out = 0;
    for (size_t i = pos; i < pos + len; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<zs::DeviceClock::TimePoint> GetDate::ParseHttpDate(std::string_view t) {
    // "Tue, 05 Mar 2019 14:03:07 GMT": fixed positions, 29 characters.
    if (t.size() != 29 || t.substr(3, 2) != ", " || t[7] != ' ' || t[11] != ' ' || t[16] != ' ' ||
        t[19] != ':' || t[22] != ':' || t.substr(25) != " GMT")
        return std::nullopt;
    int day, year, hour, minute, second;
    if (!Digits(t, 5, 2, day) || !Digits(t, 12, 4, year) || !Digits(t, 17, 2, hour) ||
        !Digits(t, 20, 2, minute) || !Digits(t, 23, 2, second))
        return std::nullopt;
    // Stays 0 when no name matches, which the test below refuses.
    unsigned month = 0;
    for (unsigned i = 0; i < kMonths.size(); ++i)
        if (t.substr(8, 3) == kMonths[i]) month = i + 1;
    if (month == 0 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                       std::chrono::day(unsigned(day))};
    // Refuses days the calendar lacks, such as 29 February 2019, before the conversion to a day
    // count.
    if (!ymd.ok()) return std::nullopt;
    sys_days date{ymd};
    // 5 March 2019 encodes as 2, so the text must begin with "Tue".
    if (t.substr(0, 3) != kDays[weekday(date).c_encoding()]) return std::nullopt;
    // A four-digit year fits in seconds but not always in the clock's nanoseconds.
    return ToDeviceTime(date + hours(hour) + minutes(minute) + seconds(second));
}

void GetDate::OnFirstFrame() {
    StartTask(GetInternetTime());
}

zs::Task GetDate::GetInternetTime() {
    auto req = zs::Http::Get(zs::Settings::Global().GetString("networkTimeUrl"));
    co_await req->Done();
    if (!req->Ok()) {
        zs::Log::Error("GetInternetTime: " + req->Error());
        co_return;
    }
    std::string header = req->Header("date");
    std::optional<zs::DeviceClock::TimePoint> when = ParseHttpDate(header);
    if (!when) {
        zs::Log::Error("GetInternetTime: the Date header \"" + header +
                       "\" is not in the form \"ddd, dd MMM yyyy HH:mm:ss GMT\" "
                       "or lies outside what the clock can hold");
        co_return;
    }
    zs::Log::Info("current date: " + FormatDateTime(*when));
}

}  // namespace zestory
