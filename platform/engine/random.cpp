/*
 * Draws random numbers and manages where generators get their seeds. The draws in Random and
 * InitState go to one shared generator, made on first use from std::random_device and used without
 * a lock. Rng::Fresh makes a new generator on each call, seeded from freshSeeds once
 * SeedFreshGenerators has filled it and from the device before that, with freshMutex guarding the
 * choice.
 */
#include "platform/engine/random.h"

#include <mutex>
#include <optional>

namespace platform {
namespace {

// 24 bits of a draw make every float in [0, 1] on a grid of 2^-24, including both ends.
constexpr uint64_t kGrid = (1u << 24);

float Unit(uint64_t bits) { return static_cast<float>(bits % (kGrid + 1)) / static_cast<float>(kGrid); }

Rng& Shared() {
    static Rng rng(static_cast<uint64_t>(std::random_device{}()) << 32 | std::random_device{}());
    return rng;
}

std::mutex freshMutex;
std::optional<std::mt19937_64> freshSeeds;

}  // namespace

Rng Rng::Fresh() {
    std::lock_guard<std::mutex> lock(freshMutex);
    if (freshSeeds) return Rng((*freshSeeds)());
    std::random_device device;
    return Rng(static_cast<uint64_t>(device()) << 32 | device());
}

float Rng::Value() { return Unit(engine()); }

float Rng::Range(float min, float max) {
    if (min > max) std::swap(min, max);
    const float v = min + (max - min) * Value();
    // Rounding in the sum can land just above max, so it is cut back.
    return v > max ? max : v;
}

int Rng::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    // Widened because the span may not fit an int: from -2147483648 to 2147483647 it is
    // 4294967295.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - min);
    std::uniform_int_distribution<uint64_t> pick(0, span - 1);
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(pick(engine)));
}

double Rng::NextDouble() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine); }

namespace Random {
float Value() { return Shared().Value(); }
float Range(float min, float max) { return Shared().Range(min, max); }
int Range(int min, int maxExclusive) { return Shared().Range(min, maxExclusive); }
// Going through uint32_t makes -1 the seed 4294967295 instead of sign-extending it to 64 bits.
void InitState(int seed) { Shared().Reseed(static_cast<uint64_t>(static_cast<uint32_t>(seed))); }
void SeedFreshGenerators(uint64_t seed) {
    std::lock_guard<std::mutex> lock(freshMutex);
    freshSeeds.emplace(seed);
}
}  // namespace Random

}  // namespace platform
