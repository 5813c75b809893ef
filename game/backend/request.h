#pragma once
// One request to the backend server, the way every action goes out and comes back.
//
//     Reply reply = co_await BackendRequest(url, action, form);
//
// The form is sent when the request is made (inside the starter call, as the
// starters promise); the task then waits for the reply. On resuming, the outcome
// is classified, logged and the request released, in this order:
//   transport failure (network error or a status of 400 or more): its text is
//       logged as an error and the body is not looked at;
//   error reply: the action's marker test (strict "Error!", loose "Error", none)
//       matches; the reply is logged as an error;
//   nothing stored: actions with the "NULL" test, a reply containing "NULL";
//   otherwise a good reply.
// Every reply that is not a transport failure is logged (as info unless it is an
// error reply), unless the action asks for less (RequestLog).
#include <functional>
#include <optional>
#include <string>

#include "platform/net/http.h"
#include "platform/object/task.h"
#include "protocol/actions.h"
#include "protocol/form.h"

namespace zestory {

struct Reply {
    enum class Kind { transport_failure, error_reply, nothing_stored, good };
    Kind kind = Kind::transport_failure;
    // The platform's error text for a transport failure, the reply otherwise.
    std::string text;

    // The server refused the request's session (status 401, "signed out: ..."): a
    // transport failure whose text is the server's one-line reason.
    bool signedOut = false;
    // The HTTP status (0 when the server was not reached).
    long status = 0;

    // A good reply, ready to be read.
    explicit operator bool() const { return kind == Kind::good; }
};

// Whether a finished request is the server's "signed out" refusal; its reason (the text
// after "signed out: ") in `reason`.
bool IsSignedOut(const zs::HttpRequest& request, std::string* reason = nullptr);
// Called with the session a request carried and the server's reason whenever a request
// comes back "signed out" (the backend client installs it).
using SignedOutHandler = std::function<void(const std::string& session, const std::string& reason)>;
void SetSignedOutHandler(SignedOutHandler handler);
// Tells the handler when `request`, which carried `form`, came back "signed out".
void NoteIfSignedOut(const zs::HttpRequest& request, const protocol::Form& form);

// What of the reply goes to the log.
enum class RequestLog {
    reply,        // the reply, whatever it is
    errors_only,  // error replies only (a reply too large to log, such as the winners list)
    none,         // nothing: the action logs its own fixed line
};

struct RequestRules {
    // The marker test; the action's own from the protocol table unless set.
    std::optional<protocol::MarkerTest> test;
    RequestLog log = RequestLog::reply;
};

class BackendRequest {
  public:
    // Posts `form` (already in wire order) to `url` now.
    BackendRequest(const std::string& url, protocol::Action action, const protocol::Form& form,
                   RequestRules rules = {});

    // Without a URL (an offline session) nothing is sent: the reply is at once a
    // transport failure, "not sent", which is not logged.
    bool await_ready() const noexcept { return !request_; }
    void await_suspend(zs::Task::CoHandle h);
    Reply await_resume();

  private:
    protocol::Action action_;
    RequestRules rules_;
    std::string session_;  // the session the form carried (empty: none)
    zs::HttpRequestPtr request_;
};

// The largest reply `action` accepts, in bytes: 4 KiB for the short replies (markers,
// balances, times, lines), 64 KiB for the player's record and the unlocked-ticket
// list; none of its own (nullopt, the transfer's cap only) for the winners list.
// A larger reply counts as a transport failure; its transfer stops at the cap.
std::optional<size_t> ReplySizeCap(protocol::Action action);

// Posts an encoded form for `action` with that action's reply cap on the transfer.
zs::HttpRequestPtr PostCapped(const std::string& url, protocol::Action action, std::string body);

}  // namespace zestory
