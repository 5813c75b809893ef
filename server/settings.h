// Server settings: read from a JSON file, with the API key also allowed from ZESTORY_API_KEY.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zestory::server {

struct HttpLimits {
    std::size_t max_header_bytes = 8 * 1024;
    std::size_t max_header_fields = 64;
    std::size_t max_header_field_bytes = 4 * 1024;
    std::size_t max_body_bytes = 1024 * 1024;  // room for a winner photo string
    std::size_t max_form_fields = 32;
    int read_timeout_seconds = 10;  // whole request, from its first byte
    int keep_alive_seconds = 30;    // idle time allowed between two requests
};

struct Settings {
    std::string api_key;  // never logged
    std::string endpoint_path = "/";
    int io_threads = 4;
    int worker_threads = 64;  // run the actions; storage calls block here, not on the event loop
    bool access_log = true;
    HttpLimits http;

    std::string game_version = "1.0";
    double jackpot = 1000000;
    std::int64_t free_tickets_period_seconds = 24 * 3600;
    // Draw k takes place at draw_offset_seconds + k * draw_interval_seconds (Unix time, UTC).
    std::int64_t draw_interval_seconds = 24 * 3600;
    std::int64_t draw_offset_seconds = 20 * 3600;  // daily at 20:00 UTC
    // After its draw time a draw's result can be collected for this long; then "Lottery Expired".
    std::int64_t collection_window_seconds = 24 * 3600;
    int winners_limit = 20;  // each record may carry a photo of a few hundred KiB
};

// Reads the settings file (empty path: defaults only) and applies ZESTORY_API_KEY from the
// environment when it is set. Unknown keys and wrong types are errors, so a typo is not silently
// ignored. Fails when no API key is given at all.
std::optional<Settings> load_settings(const std::string& path, std::string& error);

// Parses settings from JSON text (no environment); used by load_settings and by tests.
std::optional<Settings> parse_settings(const std::string& json_text, std::string& error);

}  // namespace zestory::server
