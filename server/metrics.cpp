/*
 * Turns the server's counters into Prometheus text and answers the two operator pages. Durations
 * go into a histogram bucket and a running sum as they are observed, and are added up only when a
 * scrape asks for them. AnswerOperatorPage picks the page by its path, takes the numbers from
 * Metrics::Text or probes the store with a small read, and leaves other paths to its caller. The
 * counters are read one by one with relaxed loads, so a scrape under load is not one exact moment.
 */
#include "server/metrics.h"

#include <algorithm>
#include <cstdio>

namespace server {

namespace http = boost::beast::http;
namespace wire = platform::wire;

void Histogram::Observe(double seconds) {
    // lower_bound finds the first bound not below the value, so a time equal to a bound falls in
    // that bound's bucket, as "le" demands. 0.0003 s goes to index 2 (0.0005); 3 s passes every
    // bound and goes to index 14, the extra bucket.
    const size_t at = static_cast<size_t>(std::lower_bound(kBounds.begin(), kBounds.end(), seconds) - kBounds.begin());
    buckets[at].fetch_add(1, std::memory_order_relaxed);
    // The sum is kept in whole nanoseconds, so 0.00025 s adds 250000. Negative times are raised to
    // zero first, because converting a negative double to an unsigned integer is undefined.
    sumNs.fetch_add(static_cast<uint64_t>(std::max(0.0, seconds) * 1e9), std::memory_order_relaxed);
}

void Histogram::Write(std::string& out, const std::string& name) const {
    // Buckets store only their own hits, while the format wants each line to include the smaller
    // buckets: hits of 2, 1 and 4 are written as 2, 3 and 7.
    uint64_t cumulative = 0;
    // snprintf cuts what does not fit. The last call below writes three lines at once, so a longer
    // metric name must be measured against that one.
    char line[160];
    for (size_t i = 0; i < kBounds.size(); ++i) {
        cumulative += buckets[i].load(std::memory_order_relaxed);
        std::snprintf(line, sizeof line, "%s_bucket{le=\"%g\"} %llu\n", name.c_str(), kBounds[i],
                      static_cast<unsigned long long>(cumulative));
        out += line;
    }
    // The +Inf line and the count print this same total, so they agree even while other threads
    // are observing.
    cumulative += buckets[kBounds.size()].load(std::memory_order_relaxed);
    std::snprintf(line, sizeof line, "%s_bucket{le=\"+Inf\"} %llu\n%s_sum %.9f\n%s_count %llu\n", name.c_str(),
                  static_cast<unsigned long long>(cumulative), name.c_str(),
                  static_cast<double>(sumNs.load(std::memory_order_relaxed)) / 1e9, name.c_str(),
                  static_cast<unsigned long long>(cumulative));
    out += line;
}

namespace {

void Counter(std::string& out, const char* name, const char* help, uint64_t value) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n" + name + " " +
           std::to_string(value) + "\n";
}

}  // namespace

std::string Metrics::Text(size_t open) const {
    std::string out;
    out.reserve(4096);
    out += "# HELP varkun_connections Connections open now.\n# TYPE varkun_connections gauge\nvarkun_connections " +
           std::to_string(open) + "\n";
    Counter(out, "varkun_connections_opened_total", "Connections accepted.",
            connectionsOpened.load(std::memory_order_relaxed));
    Counter(out, "varkun_connections_refused_total", "Connections refused at the connection limit.",
            connectionsRefused.load(std::memory_order_relaxed));
    out += "# HELP varkun_requests_total Requests handled, by operation.\n# TYPE varkun_requests_total counter\n";
    // Each operation gets a line even at zero. The cast from index to Op relies on the enum
    // running without gaps from 0 to SignOut, which is how kOps is derived.
    for (size_t i = 0; i < kOps; ++i)
        out += std::string("varkun_requests_total{op=\"") + wire::OpName(static_cast<wire::Op>(i)) + "\"} " +
               std::to_string(requests[i].load(std::memory_order_relaxed)) + "\n";
    out += "# HELP varkun_request_errors_total Requests answered with an error, by operation.\n"
           "# TYPE varkun_request_errors_total counter\n";
    for (size_t i = 0; i < kOps; ++i)
        out += std::string("varkun_request_errors_total{op=\"") + wire::OpName(static_cast<wire::Op>(i)) + "\"} " +
               std::to_string(errors[i].load(std::memory_order_relaxed)) + "\n";
    Counter(out, "varkun_bad_messages_total", "Messages that were not a request.",
            badMessages.load(std::memory_order_relaxed));
    Counter(out, "varkun_sign_in_refusals_total", "Sign-ins refused during a cool-down, the password unchecked.",
            signInRefusals.load(std::memory_order_relaxed));
    Counter(out, "varkun_sign_in_failures_total", "Sign-ins with a wrong login name or password.",
            signInFailures.load(std::memory_order_relaxed));
    Counter(out, "varkun_store_errors_total", "Reads and writes the store failed.",
            storeErrors.load(std::memory_order_relaxed));
    out += "# HELP varkun_write_seconds Time of a write, its listeners told.\n# TYPE varkun_write_seconds histogram\n";
    writes.Write(out, "varkun_write_seconds");
    out += "# HELP varkun_fanout_seconds Time to tell the listeners of a change.\n"
           "# TYPE varkun_fanout_seconds histogram\n";
    fanOut.Write(out, "varkun_fanout_seconds");
    return out;
}

std::optional<HttpResponse> AnswerOperatorPage(const HttpRequest& request, TreeStore& tree, Metrics& metrics,
                                               size_t openConnections) {
    const std::string_view target(request.target().data(), request.target().size());
    // Without a "?" find gives npos and substr keeps the whole target; "/metrics?x=1" is cut to
    // "/metrics".
    const std::string_view route = target.substr(0, target.find('?'));
    if (route != "/healthz" && route != "/metrics") return std::nullopt;
    HttpResponse r{http::status::ok, request.version()};
    r.set(http::field::cache_control, "no-store");
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        r.result(http::status::method_not_allowed);
        r.set(http::field::content_type, "text/plain; charset=utf-8");
        r.body() = "GET only\n";
        return r;
    }
    if (route == "/metrics") {
        r.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
        r.body() = metrics.Text(openConnections);
        return r;
    }
    // Ready: the store answers a read of a small node.
    r.set(http::field::content_type, "text/plain; charset=utf-8");
    // What matters is that the read succeeds, not what it finds: PgTreeStore reads an absent node
    // as a successful null, so an empty database is ready too.
    const platform::ReadResult read = tree.Read(platform::TreePath::Parse("Varkun/Settings/Versiyon"), {});
    if (read.Succeeded()) {
        r.body() = "ready\n";
    } else {
        // A failed probe also counts as a store error, so frequent probing of a dead database
        // raises that counter.
        metrics.StoreError();
        r.result(http::status::service_unavailable);
        r.body() = "the store does not answer: " + read.error + "\n";
    }
    return r;
}

}  // namespace server
