// The profile file reader on untrusted bytes. A file it accepts must survive
// a write and a second read unchanged (except what the writer never writes),
// and its text rendering must not trip over what the file held.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "game/profile/profile_file.h"
#include "game/profile/save_kull_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string why;
    std::optional<SaveKull> record = profile::Decode(bytes, &why);
    if (!record) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    (void)profile::Render(*record);

    const std::vector<uint8_t> written = profile::Encode(*record);
    const std::string_view writtenBytes(reinterpret_cast<const char*>(written.data()), written.size());
    std::optional<SaveKull> again = profile::Decode(writtenBytes);
    FUZZ_CHECK(again.has_value());
    SaveKull expected = *record;
    expected.savedPassword.reset();
    expected.proPicInd2 = 0;
    expected.updateIndex = 0;
    FUZZ_CHECK(*again == expected);
    // The canonical layout is a fixed point of read-then-write.
    const std::vector<uint8_t> rewritten = profile::Encode(*again);
    FUZZ_CHECK(rewritten == written);
    return 0;
}
