// Values of the tree store: JSON from outside is written into the embedded
// store and read back, and the game's readers take the answer apart. A write
// is refused with a reason or applied; what is read back, written again,
// reads back the same; integer texts parse exactly as their digits say.
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cloud/record.h"
#include "fuzz_check.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"
#include "platform/services/embedded_tree_database.h"
#include "platform/services/tree_path.h"

namespace {

// Write and Read drain this queue themselves, so the store's answers are delivered on the fuzzing
// thread before either helper returns.
platform::MainThreadQueue queue;
std::shared_ptr<platform::EmbeddedTreeDatabase> store;

// The process id in the name keeps fuzzing processes that run side by side from opening one
// another's database. The file lies in memory where /dev/shm exists.
std::filesystem::path StoreFile() {
    std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    return base / ("varkun-fuzz-tree-" + std::to_string(::getpid()) + ".db");
}

// Turns the store's callback into a plain return value. The result starts as a fault, so a
// callback that does not come during Drain counts as a failed write and not as a success.
platform::TaskResult Write(const platform::TreePath& path, const nlohmann::json& value) {
    platform::TaskResult out = platform::TaskResult::Fault("no answer");
    // The callback writes to a local by reference, which holds only because the queue is drained
    // before this function returns.
    store->Set(path, value, [&](const platform::TaskResult& r) { out = r; });
    queue.Drain();
    return out;
}

platform::ReadResult Read(const platform::TreePath& path) {
    platform::ReadResult out;
    out.status = platform::TaskStatus::Faulted;
    out.error = "no answer";
    store->Get(path, {}, [&](const platform::ReadResult& r) { out = r; });
    queue.Drain();
    return out;
}

// Reads each node as several types and drops the results: the point is that a value of the wrong
// type must not throw or crash.
void Walk(const platform::DataSnapshot& node, int depth) {
    (void)node.Text();
    (void)cloud::ReadInt(node, "Level");
    (void)cloud::ReadLong(node, "Date");
    (void)cloud::ReadText(node, "Name");
    // Bounds the recursion on deeply nested JSON. Nodes down to depth 41 are still read, but the
    // children of that last level are not visited.
    if (depth > 40) return;
    for (const platform::DataSnapshot& child : node.Children()) {
        // A child is reachable by its key when the key is a valid one (raw JSON may hold any).
        if (platform::KeyError(child.Key()).empty()) FUZZ_CHECK(node.HasChild(child.Key()) == child.Exists());
        Walk(child, depth + 1);
    }
}

// Compares both integer parsers with a reference built on std::from_chars, for acceptance as well
// as for the value.
void CheckIntegerText(std::string_view text) {
    int32_t small = 0;
    int64_t big = 0;
    const bool okSmall = cloud::ParseInt32(text, small);
    const bool okBig = cloud::ParseInt64(text, big);
    // Reference: one optional sign, then one or more decimal digits, in range.
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    // An empty text or a lone sign leaves no digits and must be refused. So must "+-5", because
    // only one sign is taken off.
    bool wellFormed = !digits.empty();
    for (char c : digits) wellFormed = wellFormed && c >= '0' && c <= '9';
    int64_t expected = 0;
    bool inRange = false;
    if (wellFormed) {
        // std::from_chars accepts a minus but no plus, so the sign is rebuilt: "+12" is read as
        // "12" and "-12" stays "-12".
        const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
        const auto [end, ec] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), expected);
        // 9223372036854775808 is well formed but one above the 64-bit maximum, so it ends here
        // with inRange false.
        inRange = ec == std::errc() && end == signedDigits.data() + signedDigits.size();
    }
    FUZZ_CHECK(okBig == (wellFormed && inRange));
    if (okBig) FUZZ_CHECK(big == expected);
    // The narrow parser must agree with the wide one inside the 32-bit range: 2147483647 passes
    // both, 2147483648 only the wide one.
    FUZZ_CHECK(okSmall == (okBig && big >= INT32_MIN && big <= INT32_MAX));
    if (okSmall) FUZZ_CHECK(small == big);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::Log::SetMinimumLevel(platform::LogLevel::Error);
    platform::Log::SetSink([](const platform::LogEntry&) {});
    std::error_code ec;
    std::filesystem::remove(StoreFile(), ec);
    platform::EmbeddedTreeOptions options;
    options.file = StoreFile();
    options.queue = &queue;
    // A fixed time makes the same input behave the same on each run.
    options.clock = [] { return int64_t{1700000000000}; };
    store = platform::EmbeddedTreeDatabase::Open(options);
    // Registered after the globals were constructed, so it runs before their destructors: the
    // store closes while its queue still exists, and the files are removed after that.
    std::atexit([] {
        store.reset();
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::path file = StoreFile();
            file += suffix;
            std::filesystem::remove(file, ignored);
        }
    });
    if (!store->IsOpen()) {
        std::fprintf(stderr, "store: %s\n", store->OpenError().c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The longest text in the 64-bit range without leading zeros, -9223372036854775808, has 20
    // characters, so 24 bytes reach both limits and the overflow just past them.
    if (size <= 24) CheckIntegerText(text);

    // With exceptions turned off, bad JSON comes back as a discarded value.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    // The raw value is walked before the store sees it, so the readers also meet shapes that the
    // store may refuse.
    Walk(platform::DataSnapshot("root", value), 0);

    const platform::TreePath path = platform::TreePath::Parse("Varkun/Scores/fuzz");
    const platform::TaskResult written = Write(path, value);
    if (!written.Succeeded()) {
        FUZZ_CHECK(written.Faulted() && !written.error.empty());
        return 0;
    }
    const platform::ReadResult first = Read(path);
    FUZZ_CHECK(first.Succeeded());
    Walk(first.snapshot, 0);
    // The second round starts from what the store gave back, so the check does not demand that the
    // store keep the input's exact form.
    const nlohmann::json stored = first.snapshot.Value();
    FUZZ_CHECK(Write(path, stored).Succeeded());
    const platform::ReadResult second = Read(path);
    FUZZ_CHECK(second.Succeeded());
    FUZZ_CHECK(second.snapshot.Value() == stored);
    // Written last so that this input's value does not stay behind for the next one.
    Write(path, nullptr);
    return 0;
}
