// The kept session file (cloud-session.key) with arbitrary contents: it gives
// a session only with a well-formed token and account, or nothing.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "platform/engine/log.h"
#include "platform/services/file_credential_store.h"
#include "platform/services/remote_services.h"

namespace {

std::filesystem::path File() {
    static const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                              ("varkun-fuzz-session-" + std::to_string(::getpid()) + ".key");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::Log::SetSink([](const platform::LogEntry&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto kept = platform::LoadKeptSession(platform::FileCredentialStore(File()));
    if (kept) {
        FUZZ_CHECK(kept->token.size() == 64);
        for (char c : kept->token) FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(c)));
        FUZZ_CHECK(!kept->user.userId.empty() && kept->user.userId.size() <= 128);
    }
    return 0;
}
