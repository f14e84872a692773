// Scenario files on arbitrary text: a scenario is read or refused with the
// field at fault, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "autoplay/scenario.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::string error;
    const auto scenario = autoplay::ParseScenario(std::string(reinterpret_cast<const char*>(data), size), error);
    FUZZ_CHECK(scenario.has_value() == error.empty());
    return 0;
}
