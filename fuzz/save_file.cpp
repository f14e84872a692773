// Save files read back from damaged or hostile bytes. A file that is not of
// the save system's shape is reported, moved aside intact and read as no
// data; the reader never crashes, and a save written afterwards reads back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/framework/save_system.h"

namespace {

class Probe final : public platform::ISaveable {
public:
    std::string GetUniqueName() override { return "probe"; }
    std::string GetSaveDataType() override { return "probe-data"; }
    std::optional<nlohmann::json> GetSaveData() override { return nlohmann::json{{"n", 42}}; }
    void ResetData() override {}
    void OnLoad(const platform::SaveData* data) override {
        loads++;
        if (data) (void)data->data.dump();
    }
    int loads = 0;
};

std::filesystem::path Folder() {
    // In memory when the machine has it: the target writes a file per input.
    static const std::filesystem::path folder = [] {
        std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        return base / ("varkun-fuzz-save-" + std::to_string(::getpid()));
    }();
    return folder;
}

void Put(const std::filesystem::path& file, const uint8_t* data, size_t size) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::Log::SetMinimumLevel(platform::LogLevel::Error);
    platform::Log::SetSink([](const platform::LogEntry&) {});
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The save system.
    platform::SaveSystem& saves = platform::SaveSystem::Instance();
    saves.Reset();
    saves.SetFolder(Folder() / "saves");
    Put(saves.ProfileFile(0), data, size);
    Probe probe;
    saves.Register(probe);
    const bool clean = saves.Load();
    FUZZ_CHECK(probe.loads == 1);
    if (!clean) {
        // Moved aside byte for byte.
        std::filesystem::path aside = saves.ProfileFile(0);
        aside += ".corrupt";
        const std::optional<std::string> kept = platform::ReadFile(aside);
        FUZZ_CHECK(kept && *kept == std::string(reinterpret_cast<const char*>(data), size));
        std::filesystem::remove(aside);
    }
    FUZZ_CHECK(saves.Save());
    saves.Reset();
    saves.SetFolder(Folder() / "saves");
    Probe again;
    saves.Register(again);
    FUZZ_CHECK(saves.Load());
    const std::optional<platform::SaveData> stored = saves.Stored("probe");
    FUZZ_CHECK(stored && stored->type == "probe-data" && stored->data == nlohmann::json({{"n", 42}}));
    saves.Reset();
    return 0;
}
