// The operators' pages: /healthz, /metrics and what they count, and the JSON
// log lines of --log-format json.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <regex>

#include "platform/services/remote_services.h"
#include "server/metrics.h"
#include "server/serve.h"
#include "services_test_support.h"
#include "test_server.h"

namespace server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using platform::testing::TempDir;

// Fetches pages from a running server over plain HTTP and compares their numbers with traffic the
// test has just made through the remote client. Get opens a new connection for each page, and
// Sample picks one series out of the metrics text. A test therefore waits for the answers to its
// client calls before it reads the page, or the counts would still be moving. The JSON log test
// needs no server and formats a single line directly.
std::pair<int, std::string> Get(uint16_t port, const std::string& target) {
    boost::asio::io_context io;
    tcp::socket socket(io);
    tcp::resolver resolver(io);
    boost::asio::connect(socket, resolver.resolve("127.0.0.1", std::to_string(port)));
    http::request<http::string_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return {static_cast<int>(res.result_int()), res.body()};
}

// The value of one sample line ("NAME{LABELS} VALUE") of a metrics page; -1 when absent.
double Sample(const std::string& page, const std::string& series) {
    // The newline ties the name to the start of a line and the space ends it, so a longer name
    // that merely contains this one does not match. The sample has to have some line before it on
    // the page.
    const size_t at = page.find("\n" + series + " ");
    if (at == std::string::npos) return -1;
    // The 2 skips the newline and the space; stod then stops at the first character that cannot
    // belong to the number, here the end of the line.
    return std::stod(page.substr(at + series.size() + 2));
}

TEST(OperatorPages, MetricsCountRequestsErrorsAndLatencies) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    const uint16_t port = s->server->Port();
    platform::MainThreadQueue queue;
    auto client = platform::ConnectRemote(s->Options(queue));
    auto made = testing::Await([&](auto cb) { client.auth->CreateAccount("ali@varkun.example", "secret1abcdef", cb); });
    ASSERT_TRUE(made.Succeeded()) << made.error;
    // The rules tie a score to its owner's id, so the path that may be written is known only after
    // the account is made.
    const std::string id = made.user->userId;
    auto write = [&](const std::string& path, int value) {
        return platform::testing::Write(queue, [&](auto cb) { client.tree->GetReference(path).SetValue(value, cb); });
    };
    ASSERT_TRUE(write("Varkun/Scores/" + id + "/Level", 4).Succeeded());
    ASSERT_TRUE(write("Varkun/Scores/" + id + "/Level", 5).Succeeded());
    EXPECT_TRUE(write("Varkun/Scores/someone-else/Level", 80).Faulted());  // the rules refuse it

    auto [status, page] = Get(port, "/metrics");
    ASSERT_EQ(status, 200);
    // A refused write counts as a request and as an error: 3 sets asked, 1 refused, 2 stored.
    EXPECT_EQ(Sample(page, "varkun_requests_total{op=\"set\"}"), 3) << page;
    EXPECT_EQ(Sample(page, "varkun_request_errors_total{op=\"set\"}"), 1) << page;
    EXPECT_EQ(Sample(page, "varkun_requests_total{op=\"create\"}"), 1) << page;
    // The series has to be on the page with the value 0; were it left out until the first error,
    // Sample would give -1.
    EXPECT_EQ(Sample(page, "varkun_request_errors_total{op=\"create\"}"), 0) << page;
    EXPECT_GE(Sample(page, "varkun_connections"), 1) << page;  // the client's (this page's own may count too)
    // Two writes reached the store (the refused one did not): the histogram's
    // +Inf bucket and count agree, and the buckets never fall.
    EXPECT_EQ(Sample(page, "varkun_write_seconds_count"), 2) << page;
    EXPECT_EQ(Sample(page, "varkun_write_seconds_bucket{le=\"+Inf\"}"), 2) << page;
    // Buckets are cumulative: each counts the writes at or below its bound, so the value stays or
    // rises from one bound to the next. A missing bucket gives -1, which is below the starting 0
    // and fails as well.
    double previous = 0;
    for (double bound : Histogram::kBounds) {
        char series[96];
        // The label is matched as text, so the page has to print its bounds the way %g does, with
        // no trailing zeros.
        std::snprintf(series, sizeof series, "varkun_write_seconds_bucket{le=\"%g\"}", bound);
        const double value = Sample(page, series);
        EXPECT_GE(value, previous) << series;
        previous = value;
    }
    // Every sample line is NAME{LABELS} NUMBER, every family typed.
    const std::regex sample(R"(^[a-z_]+(\{[a-z]+="[^"]*"\})? [0-9.e+-]+$)");
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("#", 0) != 0) {
            // The pattern allows at most one label, and a value made of digits, point, sign and
            // exponent, so a value of "nan" or "inf" fails.
            EXPECT_TRUE(std::regex_match(line, sample)) << line;
        }
}

TEST(OperatorPages, WrongPasswordsAndCoolDownsAreCounted) {
    TempDir dir;
    // Two attempts per pair instead of the default, so that the third one below meets the
    // cool-down.
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()), 0,
                                        [](ServerOptions& o) { o.signInLimits.perPair = 2; });
    platform::MainThreadQueue queue;
    auto client = platform::ConnectRemote(s->Options(queue));
    ASSERT_TRUE(testing::Await([&](auto cb) { client.auth->CreateAccount("ali@varkun.example", "secret1abcdef", cb); })
                    .Succeeded());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(testing::Await([&](auto cb) { client.auth->SignIn("ali@varkun.example", "wrong-password", cb); })
                         .Succeeded());
    const std::string page = Get(s->server->Port(), "/metrics").second;
    // The three attempts split into 2 failures and 1 refusal, while the error counter of signIn
    // sees all 3.
    EXPECT_EQ(Sample(page, "varkun_sign_in_failures_total"), 2) << page;
    EXPECT_EQ(Sample(page, "varkun_sign_in_refusals_total"), 1) << page;
    EXPECT_EQ(Sample(page, "varkun_request_errors_total{op=\"signIn\"}"), 3) << page;
}

TEST(OperatorPages, HealthzIsReadyWhileTheStoreAnswersAndMetricsCanBeOff) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    EXPECT_EQ(Get(s->server->Port(), "/healthz"), std::make_pair(200, std::string("ready\n")));

    // A store that no longer answers: the file replaced by a folder.
    TempDir other;
    auto broken = testing::TestServer::Start(other / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    // The server is already running here, so the health check itself has to notice that the store
    // is gone. The file goes first because a folder cannot be created over it.
    std::filesystem::remove(other / "s.db");
    std::filesystem::create_directory(other / "s.db");
    auto [status, body] = Get(broken->server->Port(), "/healthz");
    EXPECT_EQ(status, 503) << body;
    EXPECT_NE(body.find("the store does not answer"), std::string::npos) << body;
    // The failed health check above is the one error counted, and the metrics page is still served
    // while the store is away.
    EXPECT_EQ(Sample(Get(broken->server->Port(), "/metrics").second, "varkun_store_errors_total"), 1);

    TempDir third;
    auto off = testing::TestServer::Start(third / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()), 0,
                                          [](ServerOptions& o) { o.metrics = false; });
    EXPECT_EQ(Get(off->server->Port(), "/metrics").first, 404);
}

TEST(OperatorPages, JsonLogLinesAreOneObjectALine) {
    // A fixed time makes the text exact: the last three digits, 123, become the milliseconds in
    // the "time" field.
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1782896400123));
    const std::string line =
        JsonLogText({platform::LogLevel::Warning, "refused \"x\"\nsecond line \xff"}, when);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    const nlohmann::json parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed["level"], "warning");
    EXPECT_EQ(parsed["time"], "2026-07-01T09:00:00.123Z");
    // The byte FF is not valid UTF-8 and comes back as the replacement character U+FFFD. By
    // default nlohmann's dump throws on such a byte, which would lose the log line.
    EXPECT_EQ(parsed["message"], "refused \"x\"\nsecond line \xEF\xBF\xBD");
}

}  // namespace
}  // namespace server
