// The physics contract suite: every test runs against each physics back end
// instantiated with INSTANTIATE_TEST_SUITE_P(…, PhysicsContract, …) — the
// headless one in bullet_contract_test.cpp; a port adds a line for its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/engine/world.h"
#include "platform/physics/physics.h"

namespace physics_test {

// The suite's parameter. The name ends up in the generated test names, so GoogleTest needs it
// unique and made only of letters, digits and underscores.
struct Backend {
    std::string name;
    platform::PhysicsWorldFactory factory;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Backend.
inline void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

// Fixed step 1/64 s and frames of 1/64 s: one fixed step a frame, exactly.
constexpr double kStep = 1.0 / 64.0;

class PhysicsContract : public ::testing::TestWithParam<Backend> {
protected:
    // The factory goes in before the World is built, so that the world under test can only get its
    // physics from this back end.
    void SetUp() override {
        platform::SetPhysicsWorldFactory(GetParam().factory);
        world = std::make_unique<platform::World>();
        world->SetFixedDeltaTime(kStep);
    }
    // The world goes first, while its factory is still set; clearing the factory then keeps this
    // back end out of the next test.
    void TearDown() override {
        world.reset();
        platform::SetPhysicsWorldFactory({});
    }

    platform::SceneObject& Make(const std::string& name, const glm::vec3& position, int layer = 0) {
        platform::SceneObject& o = world->CreateObject(name);
        o.SetPosition(position);
        o.SetLayer(layer);
        return o;
    }
    platform::SphereCollider& Sphere(const std::string& name, const glm::vec3& position, float radius,
                                     bool trigger = false, int layer = 0) {
        auto& c = Make(name, position, layer).AddComponent<platform::SphereCollider>();
        c.radius = radius;
        c.isTrigger = trigger;
        return c;
    }
    // Takes full edge lengths, not the half extents of OverlapBox: a height of 1 centred at y =
    // -0.5 puts the top at y = 0.
    platform::BoxCollider& Box(const std::string& name, const glm::vec3& position, const glm::vec3& size,
                               bool trigger = false, int layer = 0) {
        auto& c = Make(name, position, layer).AddComponent<platform::BoxCollider>();
        c.size = size;
        c.isTrigger = trigger;
        return c;
    }

    std::unique_ptr<platform::World> world;
};

// A null collider gives a name too, so a missed hit fails a comparison instead of crashing.
inline std::string NameOf(const platform::Collider* c) { return c ? c->Owner().Name() : std::string("<none>"); }

// Keeps the order and any duplicates, so comparing the result also checks how the hits were
// sorted.
inline std::vector<std::string> Names(const std::vector<platform::RaycastHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(NameOf(h.collider));
    return out;
}

inline std::vector<std::string> Names(const std::vector<platform::Collider*>& found) {
    std::vector<std::string> out;
    for (const auto* c : found) out.push_back(NameOf(c));
    return out;
}

}  // namespace physics_test
