// Combat layer: Poisson-disk sampling of a disc of radius 50 with spacing 1
// (30 attempts) against a plain textbook version of Bridson's method written
// here; and a targeter with 500 candidates inside its sphere, cycling every frame.
// links: varkun_combat
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "combat/spawning.h"
#include "combat/targeting.h"
#include "platform/engine/input.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "platform/framework/hooks.h"
#include "platform/physics/physics.h"

using namespace Brastoke::Combat;

namespace {

// Bridson's algorithm as the textbooks give it: a grid of point indices, a
// random active point, k candidates in the annulus [r, 2r], the full 5 × 5
// neighbourhood, restricted to a disc.
std::vector<glm::vec2> TextbookBridson(glm::vec2 center, float radius, float r, int k, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float cell = r / std::sqrt(2.0f);
    const glm::vec2 origin = center - glm::vec2(radius);
    const int w = static_cast<int>(2.0f * radius / cell) + 1;
    std::vector<int> grid(static_cast<size_t>(w) * w, -1);
    std::vector<glm::vec2> points;
    std::vector<int> active;
    const auto cellOf = [&](const glm::vec2& p, int& gx, int& gy) {
        gx = std::clamp(static_cast<int>((p.x - origin.x) / cell), 0, w - 1);
        gy = std::clamp(static_cast<int>((p.y - origin.y) / cell), 0, w - 1);
    };
    const auto add = [&](const glm::vec2& p) {
        int gx, gy;
        cellOf(p, gx, gy);
        grid[static_cast<size_t>(gy) * w + gx] = static_cast<int>(points.size());
        active.push_back(static_cast<int>(points.size()));
        points.push_back(p);
    };
    glm::vec2 first;
    do first = origin + glm::vec2(unit(rng), unit(rng)) * (2.0f * radius);
    while (glm::distance(first, center) > radius);
    add(first);
    while (!active.empty()) {
        std::uniform_int_distribution<size_t> pick(0, active.size() - 1);
        const size_t i = pick(rng);
        const glm::vec2 a = points[static_cast<size_t>(active[i])];
        bool found = false;
        for (int n = 0; n < k; ++n) {
            const float rho = r * (1.0f + unit(rng));
            const float phi = 6.2831855f * unit(rng);
            const glm::vec2 q = a + rho * glm::vec2(std::cos(phi), std::sin(phi));
            if (glm::distance(q, center) > radius) continue;
            int gx, gy;
            cellOf(q, gx, gy);
            bool ok = true;
            for (int y = std::max(0, gy - 2); y <= std::min(w - 1, gy + 2) && ok; ++y)
                for (int x = std::max(0, gx - 2); x <= std::min(w - 1, gx + 2) && ok; ++x) {
                    const int j = grid[static_cast<size_t>(y) * w + x];
                    if (j >= 0 && glm::distance(points[static_cast<size_t>(j)], q) < r) ok = false;
                }
            if (!ok) continue;
            add(q);
            found = true;
        }
        if (!found) {
            active[i] = active.back();
            active.pop_back();
        }
    }
    return points;
}

void PerPoint(benchmark::State& state, size_t points) {
    state.counters["points"] = static_cast<double>(points);
    state.counters["per_point"] = benchmark::Counter(static_cast<double>(points),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_PoissonDiskSampling_SampleCircle(benchmark::State& state) {
    platform::Random::InitState(1);
    size_t points = 0;
    for (auto _ : state) {
        auto result = PoissonDiskSampling::SampleCircle({0.0f, 0.0f}, 50.0f, 1.0f, 30);
        points = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    PerPoint(state, points);
}
BENCHMARK(BM_PoissonDiskSampling_SampleCircle)->Unit(benchmark::kMillisecond);

void BM_TextbookBridson(benchmark::State& state) {
    std::mt19937 rng(1);
    size_t points = 0;
    for (auto _ : state) {
        auto result = TextbookBridson({0.0f, 0.0f}, 50.0f, 1.0f, 30, rng);
        points = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    PerPoint(state, points);
}
BENCHMARK(BM_TextbookBridson)->Unit(benchmark::kMillisecond);

// A player with a targeter (radius 30) and 500 candidates spread inside its sphere.
struct TargetingScene {
    platform::World world;
    Targeter* targeter = nullptr;

    TargetingScene() {
        platform::Random::InitState(3);
        world.SetFixedDeltaTime(1.0 / 64.0);
        platform::SceneObject& player = world.CreateObject("Player");
        player.AddComponent<platform::PlayerHook>();
        targeter = &player.AddComponent<Targeter>();
        targeter->isTargetingEnabled = true;
        targeter->onlyTargetVisibleToCamera = false;
        for (int i = 0; i < 500; ++i) {
            platform::SceneObject& o = world.CreateObject("Candidate");
            const float angle = platform::Random::Range(0.0f, 6.2831855f);
            const float distance = platform::Random::Range(1.0f, 28.0f);
            o.SetPosition({distance * std::cos(angle), 0.0f, distance * std::sin(angle)});
            o.AddComponent<platform::SphereCollider>().radius = 0.3f;
            o.AddComponent<Targetable>();
        }
        world.StepFrames(2, 1.0 / 64.0);
    }
};

// Whole frames: physics and its 500 trigger stays, then the targeter cycling on the key.
void BM_TargeterFrameCycling500(benchmark::State& state) {
    TargetingScene scene;
    for (auto _ : state) {
        platform::Input::Tap(platform::KeyCode::C);
        scene.world.Step(1.0 / 64.0);
    }
    state.counters["candidates"] = static_cast<double>(scene.targeter->ProximityTargets().size());
    platform::Input::Reset();
}
BENCHMARK(BM_TargeterFrameCycling500)->Unit(benchmark::kMicrosecond);

// The same frames holding the target without cycling (the frame's fixed cost).
void BM_TargeterFrameHolding500(benchmark::State& state) {
    TargetingScene scene;
    for (auto _ : state) scene.world.Step(1.0 / 64.0);
}
BENCHMARK(BM_TargeterFrameHolding500)->Unit(benchmark::kMicrosecond);

// One cycling step alone: filter, stable sort by distance and the pick.
void BM_TargeterCycleToNextTarget500(benchmark::State& state) {
    TargetingScene scene;
    for (auto _ : state) scene.targeter->CycleToNextTarget(false);
}
BENCHMARK(BM_TargeterCycleToNextTarget500)->Unit(benchmark::kMicrosecond);

}  // namespace
