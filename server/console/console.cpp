/*
 * Answers the operators' console requests: handle sends each one through route and adds the shared
 * headers to whatever comes back. route decodes the query and form, serves the style sheet and the
 * sign-in without a session, and otherwise looks the session cookie up in the in-memory sessions_
 * map; a post must also carry that session's form token. Page methods read storage and build
 * markup by joining strings, so plain text has to be escaped where it is added. A posted action
 * takes effect first, then writes an audit entry, then redirects. mutex_ guards sessions_, while
 * failed sign-in counts and locks are kept in storage.
 */
#include "server/console/console.h"

#include <sodium.h>

#include <charconv>

#include "protocol/form.h"
#include "server/console/passwords.h"
#include "server/values.h"
#include "server/web/html.h"

namespace zestory::server::console {
namespace {

using web::escape;
using web::utc_time;

// The cookie's value is the key into sessions_; the session's form token is a different value and
// is not in the cookie.
constexpr std::string_view kSessionCookie = "zestory_console";
// Before the sign-in: the sign-in form's own token (checked against this cookie).
constexpr std::string_view kSignInCookie = "zestory_console_signin";
// sign_in makes room before it inserts, so the map does not grow past this number.
constexpr std::size_t kMaxSessions = 256;

// rest is the part after kPrefix with its leading slash, the same shape that route compares
// against.
std::string path_of(std::string_view rest) {
    return std::string(kPrefix) + std::string(rest);
}

// A max_age of 0 with an empty value makes the browser drop the cookie. That works only when name
// and Path match those it was set with, which is why setting and dropping both come through here.
// The value goes in unencoded, so pass tokens or nothing.
std::string cookie_header(std::string_view name, std::string_view value, int max_age) {
    // Secure: browsers keep such a cookie on https and on http://127.0.0.1 and localhost alike
    // (loopback is a secure context), which is where the admin listener is.
    return std::string(name) + "=" + std::string(value) + "; Path=" + std::string(kPrefix) +
           "; Max-Age=" + std::to_string(max_age) + "; HttpOnly; Secure; SameSite=Strict";
}

// Returns the first cookie of that name, or an empty string when there is none; callers treat
// absent and empty alike.
std::string cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        std::size_t semi = header.find(';');
        std::string_view part = header.substr(0, semi);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        // The '=' must follow the name directly. kSessionCookie is the start of kSignInCookie, so
        // without this test "zestory_console_signin=x" would be taken for the session cookie.
        if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
            return std::string(part.substr(name.size() + 1));
        }
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing off and
        // the last part would be read forever.
        if (semi == header.npos) break;
        header.remove_prefix(semi + 1);
    }
    return "";
}

// Two empty strings do not match, so a missing form field against a missing cookie is a refusal.
// Sizes are compared first because sodium_memcmp takes one length for both sides; it is used for
// its running time, which does not depend on where the bytes differ.
bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The pointer leads into form and lives only as long as it does. With a repeated name the first
// one counts.
const std::string* find(const std::vector<std::pair<std::string, std::string>>& form,
                        std::string_view name) {
    for (const auto& [k, v] : form) {
        if (k == name) return &v;
    }
    return nullptr;
}

// A field that is absent and one that is empty both give "", so a caller that must tell them apart
// needs find.
std::string value(const std::vector<std::pair<std::string, std::string>>& form,
                  std::string_view name) {
    const std::string* v = find(form, name);
    return v ? *v : "";
}

// The whole text must be one non-negative number: "12" gives 12, while "12x" stops before the end,
// "-1" is below zero and " 12" does not parse, so all three give nullopt. A number too large for
// 64 bits is refused through ec.
std::optional<std::int64_t> id_of(const std::string& text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 0) {
        return std::nullopt;
    }
    return v;
}

// The body is sent as given, so what goes into it must be escaped already.
Response html(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// A 303 makes the browser fetch the target with GET, so reloading the page after a posted form
// does not post it again.
Response redirect(std::string to) {
    Response r;
    r.status = 303;
    r.headers.emplace_back("Location", std::move(to));
    return r;
}

// Wallet and tickets are judged separately: a missing wallet reads "no wallet yet" and can still
// be followed by a ticket count. Gives plain text, which the callers escape.
std::string balances(const std::optional<Balances>& b, const std::optional<std::int32_t>& t) {
    std::string out =
        b ? std::to_string(b->coins) + " coins, " + format_decimal(b->dollars) + " dollars"
          : std::string("no wallet yet");
    if (t) out += ", " + std::to_string(*t) + " tickets";
    return out;
}

// Cuts the last name to an initial, so "Lee" becomes "L."; an empty one adds no initial.
std::string winner_name(const Winner& w) {
    return w.first_name + " " + (w.last_name.empty() ? "" : w.last_name.substr(0, 1) + ".");
}

// An empty prize_name is what marks a cash prize. Like winner_name this gives plain text:
// winners_page escapes it, and the audit entry stores it as it is.
std::string winner_prize(const Winner& w) {
    return w.prize_name.empty() ? "cash $" + w.cash_amount
                                : w.prize_name + " ($" + w.prize_value + ")";
}

// A value for a query string.
std::string url_component(const std::string& v) {
    // Encodes a pair named "id" and cuts off the three characters "id=", which leaves just the
    // encoded value.
    return protocol::encode_form({{"id", v}}).substr(3);
}

// Where each of a redemption's e-mails stands in the outbox.
std::string mail_summary(const std::vector<OutboxMail>& mails) {
    // Unlike the helpers above, this gives finished markup with its values already escaped, so
    // redemptions_page adds it without escaping it again.
    if (mails.empty()) return "-";
    std::string out;
    for (const OutboxMail& m : mails) {
        out += "<div class=\"mail\">" + escape(m.recipient) + ": ";
        if (m.state == MailState::sent) {
            out += "sent";
            // sent_at counts in thousandths of a second, while utc_time is given whole seconds
            // elsewhere, hence the division.
            if (m.sent_at) out += " " + escape(utc_time(*m.sent_at / 1000));
        } else {
            out += m.state == MailState::failed ? "failed" : "queued";
            // Attempts and the last error are shown for queued mail as well as failed, so a mail
            // still being retried can read "queued, 2 attempts (...)".
            if (m.attempts) {
                out += ", " + std::to_string(m.attempts) +
                       (m.attempts == 1 ? " attempt" : " attempts");
            }
            if (!m.last_error.empty()) out += " (" + escape(m.last_error) + ")";
        }
        out += "</div>";
    }
    return out;
}

// Both parts land inside quoted attributes, so both are escaped here and callers pass raw values.
std::string hidden_field(std::string_view name, std::string_view v) {
    return "<input type=\"hidden\" name=\"" + escape(name) + "\" value=\"" + escape(v) + "\">";
}

}  // namespace

// dummy_hash_ is made once, from a random token nobody is told, so that sign_in has a hash to
// check against when the name is unknown. winners_changed may be left empty; set_hidden tests it
// before the call.
Console::Console(Storage& storage, const Clock& clock, Schedule schedule,
                 std::function<void()> winners_changed, ConsoleSettings settings)
    : storage_(storage),
      clock_(clock),
      schedule_(schedule),
      winners_changed_(std::move(winners_changed)),
      settings_(settings),
      dummy_hash_(hash_password(random_token())) {}

// The cuts bound what one entry can store: who and parts of the detail may come straight from a
// form, as when a sign-in is refused before the name has been checked. action is not cut because
// callers pass fixed words.
void Console::audit(std::string_view who, std::string_view action, std::string_view target,
                    std::string_view detail) {
    storage_.add_audit(AuditEntry{0, clock_.now(), std::string(who.substr(0, 64)),
                                  std::string(action), std::string(target.substr(0, 200)),
                                  std::string(detail.substr(0, 1000))});
}

// Finds the live session for the request's cookie and renews its idle time. It returns a copy, so
// the caller can go on using it after the lock is released and even if another request erases the
// entry. token may be null; it is filled only on success.
std::optional<Console::Session> Console::session_of(const Request& r, std::string* token) {
    std::string t = cookie_value(r.cookie, kSessionCookie);
    if (t.empty()) return std::nullopt;
    const std::int64_t now = clock_.now();
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(t);
    if (it == sessions_.end()) return std::nullopt;
    Session& s = it->second;
    // last_seen moves with each request and created_at does not, so the second limit ends even a
    // session in constant use. Both limits are inclusive: with an idle limit of 900 and last_seen
    // 1000, a request at 1900 passes and one at 1901 ends the session.
    if (now - s.last_seen > settings_.session_idle_seconds ||
        now - s.created_at > settings_.session_max_seconds) {
        sessions_.erase(it);
        return std::nullopt;
    }
    s.last_seen = now;
    if (token) *token = t;
    return s;
}

// The headers are added after route returns, so errors, redirects and the style sheet carry them
// as well and no branch has to remember them.
Response Console::handle(const Request& r) {
    Response out = route(r);
    out.headers.emplace_back("Content-Security-Policy", std::string(web::kPageSecurityPolicy));
    out.headers.emplace_back("X-Content-Type-Options", "nosniff");
    out.headers.emplace_back("Referrer-Policy", "no-referrer");
    // Operators' pages hold players' data: no copy kept anywhere.
    out.headers.emplace_back("Cache-Control", "no-store");
    return out;
}

// The order of the checks matters: input is decoded first, then come the paths open without a
// session, then the session, then the form token, and only then the action or page.
Response Console::route(const Request& r) {
    // The min keeps substr from throwing when the path is shorter than kPrefix; rest is then empty
    // and counts as the console's root. The cut goes by length alone, so callers must pass paths
    // that lie under kPrefix.
    std::string_view rest = r.path.substr(std::min(r.path.size(), kPrefix.size()));
    // Served ahead of the session check because the sign-in page links to it too.
    if (r.method == "GET" && rest == "/style.css") {
        Response out;
        out.content_type = "text/css; charset=utf-8";
        out.body = std::string(web::stylesheet());
        return out;
    }
    protocol::Form query, form;
    std::string error;
    if (!protocol::decode_form(r.query, query, error)) return html(400, "malformed query");
    const bool post = r.method == "POST";
    if (post) {
        // Drops parameters such as "; charset=UTF-8" before the comparison; without a ';' the find
        // gives npos and the whole type is kept.
        std::string_view type = r.content_type.substr(0, r.content_type.find(';'));
        if (type != "application/x-www-form-urlencoded" ||
            !protocol::decode_form(r.body, form, error)) {
            return html(400, "a form is expected");
        }
        // Values can end up in storage, the audit log and pages, so they must be valid UTF-8. Keys
        // are left out, being only compared with fixed names.
        for (const auto& [k, v] : form) {
            if (!protocol::is_valid_utf8(v)) return html(400, "a form is expected");
        }
    } else if (r.method != "GET") {
        return html(405, "GET or POST");
    }
    // Must come before the session lookup: otherwise a signed-out operator would be redirected to
    // this same path over and over.
    if (rest == "/sign-in") {
        if (post) return sign_in(r, form);
        return sign_in_page("");
    }
    std::string token;
    std::optional<Session> s = session_of(r, &token);
    if (!s) {
        // A post gets an explicit refusal instead of a redirect, so the operator learns that the
        // action did not happen. The empty Session makes page leave out the menu and the sign-out
        // form.
        if (post) {
            return html(403, page(Session{}, "Signed out",
                                  "<p class=\"error\">You are not signed in (or your session "
                                  "ended): nothing was changed.</p><p><a href=\"" +
                                      path_of("/sign-in") + "\">Sign in</a></p>"));
        }
        return redirect(path_of("/sign-in"));
    }
    if (post) {
        // Every form carries its session's token: a form posted from anywhere else (a page that
        // found the operator's cookie in the browser) does not.
        if (!same_secret(value(form, "csrf"), s->csrf)) {
            audit(s->operator_name, "form_refused", std::string(rest),
                  "a form without this session's token was refused");
            return html(403, page(*s, "Refused",
                                  "<p class=\"error\">This form does not carry your session's "
                                  "token, so it was refused: nothing was changed.</p>"));
        }
        // From here on the token has been checked, so the action methods do not check it
        // themselves; a new form action belongs below this point.
        if (rest == "/sign-out") return sign_out(*s, token);
        if (rest == "/redemptions/paid") return mark_paid(*s, form);
        if (rest == "/winners/hidden") return set_hidden(*s, form);
        if (rest == "/player/revoke") return revoke(*s, form);
        return html(404, page(*s, "Not found", "<p class=\"error\">No such form.</p>"));
    }
    if (rest.empty() || rest == "/") return redirect(path_of("/redemptions"));
    if (rest == "/redemptions") return redemptions_page(*s, query);
    if (rest == "/player") return player_page(*s, query);
    if (rest == "/winners") return winners_page(*s, query);
    if (rest == "/draws") return draws_page(*s);
    if (rest == "/audit") return audit_page(*s);
    return html(404, page(*s, "Not found", "<p class=\"error\">No such page.</p>"));
}

// title is escaped for the heading, but body goes in as markup and must be ready. An empty
// operator_name stands for "signed out" and hides the links and the sign-out form, which would
// have no token to carry.
std::string Console::page(const Session& s, std::string_view title, std::string_view body) const {
    std::string b = "<header class=\"bar\"><strong>Zestory console</strong>";
    if (!s.operator_name.empty()) {
        for (auto [href, label] :
             {std::pair{"/redemptions", "Redemptions"}, std::pair{"/player", "Players"},
              std::pair{"/winners", "Winners"}, std::pair{"/draws", "Draws"},
              std::pair{"/audit", "Audit"}}) {
            b += "<a href=\"" + path_of(href) + "\">" + label + "</a>";
        }
        b += "<span class=\"who\">" + escape(s.operator_name) +
             "</span><form class=\"inline\" "
             "method=\"post\" action=\"" +
             path_of("/sign-out") + "\">" + hidden_field("csrf", s.csrf) +
             "<button class=\"quiet\" type=\"submit\">Sign out</button></form>";
    }
    b += "</header><main><h1>" + escape(title) + "</h1>";
    b += body;
    b += "</main>";
    b = web::label_cells(b);
    return web::page(std::string(title) + " - Zestory console", path_of("/style.css"), "", b);
}

// Puts one fresh token both in the form and in a cookie, and sign_in compares the two, so nothing
// has to be remembered on the server. Each showing replaces the cookie: a sign-in form still open
// in another tab then no longer matches. Refused attempts come back through here and so get a new
// matching pair.
Response Console::sign_in_page(std::string_view message, int status) {
    std::string token = random_token();
    std::string b;
    if (!message.empty()) b += "<p class=\"error\" id=\"message\">" + escape(message) + "</p>";
    b += "<form class=\"stack\" method=\"post\" action=\"" + path_of("/sign-in") + "\">" +
         hidden_field("csrf", token) +
         "<label>Operator <input type=\"text\" name=\"name\" autocomplete=\"username\" "
         "required maxlength=\"64\" autofocus></label>"
         "<label>Password <input type=\"password\" name=\"password\" "
         "autocomplete=\"current-password\" required></label>"
         "<button type=\"submit\">Sign in</button></form>";
    Response r = html(status, page(Session{}, "Sign in", b));
    // The cookie lasts 3600 seconds, so a form left open for more than an hour is refused as
    // expired.
    r.headers.emplace_back("Set-Cookie", cookie_header(kSignInCookie, token, 3600));
    return r;
}

// Checks the form token, then the name, then the lock, then the password. The precise reason for a
// refusal goes to the audit log, while the page shows the same text for the last three.
Response Console::sign_in(const Request& r, const Form& form) {
    const std::string name = value(form, "name");
    if (!same_secret(value(form, "csrf"), cookie_value(r.cookie, kSignInCookie))) {
        audit(name, "sign_in_refused", "", "the sign-in form's token did not match");
        return sign_in_page("The sign-in form had expired or came from elsewhere: try again.", 403);
    }
    const std::string password = value(form, "password");
    const std::int64_t now = clock_.now();
    constexpr std::string_view kRefused =
        "Wrong name or password, or too many failed attempts: wait a while and try again.";
    std::optional<OperatorAccount> account;
    // A name that name_refusal objects to, or an overlong password, skips the lookup and is then
    // handled just like an unknown operator.
    if (name_refusal(name).empty() && password.size() <= kMaxPasswordBytes) {
        account = storage_.find_operator(name);
    }
    if (!account) {
        // The result is ignored on purpose: the call is there to spend the work of a real check,
        // so that a quick answer does not give away that the name is unknown. The cut keeps an
        // overlong password within kMaxPasswordBytes.
        verify_password(password.substr(0, kMaxPasswordBytes), dummy_hash_);
        audit(name, "sign_in_refused", "", "no such operator");
        return sign_in_page(kRefused, 403);
    }
    // While the lock holds, even the right password is refused, and attempts are neither counted
    // nor able to prolong it. It ends at the second locked_until itself.
    if (account->locked_until > now) {
        audit(name, "sign_in_refused", "", "locked until " + utc_time(account->locked_until));
        return sign_in_page(kRefused, 403);
    }
    if (!verify_password(password, account->password_hash)) {
        int failed = account->failed_logins + 1;
        std::int64_t locked = 0;
        std::string detail = "wrong password (" + std::to_string(failed) + " in a row)";
        // With a limit of 5 and a lockout of 900, the fifth failure at 1000 stores a lock until
        // 1900 and a count of 0. Without that reset, the first mistake after the lock would lock
        // the account again at once. detail was built before the reset, so it still says 5.
        if (failed >= settings_.max_failed_logins) {
            locked = now + settings_.lockout_seconds;
            failed = 0;
            detail += "; locked until " + utc_time(locked);
        }
        // Below the limit locked is 0, which also clears an earlier lock that has run out.
        storage_.set_operator_login_state(name, failed, locked);
        audit(name, "sign_in_refused", "", detail);
        return sign_in_page(kRefused, 403);
    }
    // Saves a storage write in the usual case, where there is nothing to reset.
    if (account->failed_logins || account->locked_until) {
        storage_.set_operator_login_state(name, 0, 0);
    }
    std::string token = random_token();
    {
        // One lock covers the clean-up, the cap and the insertion, so two sign-ins at once cannot
        // both use the last free place. It is released before the audit entry is written.
        std::lock_guard lock(mutex_);
        // Expired sessions go first; past the cap, the oldest.
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            bool over = now - it->second.last_seen > settings_.session_idle_seconds ||
                        now - it->second.created_at > settings_.session_max_seconds;
            // erase hands back the following iterator; advancing the erased one would be
            // undefined.
            it = over ? sessions_.erase(it) : std::next(it);
        }
        // "Oldest" here means least recently used, by last_seen rather than created_at. With 256
        // sessions one is dropped and the insertion brings the count back to 256; whoever held the
        // dropped one has to sign in again.
        while (sessions_.size() >= kMaxSessions) {
            auto oldest = sessions_.begin();
            for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
                if (it->second.last_seen < oldest->second.last_seen) oldest = it;
            }
            sessions_.erase(oldest);
        }
        // The second random value is the session's form token. It is written into pages, so it is
        // kept apart from the cookie's token.
        sessions_[token] = Session{name, random_token(), now, now};
    }
    audit(name, "sign_in", "", "signed in");
    Response out = redirect(path_of("/redemptions"));
    out.headers.emplace_back("Set-Cookie",
                             cookie_header(kSessionCookie, token, settings_.session_max_seconds));
    // The sign-in cookie has done its work and is dropped. Each cookie needs a Set-Cookie header
    // of its own, hence two entries of the same name.
    out.headers.emplace_back("Set-Cookie", cookie_header(kSignInCookie, "", 0));
    return out;
}

// Erasing the entry is what ends the session: the token is worthless afterwards, even if a browser
// keeps the cookie.
Response Console::sign_out(const Session& s, std::string_view token) {
    {
        std::lock_guard lock(mutex_);
        sessions_.erase(std::string(token));
    }
    audit(s.operator_name, "sign_out", "", "signed out");
    Response out = redirect(path_of("/sign-in"));
    out.headers.emplace_back("Set-Cookie", cookie_header(kSessionCookie, "", 0));
    return out;
}

Response Console::redemptions_page(const Session& s, const Form& query) {
    const bool all = value(query, "all") == "1";
    std::string b;
    // Set by mark_paid's redirect. Since id_of parses it, only a number from the address can reach
    // the page.
    if (auto paid = id_of(value(query, "paid"))) {
        b += "<p class=\"notice\" id=\"message\">Redemption " + std::to_string(*paid) +
             " is marked paid.</p>";
    }
    b += all ? "<p><a href=\"" + path_of("/redemptions") + "\">Only those waiting</a></p>"
             : "<p>Waiting to be paid, oldest first. <a href=\"" + path_of("/redemptions?all=1") +
                   "\">All redemptions</a></p>";
    // The argument asks for open redemptions only, hence the negation; mark_paid passes true for
    // the same set.
    auto list = storage_.redemptions(!all);
    if (list.empty()) {
        b += "<p class=\"notice\">None.</p>";
        return html(200, page(s, "Redemptions", b));
    }
    b += web::table_start(
        "redemptions", {"#", "When", "Player", "What", "Amount", "Typed e-mail", "Mail", "Paid"});
    for (const Redemption& r : list) {
        const std::string id = std::to_string(r.id);
        // The player id in the link is encoded twice for two readers: url_component for the query
        // string, then escape for the attribute around it.
        b += "<tr id=\"redemption-" + id + "\"><td>" + id + "</td><td>" + escape(utc_time(r.at)) +
             "</td><td><a href=\"" + path_of("/player?id=") + escape(url_component(r.user_id)) +
             "\">" + escape(r.user_id) + "</a></td><td>" +
             escape(r.kind == "cash" ? std::string("cash") : "gift card: " + r.prize_name) +
             "</td><td>" + escape(format_decimal(r.amount)) + " " + escape(r.currency) +
             "</td><td>" + escape(r.email) + "</td><td>" + mail_summary(storage_.outbox_of(r.id)) +
             "</td><td>";
        if (r.paid_at) {
            b += escape(utc_time(*r.paid_at));
        } else {
            b += "<form class=\"inline\" method=\"post\" action=\"" + path_of("/redemptions/paid") +
                 "\">" + hidden_field("csrf", s.csrf) + hidden_field("id", id) +
                 "<button type=\"submit\">Mark paid</button></form>";
        }
        b += "</td></tr>";
    }
    b += web::kTableEnd;
    return html(200, page(s, "Redemptions", b));
}

// The record is looked up among the open redemptions before it is marked, because the audit entry
// needs its kind, amount and player. An unparsable id, an unknown one and one already paid all end
// in the same 409.
Response Console::mark_paid(const Session& s, const Form& form) {
    auto id = id_of(value(form, "id"));
    std::optional<Redemption> found;
    if (id) {
        for (Redemption& r : storage_.redemptions(true)) {
            if (r.id == *id) found = std::move(r);
        }
    }
    // found is set only when id has a value, so reading *id is valid here. The storage call's own
    // result is checked as well, since the redemption may have changed after the list was read.
    if (!found || !storage_.mark_redemption_paid(*id, clock_.now())) {
        return html(409, page(s, "Redemptions",
                              "<p class=\"error\">There is no open redemption " +
                                  escape(value(form, "id")) + " (paid already?).</p>"));
    }
    audit(s.operator_name, "mark_paid", "redemption " + std::to_string(*id),
          "marked paid: " + found->kind + " " + format_decimal(found->amount) + " " +
              found->currency + " to player " + found->user_id + " <" + found->email + ">");
    return redirect(path_of("/redemptions?paid=") + std::to_string(*id));
}

// The search form heads the page in each case: alone when no id is given, with an error and 404
// for an unknown player, and above the details otherwise.
Response Console::player_page(const Session& s, const Form& query) {
    const std::string user_id = value(query, "id");
    std::string b = "<form class=\"stack\" method=\"get\" action=\"" + path_of("/player") +
                    "\"><label>Player id <input type=\"text\" name=\"id\" value=\"" +
                    escape(user_id) +
                    "\" required></label><button type=\"submit\">Show</button>"
                    "</form>";
    if (user_id.empty()) return html(200, page(s, "Players", b));
    auto snapshot = storage_.player_with_ledger(user_id);
    if (!snapshot) {
        b += "<p class=\"error\">No player " + escape(user_id) + ".</p>";
        return html(404, page(s, "Players", b));
    }
    const Player& p = snapshot->player;
    b += "<h2>" + escape(p.first_name + " " + p.last_name) + "</h2><dl class=\"values\">";
    // Escapes both parts, so the calls below pass plain text.
    auto row = [&](std::string_view k, const std::string& v) {
        b += "<dt>" + escape(k) + "</dt><dd>" + escape(v) + "</dd>";
    };
    row("Player id", p.user_id);
    row("E-mail", p.email);
    row("Phone", p.phone_number.empty() ? "-" : p.phone_number);
    row("Since", utc_time(p.created_at));
    row("Last sign-in", utc_time(p.last_login_at));
    row("Wallet", balances(p.balances, p.tickets));
    row("Played", std::to_string(p.scratch_count) + " scratch tickets, " +
                      std::to_string(p.lottery_count) + " lottery results");
    row("Lottery lines", p.lines ? p.lines->lines[0] + " / " + p.lines->lines[1] + " / " +
                                       p.lines->lines[2] + " for draw " +
                                       std::to_string(p.lines->draw_id)
                                 : "none");
    b += "</dl><h2>Ledger</h2>";
    if (snapshot->ledger.empty()) {
        b += "<p class=\"notice\">No wallet writes.</p>";
    } else {
        b += web::table_start("ledger", {"#", "When", "Cause", "Before", "After"});
        // Walks backwards, so the rows appear in the reverse of the order storage returns them;
        // the sessions table does the same.
        for (auto it = snapshot->ledger.rbegin(); it != snapshot->ledger.rend(); ++it) {
            b += "<tr><td>" + std::to_string(it->id) + "</td><td>" + escape(utc_time(it->at)) +
                 "</td><td>" +
                 escape(it->cause.empty() ? it->action : it->action + ": " + it->cause) +
                 "</td><td>" + escape(balances(it->old_balances, it->old_tickets)) + "</td><td>" +
                 escape(balances(it->new_balances, it->new_tickets)) + "</td></tr>";
        }
        b += web::kTableEnd;
    }
    b += "<h2>Sessions</h2>";
    auto sessions = storage_.sessions(user_id);
    if (sessions.empty()) {
        b += "<p class=\"notice\">No sessions.</p>";
    } else {
        const std::int64_t now = clock_.now();
        // which is either a session's id or the word "all", the two forms that revoke understands.
        auto revoke_form = [&](const std::string& which, const char* label) {
            return "<form class=\"inline\" method=\"post\" action=\"" + path_of("/player/revoke") +
                   "\">" + hidden_field("csrf", s.csrf) + hidden_field("id", p.user_id) +
                   hidden_field("session", which) + "<button type=\"submit\">" + label +
                   "</button></form>";
        };
        bool any_live = false;
        b += web::table_start("sessions",
                              {"#", "Device", "Opened", "Last used", "Expires", "State"});
        for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
            // A session whose expires_at equals now already counts as expired.
            const bool live = !it->revoked_at && it->expires_at > now;
            any_live = any_live || live;
            b += "<tr><td>" + std::to_string(it->id) + "</td><td>" + escape(it->device_id) +
                 "</td><td>" + escape(utc_time(it->created_at)) + "</td><td>" +
                 escape(utc_time(it->last_used_at)) + "</td><td>" +
                 escape(utc_time(it->expires_at)) + "</td><td>";
            // Tested first, so a session that was revoked and has since also expired shows when it
            // was ended.
            if (it->revoked_at) {
                b += "ended " + escape(utc_time(*it->revoked_at));
            } else if (!live) {
                b += "expired";
            } else {
                b += "live " + revoke_form(std::to_string(it->id), "Revoke");
            }
            b += "</td></tr>";
        }
        b += web::kTableEnd;
        if (any_live) b += "<p>" + revoke_form("all", "Revoke every session") + "</p>";
    }
    return html(200, page(s, "Player " + p.user_id, b));
}

// "all" succeeds even when nothing was live and is then audited with a count of 0. A single
// session must have a valid id and be accepted by storage, or the answer is 409 and no audit entry
// is written.
Response Console::revoke(const Session& s, const Form& form) {
    const std::string user_id = value(form, "id");
    const std::string which = value(form, "session");
    const std::int64_t now = clock_.now();
    std::string detail;
    if (which == "all") {
        std::int64_t n = storage_.revoke_sessions(user_id, now);
        detail = "ended every session of the player (" + std::to_string(n) + ")";
    } else if (auto id = id_of(which); id && storage_.revoke_session(user_id, *id, now)) {
        detail = "ended session " + std::to_string(*id);
    } else {
        return html(
            409, page(s, "Players", "<p class=\"error\">The player has no such live session.</p>"));
    }
    audit(s.operator_name, "revoke_session", "player " + user_id, detail);
    return redirect(path_of("/player?id=") + url_component(user_id));
}

Response Console::winners_page(const Session& s, const Form& query) {
    std::string b;
    if (auto changed = id_of(value(query, "changed"))) {
        b += "<p class=\"notice\" id=\"message\">Entry " + std::to_string(*changed) +
             " changed.</p>";
    }
    b += "<p>The newest entries first; a hidden one is left out of the game's winners board.</p>";
    auto list = storage_.all_winners(200);
    if (list.empty()) {
        b += "<p class=\"notice\">No winners yet.</p>";
        return html(200, page(s, "Winners", b));
    }
    b += web::table_start("winners", {"#", "When", "Shown as", "Player", "Prize", "Board"});
    for (const Winner& w : list) {
        const std::string id = std::to_string(w.id);
        // The form posts the state wanted, not a toggle: a shown entry sends hidden=1. Posting
        // twice or from a stale page therefore repeats a setting instead of flipping it. The
        // button's tag is left open and closed by whichever label follows.
        b += "<tr id=\"winner-" + id + "\"" + (w.hidden ? " class=\"hidden\"" : "") + "><td>" + id +
             "</td><td>" + escape(utc_time(w.at)) + "</td><td>" + escape(winner_name(w)) +
             "</td><td><a href=\"" + path_of("/player?id=") + escape(url_component(w.user_id)) +
             "\">" + escape(w.user_id) + "</a></td><td>" + escape(winner_prize(w)) + "</td><td>" +
             (w.hidden ? "hidden " : "shown ") +
             "<form class=\"inline\" method=\"post\" action=\"" + path_of("/winners/hidden") +
             "\">" + hidden_field("csrf", s.csrf) + hidden_field("id", id) +
             hidden_field("hidden", w.hidden ? "0" : "1") + "<button type=\"submit\"" +
             (w.hidden ? " class=\"quiet\">Show" : ">Hide") + "</button></form></td></tr>";
    }
    b += web::kTableEnd;
    return html(200, page(s, "Winners", b));
}

Response Console::set_hidden(const Session& s, const Form& form) {
    auto id = id_of(value(form, "id"));
    const std::string flag = value(form, "hidden");
    // Only "0" and "1" are accepted, so a missing flag is refused rather than read as "show".
    if (!id || (flag != "0" && flag != "1")) {
        return html(400, page(s, "Winners", "<p class=\"error\">Which entry, hidden or not?</p>"));
    }
    const bool hide = flag == "1";
    std::optional<Winner> found;
    // The entry is fetched for the audit text. The search asks for 1000 where the page lists 200,
    // so an entry that newer ones have pushed off the page since it was opened can still be
    // changed.
    for (Winner& w : storage_.all_winners(1000)) {
        if (w.id == *id) found = std::move(w);
    }
    if (!found || !storage_.set_winner_hidden(*id, hide)) {
        return html(404, page(s, "Winners", "<p class=\"error\">No such entry.</p>"));
    }
    // Called after the storage write, so that a listener reading storage finds the new state.
    // Calling an empty std::function would throw, hence the test.
    if (winners_changed_) winners_changed_();
    audit(s.operator_name, hide ? "hide_winner" : "show_winner", "winner " + std::to_string(*id),
          std::string(hide ? "hidden from" : "shown again on") + " the winners board: " +
              winner_name(*found) + ", " + winner_prize(*found) + ", player " + found->user_id);
    return redirect(path_of("/winners?changed=") + std::to_string(*id));
}

Response Console::draws_page(const Session& s) {
    // Read once, so all rows are judged against the same moment.
    const std::int64_t now = clock_.now();
    std::string b = "<h2>Seed chains</h2>";
    auto anchors = storage_.anchors();
    if (anchors.empty()) {
        b += "<p class=\"notice\">No chain is published.</p>";
    } else {
        b += web::table_start("anchors", {"Chain", "Draws", "Anchor", "Published"});
        for (const DrawAnchor& a : anchors) {
            // The range includes both ends: a chain starting at draw 101 with length 50 reads "101
            // to 150".
            b += "<tr><td>" + std::to_string(a.chain) + "</td><td>" + std::to_string(a.first_draw) +
                 " to " + std::to_string(a.first_draw + a.length - 1) + "</td><td><code>" +
                 escape(a.anchor) + "</code></td><td>" + escape(utc_time(a.published_at)) +
                 "</td></tr>";
        }
        b += web::kTableEnd;
    }
    b += "<h2>Stored draws</h2>";
    auto draws = storage_.recent_draws(40);
    if (draws.empty()) {
        b += "<p class=\"notice\">No draw is stored yet.</p>";
        return html(200, page(s, "Draws", b));
    }
    b += web::table_start("draws", {"Draw", "Time", "Commitment", "Seed", "Numbers"});
    for (const auto& [drawn, seed] : draws) {
        // Either half of a pair may be missing, but not both: without drawn, the seed's record is
        // read unconditionally.
        const std::int64_t id = drawn ? drawn->draw_id : seed->draw_id;
        const std::int64_t at = schedule_.draw_time(id);
        b += "<tr><td>" + std::to_string(id) + "</td><td>" + escape(utc_time(at)) + "</td><td>";
        // Worked out from the stored seed, so the commitment can be shown while the seed itself is
        // still withheld.
        b += seed ? "<code>" + escape(commitment_of(seed->seed)) + "</code>" : std::string("-");
        // A seed stays secret until its draw time, here too.
        b += "</td><td>";
        // With a draw time of 5000, the seed is withheld at 4999 and shown from 5000 on.
        b += seed && at <= now ? "<code>" + escape(seed->seed) + "</code>"
                               : std::string(seed ? "secret until the draw" : "-");
        b += "</td><td>";
        if (drawn) {
            std::string n;
            for (int x : drawn->numbers) n += (n.empty() ? "" : ",") + std::to_string(x);
            b += "<code>" + n + "</code>";
        } else {
            b += "-";
        }
        b += "</td></tr>";
    }
    b += web::kTableEnd;
    return html(200, page(s, "Draws", b));
}

// Entries hold plain text, including names typed in refused sign-ins, so each column that carries
// text is escaped here. At most 500 entries are asked for.
Response Console::audit_page(const Session& s) {
    std::string b = "<p>Every console action, newest first.</p>" +
                    web::table_start("audit", {"When", "Operator", "Action", "On", "What changed"});
    for (const AuditEntry& e : storage_.audit_log(500)) {
        b += "<tr><td>" + escape(utc_time(e.at)) + "</td><td>" + escape(e.operator_name) +
             "</td><td>" + escape(e.action) + "</td><td>" + escape(e.target) + "</td><td>" +
             escape(e.detail) + "</td></tr>";
    }
    b += web::kTableEnd;
    return html(200, page(s, "Audit", b));
}

}  // namespace zestory::server::console
