// Random numbers: one shared generator for the game's draws, and freshly
// seeded general-purpose generators. Both are seedable so tests are exact.
#pragma once

#include <cstdint>
#include <random>

namespace platform {

// A small general-purpose generator (64-bit Mersenne twister underneath).
class Rng {
public:
    explicit Rng(uint64_t seed) : engine(seed) {}
    // Starts the sequence of `seed` again, as a generator made with it would.
    void Reseed(uint64_t seed) { engine.Reseed(seed); }
    // A generator seeded from the shared seed source (see Random::SeedFreshGenerators).
    static Rng Fresh();

    float Value();                          // uniform in [0, 1], both ends possible
    float Range(float min, float max);      // uniform in [min, max] (order of the ends does not matter)
    int Range(int min, int maxExclusive);   // uniform in [min, maxExclusive); min when the range is empty
    int Next(int n) { return Range(0, n); } // uniform in [0, n)
    double NextDouble();                    // uniform in [0, 1)
    uint64_t Bits() { return engine(); }

private:
    // The 64-bit Mersenne twister, seeded when it is first drawn from: a
    // reseed that nothing draws from costs nothing (callers that reseed before
    // every calculation mostly run ones that draw nothing).
    class Engine {
    public:
        using result_type = std::mt19937_64::result_type;
        explicit Engine(uint64_t seed) : twister(seed) {}
        static constexpr result_type min() { return std::mt19937_64::min(); }
        static constexpr result_type max() { return std::mt19937_64::max(); }
        void Reseed(uint64_t seed) { pendingSeed = seed, pending = true; }
        result_type operator()() {
            if (pending) twister.seed(pendingSeed), pending = false;
            return twister();
        }

    private:
        std::mt19937_64 twister;
        uint64_t pendingSeed = 0;
        bool pending = false;
    };
    Engine engine;
};

// The engine's shared generator, main thread only.
namespace Random {
float Value();                         // uniform in [0, 1], both ends possible
float Range(float min, float max);     // uniform in [min, max]
int Range(int min, int maxExclusive);  // uniform in [min, maxExclusive)
void InitState(int seed);              // reseeds the shared generator
// Makes Rng::Fresh() deterministic from here on (tests); without it fresh
// generators are seeded from the operating system.
void SeedFreshGenerators(uint64_t seed);
}  // namespace Random

}  // namespace platform
