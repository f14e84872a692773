// The server over TLS: a client that trusts its certificate authority talks
// wss:// and https://; one that does not, or that names another host, is
// refused with a clear reason. The certificates are made here with the
// openssl program: a test authority and a server certificate for "localhost".
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "platform/engine/log.h"
#include "platform/services/remote_services.h"
#include "services_test_support.h"
#include "test_server.h"

namespace server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using platform::MainThreadQueue;
using platform::testing::TempDir;

// A certificate authority and a server certificate it signed, for `names` (subjectAltName entries).
struct Certificates {
    // The authority's private key has no field: it stays on disk as <stem>-ca.key, needed just for
    // signing in Make.
    std::filesystem::path ca, cert, key;
    // True once the three openssl runs have each exited with 0; the paths above are filled in even
    // when a run failed, so test this before using them.
    bool made = false;

    // Runs openssl through the shell three times: a self-signed authority, then a key and signing
    // request for the server, then that request signed by the authority. The stem keeps several
    // sets apart in one directory; "good" gives good-ca.pem, good-server.pem and good-server.key.
    // Directory and stem go into the commands unquoted, so they must hold no spaces or shell
    // characters.
    static Certificates Make(const std::filesystem::path& dir, const std::string& stem, const std::string& names) {
        Certificates c{dir / (stem + "-ca.pem"), dir / (stem + "-server.pem"), dir / (stem + "-server.key")};
        const std::string ext = (dir / (stem + ".ext")).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before openssl reads it.
        std::ofstream(ext) << "subjectAltName=" << names << "\nbasicConstraints=CA:FALSE\n";
        const std::string d = dir.string() + "/" + stem;
        // With -nodes the private keys are written unencrypted, so no run stops to ask for a
        // passphrase.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        const std::string quiet = " >/dev/null 2>&1";
        // The order matters: the last command reads the authority's certificate and key from the
        // first and the request from the second. The && chain stops at the first failure.
        c.made = std::system(("openssl req -x509" + ec + "-keyout " + d + "-ca.key -out " + c.ca.string() +
                              " -days 2 -subj /CN=Varkun-test-CA -addext basicConstraints=critical,CA:TRUE"
                              " -addext keyUsage=critical,keyCertSign,cRLSign" + quiet).c_str()) == 0 &&
                 std::system(("openssl req" + ec + "-keyout " + c.key.string() + " -out " + d +
                              ".csr -subj /CN=varkun-test-server" + quiet).c_str()) == 0 &&
                 std::system(("openssl x509 -req -in " + d + ".csr -CA " + c.ca.string() + " -CAkey " + d +
                              "-ca.key -CAcreateserial -days 2 -out " + c.cert.string() + " -extfile " + ext + quiet)
                                 .c_str()) == 0;
        return c;
    }
};

// Members are destroyed in reverse order, so the server goes before the directory that holds its
// store and certificate files.
class TlsTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here returns early, and the test body then does not run.
    void SetUp() override {
        if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "the openssl program is not installed";
        certs = Certificates::Make(dir.path, "good", "DNS:localhost");
        ASSERT_TRUE(certs.made) << "openssl could not make the test certificates";
        // Start calls the lambda before it returns, so capturing by reference is fine. It notes
        // whether a certificate file was set after this call, and that decides between wss and ws
        // in its Url().
        s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()), 0,
                                       [&](ServerOptions& o) {
                                           o.tlsCertFile = certs.cert.string();
                                           o.tlsKeyFile = certs.key.string();
                                       });
        // Start hands back a TestServer even when the server inside did not start, hence the
        // separate check of s->server.
        ASSERT_TRUE(s && s->server && s->server->Tls());
    }

    // Keeps the test server's queue and timings and replaces the address and the authority file.
    // An empty path leaves caFile empty, naming no authority.
    platform::RemoteOptions Options(const std::string& url, const std::filesystem::path& ca) {
        platform::RemoteOptions o = s->Options(queue);
        o.url = url;
        o.caFile = ca.string();
        return o;
    }

    std::string Port() const { return std::to_string(s->server->Port()); }

    TempDir dir;
    Certificates certs;
    std::unique_ptr<testing::TestServer> s;
    // Clients get a pointer to this queue through Options, so it has to outlive them; those made
    // in a test body are gone before the fixture is.
    MainThreadQueue queue;
};

using testing::Await;

TEST_F(TlsTest, TrustingClientTalksWssAndHttps) {
    auto c = platform::ConnectRemote(Options("wss://localhost:" + Port(), certs.ca));
    auto created = Await([&](auto cb) { c.auth->CreateAccount("ali@varkun.example", "secret1abcdef", cb); });
    ASSERT_TRUE(created.Succeeded()) << created.error;
    const std::string path = "Varkun/Scores/" + created.user->userId + "/Level";
    std::vector<std::string> heard;
    c.tree->GetReference(path).AddValueListener([&](const platform::ValueEvent& e) { heard.push_back(e.snapshot.Text()); });
    EXPECT_TRUE(platform::testing::Write(queue, [&](auto cb) { c.tree->GetReference(path).SetValue(7, cb); }).Succeeded());
    EXPECT_EQ(platform::testing::Read(queue, c.tree->GetReference(path)).snapshot.Text(), "7");
    EXPECT_EQ(heard.back(), "7");

    // The same port answers HTTPS (the health probe; the admin page lives beside it), TLS 1.2 or newer.
    asio::io_context io;
    ssl::context context(ssl::context::tls_client);
    context.load_verify_file(certs.ca.string());
    // OpenSSL clients do not verify the peer by default; without this line the handshake would
    // pass with any certificate.
    context.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(io, context);
    // Must be set before the handshake. The name checked is "localhost", which the certificate
    // lists, although the socket connects to 127.0.0.1.
    stream.set_verify_callback(ssl::host_name_verification("localhost"));
    tcp::resolver resolver(io);
    beast::get_lowest_layer(stream).connect(resolver.resolve("127.0.0.1", Port()));
    stream.handshake(ssl::stream_base::client);
    // OpenSSL's version numbers grow with the protocol, so TLS 1.3 passes this comparison too.
    EXPECT_GE(SSL_version(stream.native_handle()), TLS1_2_VERSION);
    http::request<http::empty_body> request{http::verb::get, "/health", 11};
    request.set(http::field::host, "localhost");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    EXPECT_EQ(response.result_int(), 200u);
    EXPECT_EQ(response.body(), "ok");

    // Stopping the server closes its TLS connections (the client's among them) cleanly.
    s->server->Stop();
    // The client learns of the close on its own time, so poll for up to 1000 x 5 ms, about 5
    // seconds, and leave as soon as it has.
    for (int i = 0; i < 1000 && c.client->Connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(c.client->Connected());
    // The 7 read earlier is not served again once the connection is gone: the read fails.
    EXPECT_TRUE(platform::testing::Read(queue, c.tree->GetReference(path)).Faulted());
}

TEST_F(TlsTest, UntrustedCertificateOrAnotherHostNameIsRefusedClearly) {
    // Issued for the same host name as the real certificate, so the signer is the one thing that
    // differs.
    const Certificates stranger = Certificates::Make(dir.path, "stranger", "DNS:localhost");
    ASSERT_TRUE(stranger.made);
    struct Case {
        const char* name;
        std::string url;
        std::filesystem::path ca;
        const char* reason;
    };
    // The third case reaches the same server by an address its certificate does not list, with the
    // right authority. The last reason stops before the port, which is chosen at run time.
    const std::vector<Case> cases = {
        {"another authority", "wss://localhost:" + Port(), stranger.ca, "the server's certificate is not trusted"},
        {"the system's store", "wss://localhost:" + Port(), "", "the server's certificate is not trusted"},
        {"another host name", "wss://127.0.0.1:" + Port(), certs.ca, "the server's certificate is not for 127.0.0.1"},
        {"plain WebSocket", "ws://localhost:" + Port(), certs.ca, "cannot open ws://localhost:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        platform::RemoteOptions o = Options(c.url, c.ca);
        // The 20 to 200 ms set by TestServer::Options would let the client retry while the case is
        // still being checked.
        o.minBackoffMs = o.maxBackoffMs = 60000;  // one attempt
        auto client = platform::ConnectRemote(o);
        auto signIn = Await([&](auto cb) { client.auth->CreateAccount("veli@varkun.example", "secret1abcdef", cb); });
        ASSERT_TRUE(signIn.Faulted());
        EXPECT_NE(signIn.error.find(c.reason), std::string::npos) << signIn.error;
        EXPECT_TRUE(log.ContainsSubstring(c.reason));
        EXPECT_TRUE(platform::testing::Read(queue, client.tree->GetReference("Varkun")).Faulted());
    }
    // The certificate authority may also come from VARKUN_CLOUD_CA.
    setenv("VARKUN_CLOUD_CA", certs.ca.string().c_str(), 1);
    // Passes the same empty caFile as the refused "system's store" case, so the variable alone
    // makes the difference. It is unset right after connecting, so later clients do not see it.
    auto viaEnvironment = platform::ConnectRemote(Options("wss://localhost:" + Port(), ""));
    unsetenv("VARKUN_CLOUD_CA");
    auto created = Await([&](auto cb) { viaEnvironment.auth->CreateAccount("veli@varkun.example", "secret1abcdef", cb); });
    EXPECT_TRUE(created.Succeeded()) << created.error;
}

// Uses no fixture, as no server is meant to run, and so repeats the check for openssl itself.
TEST(TlsOptions, MismatchedOrMissingKeysDoNotStart) {
    TempDir dir;
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "the openssl program is not installed";
    const Certificates one = Certificates::Make(dir.path, "one", "DNS:localhost");
    const Certificates two = Certificates::Make(dir.path, "two", "DNS:localhost");
    ASSERT_TRUE(one.made && two.made);
    struct Case {
        std::string cert, key, reason;
    };
    // In turn: a certificate with no key, a certificate file that does not exist, and two valid
    // files from different pairs, where the key does not belong to the certificate.
    for (const Case& c : std::vector<Case>{{one.cert, "", "both a certificate and its private key"},
                                           {(dir / "missing.pem").string(), one.key, "cannot use the certificate"},
                                           {one.cert, two.key.string(), "cannot use the private key"}}) {
        SCOPED_TRACE(c.reason);
        ServerOptions o;
        std::string error;
        // The stores are set up as for a working server, which leaves the TLS files as the cause
        // of the refusal.
        o.tree = OpenSqliteTree(dir / "s.db", error);
        o.accounts = SqliteAccounts::Open(dir / "s.db", AccountOptions().MinimumCost(), error);
        o.tlsCertFile = c.cert;
        o.tlsKeyFile = c.key;
        EXPECT_FALSE(Server::Start(std::move(o), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace server
