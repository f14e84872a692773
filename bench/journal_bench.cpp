// The remote client's write journal: what one write costs it (its record when
// made, its answer's record when acknowledged), side by side with encoding the
// write's frame, which every write pays anyway, and with the embedded store's
// own single-value write for scale.
// links: varkun_platform_services
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/services/embedded_tree_database.h"
#include "platform/services/remote_protocol.h"
#include "platform/services/write_journal.h"

namespace {

using nlohmann::json;

struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varkun-journal-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

platform::wire::Request LevelWrite(int level) {
    platform::wire::Request r;
    r.id = 42;
    r.op = platform::wire::Op::Set;
    r.path = platform::TreePath::Parse("Varkun/Scores/Uid000000000000000000000001/Level");
    r.value = level;
    return r;
}

void BM_EncodeFrame(benchmark::State& state) {
    int level = 0;
    for (auto _ : state) benchmark::DoNotOptimize(platform::wire::Dump(platform::wire::EncodeRequest(LevelWrite(++level))));
}
BENCHMARK(BM_EncodeFrame)->Unit(benchmark::kMicrosecond);

// A write and its acknowledgement, with one to a hundred writes open at a time.
void BM_JournalWriteAndAnswer(benchmark::State& state) {
    Folder folder;
    std::string error;
    auto journal = platform::WriteJournal::Open(folder.path / "journal", error);
    if (!journal) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int open = static_cast<int>(state.range(0));
    std::vector<uint64_t> inFlight;
    int level = 0;
    for (auto _ : state) {
        inFlight.push_back(journal->Add("Uid000000000000000000000001", platform::wire::EncodeRequest(LevelWrite(++level))));
        if (static_cast<int>(inFlight.size()) >= open) {
            journal->Settle(inFlight.front());
            inFlight.erase(inFlight.begin());
        }
    }
}
BENCHMARK(BM_JournalWriteAndAnswer)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_EmbeddedStoreWrite(benchmark::State& state) {
    Folder folder;
    platform::MainThreadQueue queue;
    platform::EmbeddedTreeOptions options;
    options.file = folder.path / "cloud.db";
    options.queue = &queue;
    auto db = platform::EmbeddedTreeDatabase::Open(options);
    int level = 0;
    for (auto _ : state) {
        bool done = false;
        db->GetReference("Varkun/Scores/u/Level").SetValue(++level, [&](const platform::TaskResult&) { done = true; });
        while (!done) queue.Drain();
    }
}
BENCHMARK(BM_EmbeddedStoreWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
