// The checks a request passes before its action runs, called directly: each refusal gives its
// status and reason, and a good request names its action and fills the fields.
#include "server/request_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace zestory::test {
namespace {

using protocol::Action;
namespace http = boost::beast::http;

// Runs a table of requests through check_request, which returns an empty optional to accept and an
// Outcome to refuse, and fills `action` and `fields` through references. Several rows break more
// than one rule, so they also pin the order of the checks: the five-field body has no api_key
// either, yet it must be refused for its field count and not with 403.
TEST(RequestChecks, GoodRequestAndEachRefusal) {
    server::Settings s;
    // Refused rows try "k3x", which differs in the last character only, and a form with no key at
    // all.
    s.api_key = "k3y";
    s.endpoint_path = "/api";
    // Set low so that a short body can exceed it: "a=1&b=2&c=3&d=4&e=5" has five fields, while the
    // accepted rows have three.
    s.http.max_form_fields = 4;
    const std::string form = "application/x-www-form-urlencoded";
    struct Case {
        http::verb method;
        std::string target;
        std::string content_type;  // empty: no Content-Type header
        std::string body;
        http::status status;  // ok: accepted
        // Compared in full with the refusal's body, so rewording a message in the server means
        // changing it here too. Accepted rows leave it empty and it is not looked at.
        std::string reason;
    };
    // The accepted rows come first: a plain one, one with a query string, a charset parameter and
    // an escaped user_id, and one without a Content-Type. The refused rows then follow the request
    // inwards, from method, path and media type through form decoding and the key to the action
    // flag and its fields.
    const Case cases[] = {
        {http::verb::post, "/api", form, "api_key=k3y&get_count_down=true&user_id=u1",
         http::status::ok, ""},
        {http::verb::post, "/api?x=1", form + "; charset=utf-8",
         "api_key=k3y&get_count_down=true&user_id=u%31", http::status::ok, ""},
        {http::verb::post, "/api", "", "api_key=k3y&get_count_down=true&user_id=u1",
         http::status::ok, ""},
        {http::verb::get, "/api", form, "", http::status::method_not_allowed, "only POST"},
        {http::verb::post, "/", form, "", http::status::not_found, "no such endpoint"},
        {http::verb::post, "/api", "text/plain", "api_key=k3y",
         http::status::unsupported_media_type, "body must be a url-encoded form"},
        {http::verb::post, "/api", form, "a=1&b=2&c=3&d=4&e=5", http::status::bad_request,
         "too many form fields"},
        {http::verb::post, "/api", form, "api_key=k3y&&user_id=u1", http::status::bad_request,
         "malformed form: empty form field"},
        {http::verb::post, "/api", form, "api_key", http::status::bad_request,
         "malformed form: form field without '='"},
        {http::verb::post, "/api", form, "api_key=%zz", http::status::bad_request,
         "malformed form: bad percent-encoding"},
        {http::verb::post, "/api", form, "=x", http::status::bad_request,
         "malformed form: form field without a name"},
        {http::verb::post, "/api", form, "api_key=%ff", http::status::bad_request,
         "form is not UTF-8"},
        {http::verb::post, "/api", form, "a%01=x", http::status::bad_request, "control character"},
        {http::verb::post, "/api", form, "api_key=k3y&api_key=k3y", http::status::bad_request,
         "repeated form field"},
        {http::verb::post, "/api", form, "api_key=k3x&get_count_down=true&user_id=u1",
         http::status::forbidden, "wrong or missing api_key"},
        {http::verb::post, "/api", form, "get_count_down=true&user_id=u1", http::status::forbidden,
         "wrong or missing api_key"},
        {http::verb::post, "/api", form, "api_key=k3y&get_count_down=true&get_currency=true",
         http::status::bad_request, "more than one action flag"},
        {http::verb::post, "/api", form, "api_key=k3y&get_count_down=1&user_id=u1",
         http::status::bad_request, "an action flag must be \"true\""},
        {http::verb::post, "/api", form, "api_key=k3y&no_such_action=true",
         http::status::bad_request, "unknown action"},
        {http::verb::post, "/api", form, "api_key=k3y&user_id=u1", http::status::bad_request,
         "no action flag"},
        {http::verb::post, "/api", form, "api_key=k3y&get_count_down=true&user_id=u%0A1",
         http::status::bad_request, "control character in user_id"},
        {http::verb::post, "/api", form, "api_key=k3y&get_count_down=true",
         http::status::bad_request, "missing field user_id"},
    };
    for (const Case& c : cases) {
        // Adds the body to any failure message, which tells the rows apart, since they all share
        // the assertions below.
        SCOPED_TRACE(c.body);
        server::Request req;
        req.method(c.method);
        req.target(c.target);
        // An empty string must leave the header out altogether, because a header present with an
        // empty value would be a different case.
        if (!c.content_type.empty()) req.set(http::field::content_type, c.content_type);
        req.body().assign(c.body.data(), c.body.size());
        // Both outputs are made afresh for each row, so nothing filled in by an earlier request
        // can satisfy the checks.
        Action action{};
        server::Fields fields;
        std::optional<server::Outcome> refused = server::check_request(s, req, action, fields);
        if (c.status == http::status::ok) {
            // The message is evaluated only when the assertion fails, which is when `refused`
            // holds a value to read. A failure here ends the test, so later rows do not run.
            ASSERT_FALSE(refused.has_value()) << refused->body;
            EXPECT_EQ(action, Action::get_count_down);
            // Asserted first because the next line dereferences the pointer that find returns.
            ASSERT_NE(fields.find("user_id"), nullptr);
            // One expected value serves all accepted rows: "u%31" must arrive decoded, 0x31 being
            // '1'.
            EXPECT_EQ(*fields.find("user_id"), "u1");
        } else {
            // Must stop the test on failure, since the two lines below read through the optional.
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(refused->status, c.status);
            EXPECT_EQ(refused->body, c.reason);
        }
    }
}

}  // namespace
}  // namespace zestory::test
