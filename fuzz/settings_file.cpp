// Stored settings read back from damaged or hostile bytes: a file that is not
// a settings object is kept aside and the settings start empty; entries of an
// unknown shape are skipped; nothing crashes, and a value stored afterwards
// reads back after a restart.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "platform/engine/application.h"
#include "platform/engine/log.h"
#include "platform/engine/settings.h"

namespace {

std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        return base / ("varkun-fuzz-settings-" + std::to_string(::getpid()));
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::Log::SetMinimumLevel(platform::LogLevel::Error);
    platform::Log::SetSink([](const platform::LogEntry&) {});
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    std::filesystem::create_directories(Folder());
    platform::DataFolder::SetRoot(Folder());
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = Folder() / "settings.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::Settings::Reload();
    (void)platform::Settings::GetString("name");
    (void)platform::Settings::GetInt("count");
    (void)platform::Settings::GetFloat("volume");
    const bool had = platform::Settings::HasKey("keep");
    const std::string kept = platform::Settings::GetString("keep", "\x01");
    FUZZ_CHECK(platform::Settings::SetInt("count", 7));
    platform::Settings::Reload();
    FUZZ_CHECK(platform::Settings::GetInt("count") == 7);
    // Other entries survive the write.
    FUZZ_CHECK(platform::Settings::HasKey("keep") == had);
    FUZZ_CHECK(platform::Settings::GetString("keep", "\x01") == kept);
    std::error_code ec;
    std::filesystem::path aside = file;
    aside += ".unreadable";
    std::filesystem::remove(aside, ec);
    return 0;
}
