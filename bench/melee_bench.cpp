// Melee: one frame of a brawl of armed characters (pairs face to face, one of
// each pair attacking with a three-step combo while the other raises its
// guard, roles swapping every two seconds; box-mode blades with trails),
// beside the same characters unarmed as the baseline, so the difference is
// what melee costs. "per_character" divides the frame by the fighters;
// "allocations_per_frame" counts the heap allocations of the timed frames.
// BM_Brawl_Armed runs 100 to 800 fighters, to show how the cost per fighter
// grows with the crowd. BM_Brawl_Armed_Counted runs 32 frames once, with
// callgrind's collection on for those frames only, for instruction counts:
//   valgrind --tool=callgrind --collect-atstart=no melee_bench
//     --benchmark_filter=Counted/fighters:400/   (instructions / 32 / 400)
// The "auto sync" variants run with the physics default, where every query
// first re-reads all colliders' transforms; the others sync once per fixed
// step.
//
// BM_Brawl_Digest runs 400 frames of the 200-fighter brawl once and reports
// a digest of every fighter's place, turn, poise and phase after each frame
// (and of the attacks and staggers), to show two builds fight the same fight.
//
// Then the strike check of one blade against 100 candidate objects around it,
// in each capture mode (a consecutive capture, so box mode tests its five
// predicted boxes and segment mode sweeps).
// links: varkun_melee
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "melee/blade.h"
#include "melee/character_melee.h"
#include "melee/melee_clip.h"
#include "melee/melee_weapon.h"
#include "platform/character/animator.h"
#include "platform/character/character.h"
#include "platform/engine/allocation_counter.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/time_layers.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"

using namespace Korvane::Melee;


namespace {

constexpr double kFrame = 1.0 / 64.0;

MeleeClipRef Clip(const std::string& name, float length, MeleeClip::Posture posture = MeleeClip::Posture::Steady) {
    auto clip = std::make_shared<MeleeClip>();
    clip->name = name;
    auto animation = std::make_shared<platform::AnimationClip>();
    animation->name = name;
    animation->length = length;
    clip->animationClip = animation;
    clip->posture = posture;
    clip->hitPause = false;  // a global slow-down would only stretch the run
    return clip;
}

struct Armoury {
    MeleeWeaponRef sword = std::make_shared<MeleeWeapon>();
    MeleeShieldRef shield = std::make_shared<MeleeShield>();
    Armoury() {
        sword->modelTemplate = platform::Template{"Sword", [](platform::SceneObject& o) { o.AddComponent<BladeComponent>(); }};
        auto slash = Clip("Slash", 0.6f), backhand = Clip("Backhand", 0.6f), finisher = Clip("Finisher", 0.8f);
        Combo a, aa, aaa;
        a.meleeClip = slash;
        aa.combo = {ActionKey::A, ActionKey::A};
        aa.meleeClip = backhand;
        aaa.combo = {ActionKey::A, ActionKey::A, ActionKey::A};
        aaa.meleeClip = finisher;
        sword->combos = {a, aa, aaa};
        sword->groundHitReactionsFront = {Clip("Flinch", 0.3f, MeleeClip::Posture::Stagger),
                                          Clip("Flinch2", 0.3f, MeleeClip::Posture::Stagger)};
        sword->knockbackReaction = {Clip("Knockdown", 0.6f, MeleeClip::Posture::Stagger)};
        shield->blockingHitReaction = {Clip("Parry", 0.2f)};
    }
};

struct Brawl {
    std::unique_ptr<platform::World> world;
    std::vector<CharacterMelee*> fighters;
    Armoury armoury;
    int frame = 0;
    long attacks = 0, staggers = 0;  // to show the brawl is a fight

    int fighterCount;

    Brawl(bool armed, bool autoSync, int count) : fighterCount(count) {
        platform::TimeLayers::Reset();
        world = std::make_unique<platform::World>();
        world->SetFixedDeltaTime(kFrame);
        platform::Physics::SetAutoSyncTransforms(autoSync);
        for (int i = 0; i < fighterCount; ++i) {
            const int pair = i / 2;
            const bool south = i % 2 == 0;
            platform::SceneObject& o = world->CreateObject("Fighter");
            o.SetPosition({static_cast<float>(pair % 10) * 4.0f, 0.0f,
                           static_cast<float>(pair / 10) * 4.0f + (south ? 0.0f : 1.2f)});
            o.SetEulerAngles({0.0f, south ? 0.0f : 180.0f, 0.0f});
            o.AddComponent<platform::Character>();
            o.AddComponent<platform::CharacterAnimator>().BuildHumanoidSkeleton();
            auto& body = o.AddComponent<platform::CapsuleCollider>();
            body.center = {0.0f, 0.9f, 0.0f};
            body.radius = 0.4f;
            body.height = 1.8f;
            if (armed) {
                CharacterMelee& melee = o.AddComponent<CharacterMelee>();
                melee.EventAttack.Add([this](MeleeClip*) { ++attacks; });
                melee.EventStagger.Add([this] { ++staggers; });
                melee.StartRoutine(melee.Draw(armoury.sword, armoury.shield));
                fighters.push_back(&melee);
            }
        }
        world->StepFrames(64, kFrame);  // drawn, poise gathering
    }
    ~Brawl() {
        world.reset();
        platform::TimeLayers::Reset();
        platform::Physics::SetAutoSyncTransforms(true);
    }

    void Frame() {
        const bool swap = (frame / 128) % 2 == 1;
        for (size_t i = 0; i < fighters.size(); ++i) {
            const bool attacks = ((i % 2) == 0) != swap;
            if (attacks) fighters[i]->Execute(ActionKey::A);
            else fighters[i]->StartBlocking();
        }
        world->Step(kFrame);
        ++frame;
    }
};

void RunBrawl(benchmark::State& state, bool armed, bool autoSync, int count) {
    platform::Log::SetMinimumLevel(platform::LogLevel::Error);
    Brawl brawl(armed, autoSync, count);
    for (int i = 0; i < 256; ++i) brawl.Frame();  // a role swap each way: every buffer at its size
    const long attacksBefore = brawl.attacks, staggersBefore = brawl.staggers;
    const long allocationsBefore = platform::allocation_counter::Count();
    CALLGRIND_TOGGLE_COLLECT;
    for (auto _ : state) brawl.Frame();
    CALLGRIND_TOGGLE_COLLECT;
    const double frames = static_cast<double>(state.iterations());
    state.counters["allocations_per_frame"] = static_cast<double>(platform::allocation_counter::Count() - allocationsBefore) / frames;
    state.counters["attacks_per_frame"] = static_cast<double>(brawl.attacks - attacksBefore) / frames;
    state.counters["staggers_per_frame"] = static_cast<double>(brawl.staggers - staggersBefore) / frames;
    state.counters["per_character"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Brawl_Armed(benchmark::State& state) { RunBrawl(state, true, false, static_cast<int>(state.range(0))); }
void BM_Brawl200_Armed(benchmark::State& state) { RunBrawl(state, true, false, 200); }
void BM_Brawl200_Unarmed(benchmark::State& state) { RunBrawl(state, false, false, 200); }
void BM_Brawl200_Armed_AutoSync(benchmark::State& state) { RunBrawl(state, true, true, 200); }
void BM_Brawl200_Unarmed_AutoSync(benchmark::State& state) { RunBrawl(state, false, true, 200); }
BENCHMARK(BM_Brawl_Armed)->ArgName("fighters")->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMicrosecond);
void BM_Brawl_Armed_Counted(benchmark::State& state) { BM_Brawl_Armed(state); }
BENCHMARK(BM_Brawl_Armed_Counted)
    ->ArgName("fighters")
    ->Arg(100)
    ->Arg(400)
    ->Arg(800)
    ->Iterations(32)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Brawl200_Armed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Brawl200_Unarmed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Brawl200_Armed_AutoSync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Brawl200_Unarmed_AutoSync)->Unit(benchmark::kMicrosecond);

void BM_Brawl_Digest(benchmark::State& state) {
    platform::Log::SetMinimumLevel(platform::LogLevel::Error);
    uint32_t digest = 2166136261u;
    const auto mix = [&digest](const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i) digest = (digest ^ static_cast<const unsigned char*>(data)[i]) * 16777619u;
    };
    for (auto _ : state) {
        Brawl brawl(true, false, 200);
        for (int f = 0; f < 400; ++f) {
            brawl.Frame();
            for (CharacterMelee* m : brawl.fighters) {
                const glm::vec3 p = m->Owner().Position();
                const glm::quat q = m->Owner().Rotation();
                const float poise = m->Poise();
                const int phase = m->GetCurrentPhase();
                mix(&p, sizeof p);
                mix(&q, sizeof q);
                mix(&poise, sizeof poise);
                mix(&phase, sizeof phase);
            }
        }
        mix(&brawl.attacks, sizeof brawl.attacks);
        mix(&brawl.staggers, sizeof brawl.staggers);
    }
    state.counters["digest"] = static_cast<double>(digest);
}
BENCHMARK(BM_Brawl_Digest)->Iterations(1)->Unit(benchmark::kMillisecond);

// One blade swinging through a cluster of 100 boxes.
void BM_StrikeCheck100(benchmark::State& state) {
    const auto mode = static_cast<BladeComponent::CaptureHitModes>(state.range(0));
    platform::World world;
    world.SetFixedDeltaTime(kFrame);
    platform::Physics::SetAutoSyncTransforms(false);
    for (int i = 0; i < 100; ++i) {
        platform::SceneObject& o = world.CreateObject("Candidate");
        o.SetPosition({static_cast<float>(i % 5) * 0.3f - 0.6f, static_cast<float>((i / 5) % 4) * 0.3f - 0.45f,
                       static_cast<float>(i / 20) * 0.3f});
        o.AddComponent<platform::BoxCollider>().size = glm::vec3(0.1f);
    }
    platform::SceneObject& holder = world.CreateObject("Blade");
    holder.SetPosition({0.0f, 0.15f, 0.0f});  // level with a row of candidates
    BladeComponent& blade = holder.AddComponent<BladeComponent>();
    blade.captureHits = mode;
    blade.enableWeaponTrail = false;
    world.Step(kFrame);
    platform::Physics::SyncTransforms();
    float angle = 0.0f;
    size_t found = 0;
    blade.CaptureHits();
    for (auto _ : state) {
        state.PauseTiming();
        world.Step(kFrame);  // the next frame, so the capture continues its run
        angle += 3.0f;
        holder.SetEulerAngles({0.0f, angle, 0.0f});
        platform::Physics::SyncTransforms();
        state.ResumeTiming();
        found += blade.CaptureHits().size();
    }
    benchmark::DoNotOptimize(found);
    state.counters["found_per_capture"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    platform::Physics::SetAutoSyncTransforms(true);
}
// mode: 0 segment, 1 sphere, 2 box
BENCHMARK(BM_StrikeCheck100)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode")->Unit(benchmark::kMicrosecond);

}  // namespace
