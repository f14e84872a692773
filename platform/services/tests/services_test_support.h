// Small helpers for the services tests: a private temporary folder and
// synchronous wrappers that drain a queue until an answer has arrived.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/engine/dispatch.h"
#include "platform/services/tree_database.h"

namespace platform::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varkun-services-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

// Issues a read and drains `queue` once; the answer must have arrived by then.
inline ReadResult Read(MainThreadQueue& queue, const std::function<void(ReadCallback)>& issue) {
    std::optional<ReadResult> answer;
    issue([&](const ReadResult& r) { answer = r; });
    queue.Drain();
    if (!answer) {
        ADD_FAILURE() << "no answer after one drain";
        return ReadResult{TaskResult::Fault("no answer"), {}};
    }
    return *answer;
}

inline ReadResult Read(MainThreadQueue& queue, const DatabaseReference& ref) {
    return Read(queue, [&](ReadCallback cb) { ref.GetValue(std::move(cb)); });
}

inline TaskResult Write(MainThreadQueue& queue, const std::function<void(WriteCallback)>& issue) {
    std::optional<TaskResult> answer;
    issue([&](const TaskResult& r) { answer = r; });
    queue.Drain();
    if (!answer) {
        ADD_FAILURE() << "no write completion after one drain";
        return TaskResult::Fault("no answer");
    }
    return *answer;
}

}  // namespace platform::testing
