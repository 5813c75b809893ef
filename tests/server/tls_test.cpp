// The server over HTTPS with a throwaway CA made here by openssl: the game's own backend client
// signs in over it and verifies the certificate, a renewed certificate is taken on SIGHUP, and
// nothing older than TLS 1.2 is spoken.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <signal.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "../backend/rig.h"
#include "support.h"

namespace zestory::test {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;

// Runs a command of fixed text (our own paths only); true when it exits 0.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A CA "NAME" in `dir` and a certificate for 127.0.0.1 signed by it, at the given paths.
void make_ca_and_certificate(const std::filesystem::path& dir, const std::string& name,
                             const std::string& cert, const std::string& key) {
    std::string d = dir.string() + "/";
    std::ofstream(d + "san.ext") << "subjectAltName=IP:127.0.0.1\n";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    ASSERT_TRUE(run("openssl req -x509" + ec + " -keyout " + d + name + ".key -out " + d + name +
                    ".pem -days 2 -subj /CN=" + name));
    ASSERT_TRUE(run("openssl req" + ec + " -keyout " + key + " -out " + d + "server.csr -subj " +
                    "/CN=127.0.0.1"));
    ASSERT_TRUE(run("openssl x509 -req -in " + d + "server.csr -CA " + d + name + ".pem -CAkey " +
                    d + name + ".key -CAcreateserial -out " + cert + " -days 2 -extfile " + d +
                    "san.ext"));
}

class Tls : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!run("command -v openssl")) GTEST_SKIP() << "openssl is missing";
        cert_ = (dir_.path() / "server.pem").string();
        key_ = (dir_.path() / "server.key").string();
        make_ca_and_certificate(dir_.path(), "ca1", cert_, key_);
        std::string settings = (dir_.path() / "settings.json").string();
        std::ofstream(settings) << R"({"api_key": ")" << backend_test::kApiKey
                                << R"(", "tls_certificate_file": ")" << cert_
                                << R"(", "tls_private_key_file": ")" << key_
                                << R"(", "keep_alive_seconds": 1})";
        std::string db = "sqlite:" + (dir_.path() / "server.db").string();
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--listen-tls", "127.0.0.1:0",
                                     "--database", db, "--settings", settings},
            std::vector<std::string>{"ZESTORY_API_KEY="});
        ASSERT_NE(server_->tls_port(), 0) << server_->stderr_text();
        url_ = "https://127.0.0.1:" + std::to_string(server_->tls_port()) + "/";
    }

    // The game's sign-in over HTTPS trusting `ca`; the error text the sign-in screen got, or
    // empty when the whole login chain went through.
    std::string sign_in(const std::string& player, const std::string& ca) {
        backend_test::Rig rig(url_);
        zs::Settings::Global().Set("httpCaFile", ca);
        rig.gm->userName = player;
        rig.db->Login(rig.fb, nullptr);
        EXPECT_TRUE(rig.Settle());
        EXPECT_EQ(rig.fb->loadNextSceneCalls.size(), 1u);
        if (rig.fb->loadNextSceneCalls.empty()) return "not told";
        const auto& told = rig.fb->loadNextSceneCalls[0];
        if (told) return *told;
        EXPECT_TRUE(rig.log.Contains("New User Login Success") ||
                    rig.log.Contains("Existing User Login Success"));
        return "";
    }

    std::string ca(const std::string& name) { return (dir_.path() / (name + ".pem")).string(); }

    TempDir dir_;
    std::string cert_, key_, url_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(Tls, TheGameSignsInOverHttpsAndChecksTheCertificate) {
    EXPECT_EQ(sign_in("tls-player", ca("ca1")), "");
    // A client that trusts another CA only does not talk to this server at all.
    make_ca_and_certificate(dir_.path(), "other", (dir_.path() / "o.pem").string(),
                            (dir_.path() / "o.key").string());
    std::string refused = sign_in("tls-other", ca("other"));
    EXPECT_FALSE(refused.empty());
    // Plain HTTP goes on beside it on loopback.
    HttpClient plain(server_->port());
    EXPECT_EQ(plain.post(action_body(protocol::Action::set_login_data, {{"user_id", "tls-player"}}))
                  .status,
              403);  // the test key of support.h is not this server's
}

TEST_F(Tls, ARenewedCertificateIsTakenOnSighup) {
    make_ca_and_certificate(dir_.path(), "ca2", cert_, key_);  // replaces the files in place
    EXPECT_EQ(sign_in("before-reload", ca("ca1")), "");        // still the loaded one
    EXPECT_FALSE(sign_in("before-reload-2", ca("ca2")).empty());
    kill(server_->pid(), SIGHUP);
    std::string log;
    for (int i = 0; i < 50 && log.find("reloaded") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = server_->stderr_text();
    }
    EXPECT_NE(log.find("TLS certificate reloaded"), std::string::npos) << log;
    // Live connections keep the certificate they began with; the client's idle ones end.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(sign_in("after-reload", ca("ca2")), "");
    EXPECT_FALSE(sign_in("after-reload-2", ca("ca1")).empty());
    // A broken file on the next reload keeps the certificate in use.
    std::ofstream(cert_) << "not a certificate";
    kill(server_->pid(), SIGHUP);
    for (int i = 0; i < 50 && log.find("reload failed") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = server_->stderr_text();
    }
    EXPECT_NE(log.find("TLS reload failed"), std::string::npos) << log;
    EXPECT_EQ(sign_in("after-bad-reload", ca("ca2")), "");
}

// Whether a handshake succeeds with a client held to at most `version`.
bool handshake_with(std::uint16_t port, int version, const std::string& ca) {
    asio::io_context ioc;
    ssl::context ctx(ssl::context::tls_client);
    SSL_CTX_set_security_level(ctx.native_handle(), 0);  // let the client offer old versions
    SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx.native_handle(), version);
    ctx.load_verify_file(ca);
    ssl::stream<asio::ip::tcp::socket> s(ioc, ctx);
    boost::system::error_code ec;
    s.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return false;
    s.handshake(ssl::stream_base::client, ec);
    return !ec;
}

// Sends SIGHUP and waits for the server's answer to it: the stderr line of this reload.
std::string reload(ServerProcess& server) {
    auto lines = [&] {
        std::string log = server.stderr_text();
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find("zestory-server: TLS ", at)) != log.npos; ++at) ++n;
        return std::make_pair(n, log);
    };
    const std::size_t before = lines().first;
    kill(server.pid(), SIGHUP);
    for (int i = 0; i < 100; ++i) {
        auto [n, log] = lines();
        if (n > before) return log.substr(log.rfind("zestory-server: TLS "));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "no answer";
}

// A certificate and a key that do not belong together are refused by a reload, whatever their
// types: the certificate in use stays and new handshakes go on working.
TEST_F(Tls, AReloadWithAKeyOfAnotherCertificateKeepsTheOldOne) {
    const std::string d = dir_.path().string() + "/";
    const std::string rsa = " -newkey rsa:2048 -nodes";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    struct Case {
        const char* name;
        std::string certificate_key;  // the -newkey options of the certificate
        std::string other_key;        // those of the key given beside it
    };
    const Case cases[] = {
        {"rsa-certificate-ec-key", rsa, ec},
        {"ec-certificate-rsa-key", ec, rsa},
        {"ec-certificate-other-ec-key", ec, ec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = d + c.name;
        ASSERT_TRUE(run("openssl req -x509" + c.certificate_key + " -keyout " + n + ".own.key" +
                        " -out " + n + ".pem -days 2 -subj /CN=127.0.0.1"));
        ASSERT_TRUE(run("openssl req -x509" + c.other_key + " -keyout " + n + ".key -out " + n +
                        ".other.pem -days 2 -subj /CN=other"));
        std::filesystem::copy_file(n + ".pem", cert_,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(n + ".key", key_,
                                   std::filesystem::copy_options::overwrite_existing);
        std::string answer = reload(*server_);
        EXPECT_NE(answer.find("TLS reload failed"), std::string::npos) << answer;
        EXPECT_TRUE(handshake_with(server_->tls_port(), TLS1_3_VERSION, ca("ca1")));
    }
    // The pair of one certificate is still taken.
    make_ca_and_certificate(dir_.path(), "ca3", cert_, key_);
    EXPECT_NE(reload(*server_).find("TLS certificate reloaded"), std::string::npos);
    EXPECT_TRUE(handshake_with(server_->tls_port(), TLS1_3_VERSION, ca("ca3")));
}

TEST_F(Tls, SpeaksTls12AndLaterOnly) {
    EXPECT_TRUE(handshake_with(server_->tls_port(), TLS1_3_VERSION, ca("ca1")));
    EXPECT_TRUE(handshake_with(server_->tls_port(), TLS1_2_VERSION, ca("ca1")));
    EXPECT_FALSE(handshake_with(server_->tls_port(), TLS1_1_VERSION, ca("ca1")));
    EXPECT_FALSE(handshake_with(server_->tls_port(), TLS1_VERSION, ca("ca1")));
}

}  // namespace
}  // namespace zestory::test
