// A small world for melee tests: fighters with a character, an animation
// part with a humanoid rig, a body collider and a melee component; a sword
// whose model carries a box blade; clips of chosen lengths. Frames are
// 1/64 s with one fixed step each, so every time below is exact.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "melee/blade.h"
#include "melee/character_melee.h"
#include "melee/melee_clip.h"
#include "melee/melee_weapon.h"
#include "platform/character/animator.h"
#include "platform/character/character.h"
#include "platform/engine/input.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "platform/framework/sound.h"
#include "platform/framework/time_layers.h"
#include "platform/framework/variables.h"
#include "platform/physics/collider.h"

namespace melee_test {

using namespace Korvane::Melee;

constexpr double kFrame = 1.0 / 64.0;

// A clip whose animation lasts `length` seconds; no hit pause unless asked.
inline MeleeClipRef MakeClip(const std::string& name, float length) {
    auto clip = std::make_shared<MeleeClip>();
    clip->name = name;
    auto animation = std::make_shared<platform::AnimationClip>();
    animation->name = name;
    animation->length = length;
    clip->animationClip = animation;
    clip->hitPause = false;
    return clip;
}

inline MeleeClipRef MakeReaction(const std::string& name, float length,
                                 MeleeClip::Posture posture = MeleeClip::Posture::Stagger) {
    MeleeClipRef clip = MakeClip(name, length);
    clip->posture = posture;
    return clip;
}

// A model whose blade is configured by `setup` (box mode by default).
inline platform::Template BladeModel(const std::string& name,
                                     std::function<void(BladeComponent&)> setup = {}) {
    return platform::Template{name, [name, setup](platform::SceneObject& o) {
                                  o.SetName(name);
                                  BladeComponent& blade = o.AddComponent<BladeComponent>();
                                  if (setup) setup(blade);
                              }};
}

inline MeleeWeaponRef MakeSword(std::vector<Combo> combos = {}) {
    auto sword = std::make_shared<MeleeWeapon>();
    sword->name = "Sword";
    sword->modelTemplate = BladeModel("SwordModel");
    sword->combos = std::move(combos);
    return sword;
}

inline MeleeShieldRef MakeShield() {
    auto shield = std::make_shared<MeleeShield>();
    shield->name = "Shield";
    return shield;
}

inline Combo MakeCombo(std::vector<ActionKey> keys, MeleeClipRef clip,
                       ComboCondition condition = ComboCondition::None) {
    Combo c;
    c.combo = std::move(keys);
    c.meleeClip = std::move(clip);
    c.condition = condition;
    return c;
}

class MeleeWorld : public ::testing::Test {
protected:
    void SetUp() override {
        platform::TimeLayers::Reset();
        platform::Random::InitState(7);
        platform::SoundPlayer::Clear();
        platform::Input::Reset();
        platform::GlobalVariables::Clear();
        world = std::make_unique<platform::World>();
        world->SetFixedDeltaTime(kFrame);
    }
    void TearDown() override {
        world.reset();
        platform::TimeLayers::Reset();
        platform::Input::Reset();
    }

    // A fighter standing at `position`, turned `yaw` degrees about the up axis.
    CharacterMelee& MakeFighter(const std::string& name, const glm::vec3& position = glm::vec3(0.0f),
                                float yaw = 0.0f) {
        platform::SceneObject& o = world->CreateObject(name);
        o.SetPosition(position);
        o.SetEulerAngles({0.0f, yaw, 0.0f});
        o.AddComponent<platform::Character>();
        o.AddComponent<platform::CharacterAnimator>().BuildHumanoidSkeleton();
        auto& body = o.AddComponent<platform::CapsuleCollider>();
        body.center = {0.0f, 0.9f, 0.0f};
        body.radius = 0.4f;
        body.height = 1.8f;
        return o.AddComponent<CharacterMelee>();
    }

    void Step(int frames = 1) { world->StepFrames(frames, kFrame); }
    void StepSeconds(double seconds) { Step(static_cast<int>(seconds / kFrame + 0.5)); }
    // Steps until `done` holds; false after `maxSeconds` of real time.
    bool StepUntil(const std::function<bool()>& done, double maxSeconds = 10.0) {
        return world->StepUntil(done, kFrame, maxSeconds);
    }
    double Now() const { return world->GameTime(); }

    // Draws and steps until the draw has finished.
    void DrawNow(CharacterMelee& melee, MeleeWeaponRef weapon, MeleeShieldRef shield = nullptr) {
        platform::RoutineHandle draw = melee.StartRoutine(melee.Draw(std::move(weapon), std::move(shield)));
        ASSERT_TRUE(StepUntil([&] { return !draw.IsRunning(); }));
        ASSERT_NE(melee.currentWeapon, nullptr);
        Step();
    }

    std::unique_ptr<platform::World> world;
};

}  // namespace melee_test
