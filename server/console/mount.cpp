/*
 * Hands requests under the console's prefix to whichever Console is attached at that moment,
 * translating the listener's request and response types on the way in and out.
 */
#include "server/console/mount.h"

#include <string>

namespace zestory::server::console {

void ConsoleMount::mount(AdminListener& listener) {
    listener.mount(std::string(kPrefix) + "/", [this](const AdminRequest& r) {
        // Loaded once per request, so the null test and the call below use the same pointer even
        // if attach runs in between.
        Console* console = console_.load();
        if (!console) return AdminResponse(503, "the console is not ready");
        // Several Cookie lines are one list.
        std::string cookies;
        for (const auto& [name, value] : r.headers) {
            std::string lower(name);
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            if (lower == "cookie") {
                cookies += (cookies.empty() ? "" : "; ") + std::string(value);
            }
        }
        Request request{r.method, r.path, r.query, r.body, r.header("Content-Type").value_or(""),
                        cookies};
        // `cookies` has to stay alive through this call, because the request only views it.
        Response out = console->handle(request);
        AdminResponse response(out.status, std::move(out.body));
        response.content_type = std::move(out.content_type);
        response.headers = std::move(out.headers);
        return response;
    });
}

}  // namespace zestory::server::console
