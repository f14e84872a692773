// What the server counts for its operators, and the two HTTP pages that show
// it on the server's port:
//
//   GET /healthz   200 "ready" when the store answers a read, else 503 and why
//   GET /metrics   the counters below in the Prometheus text format (0.0.4)
//
// Every counter is a relaxed atomic: counting costs a few uncontended
// additions a request, and a scrape reads them without stopping anyone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/services/remote_protocol.h"
#include "server/admin_http.h"
#include "server/tree_store.h"

namespace server {

// A latency histogram with fixed buckets (seconds), from 100 µs to 2.5 s.
class Histogram {
public:
    static constexpr std::array<double, 14> kBounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
                                                       0.025,  0.05,    0.1,    0.25,  0.5,    1.0,  2.5};
    void Observe(double seconds);
    // The metric's lines: NAME_bucket{le=".."}, NAME_sum, NAME_count.
    void Write(std::string& out, const std::string& name) const;

private:
    std::array<std::atomic<uint64_t>, kBounds.size() + 1> buckets{};  // the last: above every bound
    std::atomic<uint64_t> sumNs{0};
};

class Metrics {
public:
    static constexpr size_t kOps = static_cast<size_t>(platform::wire::Op::SignOut) + 1;

    void Request(platform::wire::Op op) { Add(requests[Index(op)]); }
    void Error(platform::wire::Op op) { Add(errors[Index(op)]); }
    void BadMessage() { Add(badMessages); }
    void ConnectionOpened() { Add(connectionsOpened); }
    void ConnectionRefused() { Add(connectionsRefused); }
    void SignInRefused() { Add(signInRefusals); }
    void SignInFailed() { Add(signInFailures); }
    void StoreError() { Add(storeErrors); }
    void WriteTook(double seconds) { writes.Observe(seconds); }
    void FanOutTook(double seconds) { fanOut.Observe(seconds); }

    // The page; `open` is the number of connections open now.
    std::string Text(size_t open) const;

private:
    static size_t Index(platform::wire::Op op) { return std::min(static_cast<size_t>(op), kOps - 1); }
    static void Add(std::atomic<uint64_t>& c) { c.fetch_add(1, std::memory_order_relaxed); }

    std::array<std::atomic<uint64_t>, kOps> requests{}, errors{};
    std::atomic<uint64_t> badMessages{0}, connectionsOpened{0}, connectionsRefused{0}, signInRefusals{0},
        signInFailures{0}, storeErrors{0};
    Histogram writes, fanOut;
};

// /healthz and /metrics; nothing for any other page (the admin page's turn).
std::optional<HttpResponse> AnswerOperatorPage(const HttpRequest& request, TreeStore& tree, Metrics& metrics,
                                               size_t openConnections);

}  // namespace server
