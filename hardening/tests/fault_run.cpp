/*
 * Both accessors go to the inner database and turn its callback into a plain call by stepping
 * frames until the flag is set. ReturningPlayer uses Write to prepare a saved account.
 */
#include "fault_run.h"

#include "cloud/record.h"

namespace hardening {

nlohmann::json HardenedRun::Read(const std::string& path) {
    nlohmann::json value;
    bool done = false;
    tree->Inner().Get(platform::TreePath::Parse(path), {}, [&](const platform::ReadResult& r) {
        value = r.snapshot.Value();
        done = true;
    });
    // An answer already in costs no frame: the condition is tested before each step.
    FramesUntil([&] { return done; });
    return value;
}

void HardenedRun::Write(const std::string& path, const nlohmann::json& value) {
    bool done = false;
    tree->Inner().Set(platform::TreePath::Parse(path), value, [&](const platform::TaskResult&) { done = true; });
    FramesUntil([&] { return done; });
}

std::string ReturningPlayer(const std::filesystem::path& folder) {
    HardenedRun run(folder);
    run.Start();
    EXPECT_TRUE(run.FramesUntil([&] { return run.Manager() && run.Manager()->Power == 250 && run.InMainMenu(); }));
    const std::string uid = run.Manager() ? run.Manager()->userId : "";
    run.Write("Varkun/" + cloud::ScoresPath(uid) + "/Level", 12);
    run.Write("Varkun/" + cloud::ScoresPath(uid) + "/HealPot", 7);
    // The run ends here, so the caller can open another on this folder.
    return uid;
}

}  // namespace hardening
