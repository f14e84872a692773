// The remote client's reading of whole server frames: never a crash, and
// what it hands on has the shape the answer handlers read (their json reads
// would throw on a field of another type).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/services/remote_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const platform::ServerFrame f = platform::ReadServerFrame(std::string(reinterpret_cast<const char*>(data), size));
    using Kind = platform::ServerFrame::Kind;
    if (f.kind == Kind::Unusable) return 0;
    const nlohmann::json& m = f.message;
    FUZZ_CHECK(m.is_object());
    FUZZ_CHECK(!m.contains("lost") && !m.contains("canceled"));
    // The reads the services make of every answer and event.
    (void)m.value("ok", false);
    (void)m.value("retry", false);
    (void)m.value("token", std::string());
    (void)m.value("error", std::string());
    if (f.kind == Kind::Answer) FUZZ_CHECK(m.value("id", uint64_t{0}) == f.number);
    if (auto u = m.find("user"); u != m.end()) {
        (void)u->value("userId", std::string());
        (void)u->value("email", std::string());
    }
    return 0;
}
