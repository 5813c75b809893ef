// zestory-server: the game's backend. See server/README.md for the options and settings.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "server/admin.h"
#include "server/admin_listener.h"
#include "server/backend.h"
#include "server/console/console.h"
#include "server/console/mount.h"
#include "server/http_server.h"
#include "server/log.h"
#include "server/operations.h"
#include "server/outbox.h"
#include "server/settings.h"
#include "server/storage/storage.h"

namespace {

using namespace zestory::server;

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

// What the command line gives the server; the defaults are those of a plain start.
struct Options {
    std::string listen = "127.0.0.1:8765";
    std::string listen_tls;
    std::string database;
    std::string database_file;
    std::string settings_path;
    std::optional<std::string> admin_listen;
    bool baseline = false;
};

// Reads the command line into `opt` (or the admin command into `admin`). Returns -1 to go on,
// else the exit status: 0 after --help or --version, 2 after one line on what was wrong.
int parse_command_line(int argc, char** argv, Options& opt, AdminCommand& admin) {
    CLI::App app{"The game's backend: HTTP form posts to one endpoint, plain-text replies.",
                 "zestory-server"};
    app.set_version_flag("--version", std::string("zestory-server ") + ZESTORY_VERSION);
    // An option given twice takes its last value, as scripts that add to a command line expect.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_all_flag("--help-all", "Print this help message and every command's, then exit");
    app.add_option("--listen", opt.listen,
                   "HOST:PORT for plain HTTP, on a loopback address only (port 0 picks one)")
        ->type_name("HOST:PORT")
        ->capture_default_str();
    app.add_option("--listen-tls", opt.listen_tls,
                   "HOST:PORT for HTTPS, on any address, with the settings' certificate and key")
        ->type_name("HOST:PORT");
    auto* database =
        app.add_option("--database", opt.database,
                       "sqlite:PATH or postgresql://... (default ZESTORY_DATABASE_URL, else "
                       "sqlite:$XDG_DATA_HOME/zestory/server.db); a password here is visible to "
                       "every local "
                       "user: use --database-file, ZESTORY_DATABASE_URL or PGPASSFILE")
            ->type_name("URL");
    app.add_option("--database-file", opt.database_file,
                   "FILE whose first line is the database URL")
        ->type_name("FILE")
        ->excludes(database);
    app.add_option("--settings", opt.settings_path,
                   "JSON settings file; the API key comes from it or from ZESTORY_API_KEY")
        ->type_name("FILE");
    app.add_option("--admin-listen", opt.admin_listen,
                   "HOST:PORT of the operators' listener (/healthz, /readyz, /metrics), on a "
                   "loopback address only (port 0 picks one; \"\": none); default the setting "
                   "admin_listen, 127.0.0.1:8766")
        ->type_name("HOST:PORT");
    app.add_flag("--baseline", opt.baseline,
                 "answer every valid request with a fixed text, without storage");
    add_admin_commands(app, admin);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        log_event(LogLevel::error, "zestory-server: %s (zestory-server --help lists the options)\n",
                  e.what());
        return 2;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    AdminCommand admin;
    if (int status = parse_command_line(argc, argv, opt, admin); status >= 0) return status;
    if (admin.run) return admin.run();
    if (url_has_password(opt.database)) {
        log_event(LogLevel::warning,
                  "zestory-server: warning: the --database URL carries a password, which "
                  "every local user can read in the process list; use --database-file, "
                  "ZESTORY_DATABASE_URL or PGPASSFILE\n");
    }
    std::string& listen = opt.listen;
    std::string& listen_tls = opt.listen_tls;
    std::string& database = opt.database;
    const bool baseline = opt.baseline;
    std::string error;
    std::string host, tls_host;
    std::uint16_t port = 0, tls_port = 0;
    if (!split_host_port(listen, host, port) ||
        (!listen_tls.empty() && !split_host_port(listen_tls, tls_host, tls_port))) {
        log_event(LogLevel::error, "zestory-server: bad --listen value (expected HOST:PORT)\n");
        return 2;
    }
    if (!resolve_database_url(database, opt.database_file, error)) {
        log_event(LogLevel::error, "zestory-server: %s\n", error.c_str());
        return 2;
    }
    std::optional<Settings> settings = load_settings(opt.settings_path, error);
    if (!settings) {
        log_event(LogLevel::error, "zestory-server: %s\n", error.c_str());
        return 2;
    }

    if (opt.admin_listen) settings->admin_listen = *opt.admin_listen;
    std::string admin_host;
    std::uint16_t admin_port = 0;
    if (!settings->admin_listen.empty() &&
        !split_host_port(settings->admin_listen, admin_host, admin_port)) {
        log_event(LogLevel::error,
                  "zestory-server: bad admin listen address (expected HOST:PORT)\n");
        return 2;
    }

    // Block the stop signals before the first thread starts (the operators' listener, the
    // SQLite writer): threads inherit the mask, so a stop always reaches the main thread's
    // wait below and drains, instead of ending the process in whichever thread it landed.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Storage> storage;
    SystemClock clock;
    std::unique_ptr<Backend> backend;
    Limits limits(settings->limits);
    // The operators' listener comes up first: /healthz answers and /readyz says why not yet
    // while the database opens and migrates.
    Operations operations(&limits, !baseline);
    // The operators' console on the admin listener, there once the database is open; made
    // before the listener, so that it is gone only once the listener has stopped.
    console::ConsoleMount console_mount;
    std::optional<console::Console> console_pages;
    // Made only when asked for: its loop takes descriptors of its own.
    std::optional<AdminListener> admin_listener;
    if (!admin_host.empty()) {
        admin_listener.emplace();
        operations.mount(*admin_listener);
        console_mount.mount(*admin_listener);
        if (!admin_listener->listen(admin_host, admin_port, error)) {
            log_event(LogLevel::error, "zestory-server: %s\n", error.c_str());
            return 1;
        }
        admin_listener->start();
        log_event(LogLevel::info, "zestory-server: admin listener on %s:%u\n", admin_host.c_str(),
                  static_cast<unsigned>(admin_listener->port()));
    }
    if (!baseline) {
        if (database.empty()) database = default_database(error);
        if (database.empty()) {
            log_event(LogLevel::error, "zestory-server: %s\n", error.c_str());
            return 1;
        }
        storage = open_storage(database, error, settings->statement_timeout_ms);
        if (!storage) {
            log_event(LogLevel::error, "zestory-server: cannot open the database: %s\n",
                      error.c_str());
            return 1;
        }
    }
    std::optional<DrawKey> draw_key;
    if (storage) {
        std::string key_path = draw_key_path(*settings, database, error);
        if (key_path.empty()) {
            log_event(LogLevel::error, "zestory-server: %s\n", error.c_str());
            return 1;
        }
        // A new key's chains start at the open draw, or after it when that draw already has a
        // seed of its own (stored before the chain existed).
        Schedule schedule{settings->draw_interval_seconds, settings->draw_offset_seconds};
        std::int64_t origin = schedule.open_draw(clock.now());
        try {
            if (storage->get_seed(origin)) ++origin;
        } catch (const StorageError& e) {
            log_event(LogLevel::error, "zestory-server: %s\n", e.what());
            return 1;
        }
        draw_key = DrawKey::load_or_create(key_path, origin, settings->draw_chain_length, error);
        if (!draw_key) {
            log_event(LogLevel::error, "zestory-server: %s\n", error.c_str());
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
            log_event(LogLevel::error, "zestory-server: %s\n", error.c_str());
            return 1;
        }
        for (const DrawAnchor& a : backend->anchors()) {
            log_event(LogLevel::info,
                      "zestory-server: draw chain %lld: draws %lld to %lld, anchor %s "
                      "(published at %lld)\n",
                      static_cast<long long>(a.chain), static_cast<long long>(a.first_draw),
                      static_cast<long long>(a.first_draw + a.length - 1), a.anchor.c_str(),
                      static_cast<long long>(a.published_at));
        }
        // The sign-in provider's keys before the first sign-in, so that it does not wait for
        // them; a provider that does not answer now is asked again at a sign-in.
        if (!settings->sign_in.oidc_client_id.empty()) {
            int keys = backend->prefetch_sign_in_keys(error);
            if (keys > 0) {
                log_event(LogLevel::info, "zestory-server: %d sign-in keys of %s\n", keys,
                          settings->sign_in.oidc_issuer.c_str());
            } else {
                log_event(LogLevel::warning, "zestory-server: %s\n", error.c_str());
            }
        }
    }

    if (backend && admin_listener) {
        Backend* b = backend.get();
        console_pages.emplace(
            *storage, clock,
            Schedule{settings->draw_interval_seconds, settings->draw_offset_seconds},
            [b] { b->winners_changed(); });
        console_mount.attach(&*console_pages);
    }

    // The redemption e-mails, sent beside the event loops.
    std::unique_ptr<MailOutbox> outbox;
    if (storage) {
        outbox = std::make_unique<MailOutbox>(*storage, settings->mail);
        backend->on_mail_queued([box = outbox.get()] { box->wake(); });
        outbox->start();
    }

    HttpServer server(*settings, backend.get(), &limits);
    if (!listen_tls.empty() &&
        (!server.load_tls(error) || !server.listen_tls(tls_host, tls_port, error))) {
        log_event(LogLevel::error, "zestory-server: %s\n", error.c_str());
        return 1;
    }
    if (!server.listen(host, port, error)) {
        log_event(LogLevel::error, "zestory-server: %s\n", error.c_str());
        return 1;
    }
    server.start();
    if (storage) operations.attach_storage(*storage);
    operations.set_serving();
    auto announce = [](const char* what, const std::string& h, unsigned p) {
        bool v6 = h.find(':') != std::string::npos;
        std::printf("%s %s%s%s:%u\n", what, v6 ? "[" : "", h.c_str(), v6 ? "]" : "", p);
    };
    // The plain line comes first: scripts and tests wait for it.
    announce("listening on", host, server.port());
    if (!listen_tls.empty()) announce("listening with TLS on", tls_host, server.tls_port());
    if (!admin_host.empty()) announce("admin listening on", admin_host, admin_listener->port());
    std::fflush(stdout);

    int sig = 0;
    while (sigwait(&stop_signals, &sig) == 0 && sig == SIGHUP) {
        // A renewed certificate: new connections get it, live ones keep theirs.
        if (listen_tls.empty()) continue;
        if (server.load_tls(error)) {
            log_event(LogLevel::info, "zestory-server: TLS certificate reloaded\n");
        } else {
            log_event(LogLevel::warning,
                      "zestory-server: TLS reload failed, keeping the old one: %s\n",
                      error.c_str());
        }
    }
    log_event(LogLevel::info, "zestory-server: stopping (signal %d)\n", sig);
    // /readyz goes unready first; then the listeners close, requests under way are answered and
    // their connections closed, within the bound; stop() ends whatever is left.
    operations.set_draining();
    const auto drained = server.drain(std::chrono::seconds(settings->drain_seconds));
    log_event(LogLevel::info,
              "zestory-server: drained in %lld ms: %zu connections open at the signal, %zu "
              "left at the end\n",
              static_cast<long long>(drained.took.count()), drained.open_at_start, drained.left);
    server.stop();
    operations.detach_storage();
    if (admin_listener) admin_listener->stop();
    console_mount.attach(nullptr);
    if (outbox) outbox->stop();
    backend.reset();
    storage.reset();
    return 0;
}
