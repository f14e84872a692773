#include "fault_run.h"

namespace hardening {

nlohmann::json HardenedRun::Read(const std::string& path) {
    nlohmann::json value;
    bool done = false;
    tree->Inner().Get(platform::TreePath::Parse(path), {}, [&](const platform::ReadResult& r) {
        value = r.snapshot.Value();
        done = true;
    });
    FramesUntil([&] { return done; });
    return value;
}

void HardenedRun::Write(const std::string& path, const nlohmann::json& value) {
    bool done = false;
    tree->Inner().Set(platform::TreePath::Parse(path), value, [&](const platform::TaskResult&) { done = true; });
    FramesUntil([&] { return done; });
}

}  // namespace hardening
