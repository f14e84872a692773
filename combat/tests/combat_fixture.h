// A small world for combat tests: frames of 1/64 s with one fixed step each,
// a player with a hook, a camera with a hook, and helpers for candidates and
// recorded target-changed events.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "combat/targeting.h"
#include "platform/engine/input.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "platform/framework/hooks.h"
#include "platform/framework/time_layers.h"
#include "platform/framework/variables.h"
#include "platform/physics/physics.h"
#include "platform/presentation/camera.h"
#include "platform/presentation/render.h"

namespace combat_test {

using namespace Brastoke::Combat;
using platform::SceneObject;

constexpr double kFrame = 1.0 / 64.0;

class CombatWorld : public ::testing::Test {
protected:
    void SetUp() override {
        platform::TimeLayers::Reset();
        platform::Random::InitState(7);
        platform::Random::SeedFreshGenerators(11);
        platform::Input::Reset();
        platform::GlobalVariables::Clear();
        world = std::make_unique<platform::World>();
        world->SetFixedDeltaTime(kFrame);
        changedHandle = Targetable::AddListenerOnTargetChanged(
            [this](SceneObject* o) { changes.push_back(o ? o->Name() : std::string("-")); });
    }
    void TearDown() override {
        Targetable::RemoveListenerOnTargetChanged(changedHandle);
        world.reset();
        platform::Input::Reset();
        platform::TimeLayers::Reset();
    }

    void Step(int frames = 1) { world->StepFrames(frames, kFrame); }

    SceneObject& MakePlayer(const glm::vec3& position = glm::vec3(0.0f)) {
        SceneObject& o = world->CreateObject("Player");
        o.SetTag("Player");
        o.SetPosition(position);
        o.AddComponent<platform::PlayerHook>();
        return o;
    }

    // A camera at `position` looking along +z, registered with the camera hook.
    SceneObject& MakeCamera(const glm::vec3& position = {0.0f, 1.0f, -10.0f}) {
        SceneObject& o = world->CreateObject("Camera");
        o.SetTag("MainCamera");
        o.SetPosition(position);
        o.AddComponent<platform::Camera>();
        o.AddComponent<platform::CameraHook>();
        return o;
    }

    // A candidate: a solid sphere, a renderer and a targetable.
    Targetable& MakeCandidate(const std::string& name, const glm::vec3& position, float radius = 0.5f) {
        SceneObject& o = world->CreateObject(name);
        o.SetPosition(position);
        o.AddComponent<platform::SphereCollider>().radius = radius;
        o.AddComponent<platform::MeshRenderer>();
        return o.AddComponent<Targetable>();
    }

    std::unique_ptr<platform::World> world;
    std::vector<std::string> changes;  // names of the targets announced, "-" for a release
    platform::EventHandle changedHandle = 0;
};

}  // namespace combat_test
