// The checks a request passes before its action runs (see request_checks.h), and the
// constant-time comparison of the api_key.
#include "server/request_checks.h"

#include <algorithm>
#include <cstddef>

#include "protocol/form.h"
#include "server/http_server.h"
#include "server/values.h"

namespace zestory::server {

namespace beast = boost::beast;
using protocol::Action;

// Walks the whole of `expected` whatever `given` holds and gathers differences in `diff` instead
// of returning at the first one, so the time taken does not show how many leading characters
// matched. Bits are only ever added: for "ab" against "abc" the length test sets 1 at the start,
// and no later match can clear it.
bool secret_equals(std::string_view given, std::string_view expected) {
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Past the end of a shorter `given` a 0 stands in, which keeps the index in range without
        // ending the loop early.
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
    }
    return diff == 0;
}

Outcome refuse(http::status status, std::string reason) {
    return {status, std::move(reason), "-"};
}

// Runs from the cheapest test to the most detailed, and the first failure decides the answer. The
// api_key is compared before any action flag is looked at, so its holder alone gets answers about
// actions. After a refusal `fields` may be partly filled and `action` may or may not be set; use
// them only when the result is empty.
std::optional<Outcome> check_request(const Settings& s, const Request& req, Action& action,
                                     Fields& fields) {
    if (req.method() != http::verb::post)
        return refuse(http::status::method_not_allowed, "only POST");
    std::string_view target = req.target();
    // The query string is ignored: "/x?y=1" is compared as "/x".
    target = target.substr(0, target.find('?'));
    if (target != s.endpoint_path) return refuse(http::status::not_found, "no such endpoint");
    // A request without a Content-Type is let through and its body read as a form.
    auto ct = req.find(http::field::content_type);
    if (ct != req.end()) {
        std::string_view type = ct->value();
        // Parameters are cut off, so "application/x-www-form-urlencoded ; charset=utf-8" still
        // matches once the trailing space is gone.
        type = type.substr(0, type.find(';'));
        while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
        if (!beast::iequals(type, "application/x-www-form-urlencoded")) {
            return refuse(http::status::unsupported_media_type, "body must be a url-encoded form");
        }
    }
    // Counted before decoding: a body of a million fields costs no more than its scan.
    std::string_view body(req.body().data(), req.body().size());
    // n separators mean n + 1 fields: with a limit of 64, 63 '&' pass and 64 are refused. An empty
    // body skips this and the loop below, and is then refused for its missing api_key.
    if (!body.empty() && static_cast<std::size_t>(std::count(body.begin(), body.end(), '&')) >=
                             s.http.max_form_fields) {
        return refuse(http::status::bad_request, "too many form fields");
    }
    // Decoded strictly, as protocol::decode_form does, straight into the connection's fields.
    fields.clear();
    for (std::size_t start = 0; !body.empty();) {
        std::size_t end = body.find('&', start);
        std::string_view piece = body.substr(start, end == body.npos ? body.npos : end - start);
        // This also refuses a trailing '&': `start` then equals the body's size and the last piece
        // is empty.
        if (piece.empty())
            return refuse(http::status::bad_request, "malformed form: empty form field");
        // Only the first '=' splits, so "a=b=c" is the name "a" with the value "b=c".
        std::size_t eq = piece.find('=');
        if (eq == piece.npos) {
            return refuse(http::status::bad_request, "malformed form: form field without '='");
        }
        Fields::Field& f = fields.add();
        if (!protocol::decode_component(piece.substr(0, eq), f.first) ||
            !protocol::decode_component(piece.substr(eq + 1), f.second)) {
            return refuse(http::status::bad_request, "malformed form: bad percent-encoding");
        }
        if (f.first.empty()) {
            return refuse(http::status::bad_request, "malformed form: form field without a name");
        }
        if (end == body.npos) break;
        start = end + 1;
    }
    // Looks at the decoded texts, since percent-encoding can hide invalid UTF-8, control
    // characters or a repeated name: "a" and "%61" are the same field here. Comparing each name
    // with all earlier ones is quadratic, which the field limit above keeps bounded.
    for (const Fields::Field* f = fields.begin(); f != fields.end(); ++f) {
        if (!protocol::is_valid_utf8(f->first) || !protocol::is_valid_utf8(f->second)) {
            return refuse(http::status::bad_request, "form is not UTF-8");
        }
        if (has_control(f->first)) return refuse(http::status::bad_request, "control character");
        for (const Fields::Field* before = fields.begin(); before != f; ++before) {
            if (before->first == f->first) {
                return refuse(http::status::bad_request, "repeated form field");
            }
        }
    }
    const std::string* key = fields.find(protocol::kApiKeyField);
    if (!key || !secret_equals(*key, s.api_key)) {
        return refuse(http::status::forbidden, "wrong or missing api_key");
    }
    std::optional<Action> found;
    bool unknown_flag = false;
    for (const auto& [name, value] : fields) {
        if (auto a = protocol::find_action(name)) {
            if (found) return refuse(http::status::bad_request, "more than one action flag");
            if (value != protocol::kFlagValue) {
                return refuse(http::status::bad_request, "an action flag must be \"true\"");
            }
            found = a;
        } else if (value == protocol::kFlagValue) {
            // Only picks the wording of the refusal below; a plain field that happens to hold the
            // flag's value does no harm once an action is found.
            unknown_flag = true;
        }
    }
    if (!found) {
        return refuse(http::status::bad_request,
                      unknown_flag ? "unknown action" : "no action flag");
    }
    action = *found;
    const protocol::ActionInfo& info = protocol::action_info(action);
    // No value may hold a control character (a NUL would cut a text short in some places). The
    // sign-in service's texts are the exception: they are stored in a safe form instead, so
    // that every player can sign in.
    for (const auto& [name, value] : fields) {
        // The exception depends on the action, so this pass has to come after the flag is settled.
        bool from_sign_in =
            action == Action::set_login_data &&
            (name == "email" || name == "first_name" || name == "last_name" || name == "photo_url");
        if (!from_sign_in && has_control(value)) {
            return refuse(http::status::bad_request, "control character in " + name);
        }
    }
    // Only absence is refused: an empty value passes, and so do fields the action does not list.
    for (std::string_view name : info.fields) {
        if (!fields.contains(name)) {
            Outcome o = refuse(http::status::bad_request, "missing field " + std::string(name));
            // The action is known by now, so the access log can name it instead of "-".
            o.action = info.name;
            return o;
        }
    }
    return std::nullopt;
}

}  // namespace zestory::server
