// zestory-server: the game's backend. See server/README.md for the options and settings.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "server/backend.h"
#include "server/http_server.h"
#include "server/settings.h"
#include "server/storage/storage.h"

namespace {

using namespace zestory::server;

constexpr const char* kUsage =
    "usage: zestory-server [--listen HOST:PORT] [--database URL] [--settings FILE] [--baseline]\n"
    "  --listen    address to listen on (default 127.0.0.1:8765; port 0 picks a free port)\n"
    "  --database  sqlite:PATH or postgresql://... (default "
    "sqlite:$XDG_DATA_HOME/zestory/server.db)\n"
    "  --settings  JSON settings file; the API key comes from it or from ZESTORY_API_KEY\n"
    "  --baseline  answer every valid request with a fixed text, without storage\n";

std::string default_database(std::string& error) {
    std::filesystem::path dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        dir = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::filesystem::path(home) / ".local" / "share";
    } else {
        error = "neither XDG_DATA_HOME nor HOME is set; pass --database";
        return {};
    }
    dir /= "zestory";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return {};
    }
    return "sqlite:" + (dir / "server.db").string();
}

bool split_host_port(const std::string& text, std::string& host, std::uint16_t& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string p = text.substr(colon + 1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long v = std::stoul(p);
    if (v > 65535) return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:8765";
    std::string database;
    std::string settings_path;
    bool baseline = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--listen") {
            ok = value(listen);
        } else if (arg == "--database") {
            ok = value(database);
        } else if (arg == "--settings") {
            ok = value(settings_path);
        } else if (arg == "--baseline") {
            baseline = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    std::string error;
    std::string host;
    std::uint16_t port = 0;
    if (!split_host_port(listen, host, port)) {
        std::fprintf(stderr, "zestory-server: bad --listen value (expected HOST:PORT)\n");
        return 2;
    }
    std::optional<Settings> settings = load_settings(settings_path, error);
    if (!settings) {
        std::fprintf(stderr, "zestory-server: %s\n", error.c_str());
        return 2;
    }

    std::unique_ptr<Storage> storage;
    SystemClock clock;
    std::unique_ptr<Backend> backend;
    if (!baseline) {
        if (database.empty()) database = default_database(error);
        if (database.empty()) {
            std::fprintf(stderr, "zestory-server: %s\n", error.c_str());
            return 1;
        }
        storage = open_storage(database, error);
        if (!storage) {
            std::fprintf(stderr, "zestory-server: cannot open the database: %s\n", error.c_str());
            return 1;
        }
        backend = std::make_unique<Backend>(*storage, *settings, clock);
    }

    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    HttpServer server(*settings, backend.get());
    if (!server.listen(host, port, error)) {
        std::fprintf(stderr, "zestory-server: %s\n", error.c_str());
        return 1;
    }
    server.start();
    bool v6 = host.find(':') != std::string::npos;
    std::printf("listening on %s%s%s:%u\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "",
                static_cast<unsigned>(server.port()));
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop_signals, &sig);
    std::fprintf(stderr, "zestory-server: stopping (signal %d)\n", sig);
    server.stop();
    backend.reset();
    storage.reset();
    return 0;
}
