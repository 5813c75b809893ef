// The server's listening sockets, plain HTTP and TLS, all on the first event loop: each accepted
// connection goes to the next loop in turn, past the connection caps; when descriptors run out, a
// spare one refuses the newcomer at once and the accept loop backs off instead of spinning.
#pragma once

#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/http_connection.h"

namespace zestory::server {

class Listeners {
  public:
    // `loops` are the server's event loops (the listeners live on the first); both outlive this.
    Listeners(const ConnectionShared& shared,
              std::vector<std::unique_ptr<boost::asio::io_context>>& loops);
    ~Listeners();
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    // Binds and listens; plain HTTP on loopback addresses only, TLS once a context is set.
    bool bind(const std::string& host, std::uint16_t port, bool with_tls, std::string& error);
    // The port of the first plain / TLS listener (0 when there is none).
    std::uint16_t port(bool tls) const;

    // The TLS context of connections accepted from now on; live ones keep theirs.
    void set_tls(std::shared_ptr<boost::asio::ssl::context> tls);
    std::shared_ptr<boost::asio::ssl::context> current_tls();

    // Before accept(), once the loops' own descriptors exist: caps the connections at what is
    // free, keeping a spare descriptor where that leaves them room.
    void fit_connections_to_descriptors(Limits& limits);
    // Starts every listener's accept loop.
    void accept();
    // Stops accepting (the loops have stopped).
    void close();

  private:
    struct Listener {
        boost::asio::ip::tcp::acceptor acceptor;
        bool tls;
        boost::asio::steady_timer backoff;
        bool warned = false;
    };

    boost::asio::io_context& loop_for_next_connection();
    void do_accept(Listener& l);
    void on_accept(Listener& l, LoopSocket socket);
    bool refuse_with_spare_descriptor(Listener& l);

    const ConnectionShared& shared_;
    std::vector<std::unique_ptr<boost::asio::io_context>>& loops_;
    std::size_t next_loop_ = 0;  // the first loop's thread only (the accept handlers)
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::mutex tls_mutex_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    // A descriptor held in reserve: when accepting finds none free, it is let go for a moment to
    // take the newcomer and refuse it at once rather than leave it waiting (the first loop only).
    int spare_descriptor_ = -1;
};

}  // namespace zestory::server
