// The side quests' fighter roster (fighters.json) with arbitrary contents:
// read whole or refused with the roster kept, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "arena/arena.h"
#include "fuzz_check.h"
#include "platform/engine/log.h"

namespace {

std::filesystem::path File() {
    static const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                              ("varkun-fuzz-fighters-" + std::to_string(::getpid()) + ".json");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::Log::SetSink([](const platform::LogEntry&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const size_t before = arena::Fighters().duelists.size();
    {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (!arena::LoadFighters(File())) FUZZ_CHECK(arena::Fighters().duelists.size() == before);  // kept
    return 0;
}
