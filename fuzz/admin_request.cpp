// What the admin page sends, on arbitrary bytes: read as the query string of
// a read and as the body of a write, each gives a checked request or a
// reason, and the write check answers every request that reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "server/admin_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    namespace wire = platform::wire;

    wire::Request read;
    if (const std::string why = server::ReadAdminGet(input, read); why.empty()) {
        FUZZ_CHECK(read.op == wire::Op::Get);
        FUZZ_CHECK(read.path.Valid());
    }

    wire::Request write;
    if (const std::string why = server::ReadAdminSet(input, write); why.empty()) {
        FUZZ_CHECK(write.op == wire::Op::Set);
        FUZZ_CHECK(write.path.Valid());
        FUZZ_CHECK(wire::WireValueError(write.value).empty());
        if (server::AdminWriteError(write).empty()) {
            const auto& keys = write.path.Keys();
            FUZZ_CHECK(keys.size() == 3 || keys.size() == 4);
            FUZZ_CHECK(write.value.is_null() || write.value.is_string() || write.value.is_number_integer());
        }
    }
    return 0;
}
