// The side quests' fighter roster (fighters.json) with arbitrary contents:
// read whole with every fighter in range, or refused with a reason, never a
// crash. Read from memory by the same code that reads the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "arena/arena.h"
#include "fuzz_check.h"

namespace {

void CheckKind(const arena::FighterKind& k) {
    FUZZ_CHECK(k.maxHealth > 0.0f && k.minD >= 0.0f && k.maxD >= k.minD && k.critx >= 0.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    arena::Roster read;
    platform::ContentErrors errors;
    if (!arena::ReadFightersText(std::string(reinterpret_cast<const char*>(data), size), "fighters.json", read, errors)) {
        FUZZ_CHECK(!errors.All().empty());
        return 0;
    }
    FUZZ_CHECK(errors.All().empty());
    for (const auto& k : read.rebels) CheckKind(k);
    for (const auto& k : read.duelists) CheckKind(k);
    CheckKind(read.captiveGuard);
    CheckKind(read.raider);
    FUZZ_CHECK(!read.raidWaves.empty() && read.raidWaves.size() <= 64);
    for (int n : read.raidWaves) FUZZ_CHECK(n >= 1 && n <= 16);
    return 0;
}
