// The kept session file (cloud-session.key) with arbitrary contents: it gives
// a session only with a well-formed token and account, or nothing. Read from
// memory by the same code that reads the file.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/engine/log.h"
#include "platform/services/remote_services.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::Log::SetSink([](const platform::LogEntry&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    const auto kept = platform::ReadKeptSession(text, "cloud-session.key");
    FUZZ_CHECK(text.find_first_not_of('\0') == std::string::npos);  // wiped
    if (kept) {
        FUZZ_CHECK(kept->token.size() == 64);
        for (char c : kept->token) FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(c)));
        FUZZ_CHECK(!kept->user.userId.empty() && kept->user.userId.size() <= 128);
    }
    return 0;
}
