// The frame loop's cost per component against a plain loop of virtual calls
// over the same objects.
// links: varkun_platform_engine
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/engine/world.h"

using namespace platform;

// Two concrete types, alternating, and outside an anonymous namespace, so that
// neither loop can see through the virtual call.
struct Tickable {
    virtual ~Tickable() = default;
    virtual void Tick() = 0;
};

class EmptyUpdateA : public Component, public Tickable {
public:
    void Tick() override { benchmark::DoNotOptimize(this); }

protected:
    void Update() override { benchmark::DoNotOptimize(this); }
};
class EmptyUpdateB : public Component, public Tickable {
public:
    void Tick() override { benchmark::DoNotOptimize(this); }

protected:
    void Update() override { benchmark::DoNotOptimize(this); }
};
// Overrides nothing: the loop drops it from the per-frame lists.
class Idle : public Component {};

namespace {

std::vector<Tickable*> Populate(World& world, int count, int kinds) {
    std::vector<Tickable*> made;
    for (int i = 0; i < count; ++i) {
        SceneObject& o = world.CreateObject("o");
        if (i % kinds)
            made.push_back(&o.AddComponent<EmptyUpdateA>());
        else
            made.push_back(&o.AddComponent<EmptyUpdateB>());
    }
    return made;
}

void BM_FrameLoop_EmptyUpdate(benchmark::State& state) {
    World world;
    world.SetFixedDeltaTime(1.0);  // no fixed steps in these frames
    Populate(world, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    world.Step(1.0 / 64);
    for (auto _ : state) world.Step(1.0 / 1024);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The baseline: one virtual call on each of the same components, from a plain vector.
void BM_PlainVirtualLoop(benchmark::State& state) {
    World world;
    std::vector<Tickable*> objects = Populate(world, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        for (Tickable* o : objects) o->Tick();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FrameLoop_IdleComponents(benchmark::State& state) {
    World world;
    world.SetFixedDeltaTime(1.0);
    for (int i = 0; i < state.range(0); ++i) world.CreateObject("o").AddComponent<Idle>();
    world.Step(1.0 / 64);
    for (auto _ : state) world.Step(1.0 / 1024);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Second argument: how many concrete types alternate (1: one type, 2: two).
BENCHMARK(BM_PlainVirtualLoop)->Args({10000, 1})->Args({10000, 2});
BENCHMARK(BM_FrameLoop_EmptyUpdate)->Args({10000, 1})->Args({10000, 2});
BENCHMARK(BM_FrameLoop_IdleComponents)->Arg(10000);
