// zestory-server: the game's backend. See server/README.md for the options and settings.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "server/admin.h"
#include "server/backend.h"
#include "server/http_server.h"
#include "server/settings.h"
#include "server/storage/storage.h"

namespace {

using namespace zestory::server;

constexpr const char* kUsage =
    "usage: zestory-server [--listen HOST:PORT] [--listen-tls HOST:PORT] [--database URL]\n"
    "                      [--database-file FILE] [--settings FILE] [--baseline]\n"
    "       zestory-server admin COMMAND ... (zestory-server admin help)\n"
    "  --listen        plain HTTP on a loopback address (default 127.0.0.1:8765; port 0 picks "
    "one)\n"
    "  --listen-tls    HTTPS on any address, with the settings' certificate and key\n"
    "  --database      sqlite:PATH or postgresql://... (default ZESTORY_DATABASE_URL, else\n"
    "                  sqlite:$XDG_DATA_HOME/zestory/server.db); a password here is visible to\n"
    "                  every local user: use --database-file, ZESTORY_DATABASE_URL or PGPASSFILE\n"
    "  --database-file FILE whose first line is the database URL\n"
    "  --settings      JSON settings file; the API key comes from it or from ZESTORY_API_KEY\n"
    "  --baseline      answer every valid request with a fixed text, without storage\n";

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

// The draw key file: the setting, else beside an SQLite database, else in the data folder.
std::string draw_key_path(const Settings& settings, const std::string& database,
                          std::string& error) {
    if (!settings.draw_key_file.empty()) return settings.draw_key_file;
    if (database.rfind("sqlite:", 0) == 0) return database.substr(7) + ".drawkey";
    std::string db = default_database(error);
    if (db.empty()) return {};
    return (std::filesystem::path(db.substr(7)).parent_path() / "draw.key").string();
}

// Whether a libpq URL holds a password ("postgresql://user:secret@host" or "password=").
bool url_has_password(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme != std::string::npos) {
        auto at = url.find('@', scheme);
        auto slash = url.find('/', scheme + 3);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            if (url.substr(scheme + 3, at - scheme - 3).find(':') != std::string::npos) return true;
        }
    }
    return url.find("password=") != std::string::npos;
}

// The database URL: --database, else the first line of --database-file, else
// ZESTORY_DATABASE_URL, else the default SQLite file.
bool resolve_database(std::string& database, const std::string& file, std::string& error) {
    if (!database.empty() && !file.empty()) {
        error = "give either --database or --database-file";
        return false;
    }
    if (!file.empty()) {
        std::ifstream in(file);
        if (!in || !std::getline(in, database) || database.empty()) {
            error = "cannot read a database URL from " + file;
            return false;
        }
        while (!database.empty() && (database.back() == '\r' || database.back() == ' ')) {
            database.pop_back();
        }
    }
    if (database.empty()) {
        if (const char* env = std::getenv("ZESTORY_DATABASE_URL"); env && *env) database = env;
    }
    return true;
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
    if (argc >= 2 && std::string(argv[1]) == "admin") return run_admin(argc - 2, argv + 2);
    std::string listen = "127.0.0.1:8765";
    std::string listen_tls;
    std::string database;
    std::string database_file;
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
        } else if (arg == "--listen-tls") {
            ok = value(listen_tls);
        } else if (arg == "--database") {
            ok = value(database);
            if (ok && url_has_password(database)) {
                std::fprintf(stderr,
                             "zestory-server: warning: the --database URL carries a password, "
                             "which every local user can read in the process list; use "
                             "--database-file, ZESTORY_DATABASE_URL or PGPASSFILE\n");
            }
        } else if (arg == "--database-file") {
            ok = value(database_file);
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
    std::string host, tls_host;
    std::uint16_t port = 0, tls_port = 0;
    if (!split_host_port(listen, host, port) ||
        (!listen_tls.empty() && !split_host_port(listen_tls, tls_host, tls_port))) {
        std::fprintf(stderr, "zestory-server: bad --listen value (expected HOST:PORT)\n");
        return 2;
    }
    if (!resolve_database(database, database_file, error)) {
        std::fprintf(stderr, "zestory-server: %s\n", error.c_str());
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
        storage = open_storage(database, error, settings->statement_timeout_ms);
        if (!storage) {
            std::fprintf(stderr, "zestory-server: cannot open the database: %s\n", error.c_str());
            return 1;
        }
    }
    Limits limits(settings->limits);
    std::optional<DrawKey> draw_key;
    if (storage) {
        std::string key_path = draw_key_path(*settings, database, error);
        if (key_path.empty()) {
            std::fprintf(stderr, "zestory-server: %s\n", error.c_str());
            return 1;
        }
        // A new key's chains start at the open draw, or after it when that draw already has a
        // seed of its own (stored before the chain existed).
        Schedule schedule{settings->draw_interval_seconds, settings->draw_offset_seconds};
        std::int64_t origin = schedule.open_draw(clock.now());
        try {
            if (storage->get_seed(origin)) ++origin;
        } catch (const StorageError& e) {
            std::fprintf(stderr, "zestory-server: %s\n", e.what());
            return 1;
        }
        draw_key = DrawKey::load_or_create(key_path, origin, settings->draw_chain_length, error);
        if (!draw_key) {
            std::fprintf(stderr, "zestory-server: %s\n", error.c_str());
            return 1;
        }
        backend = std::make_unique<Backend>(*storage, *settings, clock, &limits, &*draw_key);
        bool published = false;
        try {
            published = backend->publish_anchors(error);
        } catch (const StorageError& e) {
            error = e.what();
        }
        if (!published) {
            std::fprintf(stderr, "zestory-server: %s\n", error.c_str());
            return 1;
        }
        for (const DrawAnchor& a : backend->anchors()) {
            std::fprintf(stderr,
                         "zestory-server: draw chain %lld: draws %lld to %lld, anchor %s "
                         "(published at %lld)\n",
                         static_cast<long long>(a.chain), static_cast<long long>(a.first_draw),
                         static_cast<long long>(a.first_draw + a.length - 1), a.anchor.c_str(),
                         static_cast<long long>(a.published_at));
        }
    }

    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    HttpServer server(*settings, backend.get(), &limits);
    if (!listen_tls.empty() &&
        (!server.load_tls(error) || !server.listen_tls(tls_host, tls_port, error))) {
        std::fprintf(stderr, "zestory-server: %s\n", error.c_str());
        return 1;
    }
    if (!server.listen(host, port, error)) {
        std::fprintf(stderr, "zestory-server: %s\n", error.c_str());
        return 1;
    }
    server.start();
    auto announce = [](const char* what, const std::string& h, unsigned p) {
        bool v6 = h.find(':') != std::string::npos;
        std::printf("%s %s%s%s:%u\n", what, v6 ? "[" : "", h.c_str(), v6 ? "]" : "", p);
    };
    // The plain line comes first: scripts and tests wait for it.
    announce("listening on", host, server.port());
    if (!listen_tls.empty()) announce("listening with TLS on", tls_host, server.tls_port());
    std::fflush(stdout);

    int sig = 0;
    while (sigwait(&stop_signals, &sig) == 0 && sig == SIGHUP) {
        // A renewed certificate: new connections get it, live ones keep theirs.
        if (listen_tls.empty()) continue;
        if (server.load_tls(error)) {
            std::fprintf(stderr, "zestory-server: TLS certificate reloaded\n");
        } else {
            std::fprintf(stderr, "zestory-server: TLS reload failed, keeping the old one: %s\n",
                         error.c_str());
        }
    }
    std::fprintf(stderr, "zestory-server: stopping (signal %d)\n", sig);
    server.stop();
    backend.reset();
    storage.reset();
    return 0;
}
