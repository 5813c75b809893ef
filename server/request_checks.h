// The checks a request passes before its action runs: method, endpoint, content type, the form
// decoded strictly into the connection's fields, the api_key, one action flag and its fields.
// Shared by the connections (http_connection.cpp) and callable without a server.
#pragma once

#include <boost/beast/http.hpp>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/actions.h"
#include "server/backend.h"
#include "server/settings.h"

namespace zestory::server {

namespace http = boost::beast::http;

struct Outcome {
    http::status status = http::status::ok;
    std::string body;
    std::string_view action = "-";  // for the access log only (an action's name or a literal)
    const char* limit = nullptr;    // the limit that refused the request, for the access log
    // Empty: the plain text of the protocol. A page's or a static file's own type otherwise; a
    // page gets the security headers of web/html.h too.
    std::string_view content_type = {};
    bool page = false;
};

// A connection's requests and replies keep their headers (and a request its body) in the
// connection's own arena, emptied after each reply: a request of the usual size allocates
// nothing there.
using ArenaAlloc = std::pmr::polymorphic_allocator<char>;
using ArenaFields = http::basic_fields<ArenaAlloc>;
using RequestBody = http::basic_string_body<char, std::char_traits<char>, ArenaAlloc>;
using Request = http::request<RequestBody, ArenaFields>;

Outcome refuse(http::status status, std::string reason);

// Why a request cannot be run; empty optional when it can. Fills `action` and `fields`.
std::optional<Outcome> check_request(const Settings& s, const Request& req,
                                     protocol::Action& action, Fields& fields);

}  // namespace zestory::server
