// Rigid bodies in the fixed step, and the character controller's Move.
#include <cmath>

#include "physics_contract.h"

using namespace platform;
using namespace physics_test;

namespace {

constexpr float kG = 9.81f;

// The body's height after n fixed steps of dt from rest (velocity first, then position).
float FallenAfter(int n, float dt) { return kG * dt * dt * static_cast<float>(n) * static_cast<float>(n + 1) / 2.0f; }

}  // namespace

TEST_P(PhysicsContract, BodiesFallUnderGravityOnlyWhenTheyUseIt) {
    Rigidbody& falling = Sphere("falling", {0, 100, 0}, 0.5f).Owner().AddComponent<Rigidbody>();
    Rigidbody& floating = Sphere("floating", {10, 100, 0}, 0.5f).Owner().AddComponent<Rigidbody>();
    floating.useGravity = false;
    Rigidbody& kinematic = Sphere("kinematic", {20, 100, 0}, 0.5f).Owner().AddComponent<Rigidbody>();
    kinematic.isKinematic = true;
    world->StepFrames(64, kStep);  // one second
    EXPECT_NEAR(falling.Velocity().y, -kG, 1e-3f);
    EXPECT_NEAR(falling.Owner().Position().y, 100.0f - FallenAfter(64, static_cast<float>(kStep)), 1e-3f);
    EXPECT_NEAR(falling.Owner().Position().y, 100.0f - 0.5f * kG, 0.1f);  // the exact fall, within a step's worth
    EXPECT_EQ(floating.Owner().Position(), glm::vec3(10, 100, 0));
    EXPECT_EQ(floating.Velocity(), glm::vec3(0.0f));
    EXPECT_EQ(kinematic.Owner().Position(), glm::vec3(20, 100, 0));
    // The collider moved with the body: a query finds it where the body is now.
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 1, 0}, hit));
    EXPECT_EQ(NameOf(hit.collider), "falling");
    EXPECT_NEAR(hit.point.y, falling.Owner().Position().y - 0.5f, 1e-3f);
}

TEST_P(PhysicsContract, ForcesImpulsesAndVelocity) {
    struct Case {
        ForceMode mode;
        glm::vec3 force;
        glm::vec3 velocityAtOnce;       // before any step
        glm::vec3 velocityAfterAStep;
    };
    const float dt = static_cast<float>(kStep);
    const Case cases[] = {
        {ForceMode::Impulse, {4, 0, 0}, {2, 0, 0}, {2, 0, 0}},  // mass 2
        {ForceMode::VelocityChange, {4, 0, 0}, {4, 0, 0}, {4, 0, 0}},
        {ForceMode::Force, {4, 0, 0}, {0, 0, 0}, {2 * dt, 0, 0}},
        {ForceMode::Acceleration, {4, 0, 0}, {0, 0, 0}, {4 * dt, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Rigidbody& body = Sphere("body", {0, 0, 0}, 0.5f).Owner().AddComponent<Rigidbody>();
        body.mass = 2.0f;
        body.useGravity = false;
        body.AddForce(c.force, c.mode);
        EXPECT_EQ(body.Velocity(), c.velocityAtOnce);
        world->Step(kStep);
        EXPECT_NEAR(body.Velocity().x, c.velocityAfterAStep.x, 1e-5f);
        EXPECT_NEAR(body.Owner().Position().x, c.velocityAfterAStep.x * dt, 1e-5f);
        world->Destroy(body.Owner());
    }
    Rigidbody& body = Sphere("set", {0, 0, 0}, 0.5f).Owner().AddComponent<Rigidbody>();
    body.useGravity = false;
    body.SetVelocity({0, 0, 3});
    world->StepFrames(64, kStep);
    EXPECT_NEAR(body.Owner().Position().z, 3.0f, 1e-4f);
    // A rotation move takes effect in the next fixed step.
    const glm::quat turned = AngleAxis(90, {0, 1, 0});
    body.MoveRotation(turned);
    EXPECT_EQ(body.Owner().Rotation(), glm::quat(1, 0, 0, 0));
    world->Step(kStep);
    EXPECT_NEAR(glm::dot(body.Owner().Rotation(), turned), 1.0f, 1e-5f);
    // Game code moving the object teleports the body.
    body.Owner().SetPosition({50, 0, 0});
    world->Step(kStep);
    EXPECT_NEAR(body.Owner().Position().x, 50.0f, 1e-4f);
}

TEST_P(PhysicsContract, ABodyComesToRestOnAFloor) {
    Box("floor", {0, -0.5f, 0}, {20, 1, 20});  // top at y = 0
    Rigidbody& ball = Sphere("ball", {0, 3, 0}, 0.5f).Owner().AddComponent<Rigidbody>();
    Rigidbody& crate = Box("crate", {4, 2, 0}, {1, 1, 1}).Owner().AddComponent<Rigidbody>();
    world->StepFrames(3 * 64, kStep);
    EXPECT_NEAR(ball.Owner().Position().y, 0.5f, 0.02f);
    EXPECT_NEAR(ball.Velocity().y, 0.0f, 0.05f);
    EXPECT_NEAR(crate.Owner().Position().y, 0.5f, 0.02f);
}

TEST_P(PhysicsContract, CharacterIsBlockedByAWallAndSlidesAlongIt) {
    Box("wall", {3, 0, 0}, {1, 10, 10});  // face at x = 2.5
    auto& cc = Make("hero", {0, 0, 0}).AddComponent<CharacterController>();
    for (int i = 0; i < 60; ++i) cc.Move({0.1f, 0, 0});
    const float stop = 2.5f - cc.radius - cc.skinWidth;
    EXPECT_NEAR(cc.Owner().Position().x, stop, 0.01f);
    EXPECT_EQ(cc.Flags(), CollisionSides);
    EXPECT_FALSE(cc.IsGrounded());
    // Pushing diagonally into the wall keeps the motion along it.
    cc.Move({0.3f, 0, 0.4f});
    EXPECT_NEAR(cc.Owner().Position().x, stop, 0.01f);
    EXPECT_NEAR(cc.Owner().Position().z, 0.4f, 0.01f);
    // Queries see the controller's capsule where it went.
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(cc.Owner().Position(), {1, 0, 0}, hit));
    EXPECT_EQ(NameOf(hit.collider), "wall");  // starts inside the capsule: the capsule is not hit
    ASSERT_TRUE(Physics::Raycast({-5, 0, 0.4f}, {1, 0, 0}, hit));
    EXPECT_EQ(NameOf(hit.collider), "hero");
    EXPECT_NEAR(hit.point.x, stop - cc.radius, 1e-3f);
}

TEST_P(PhysicsContract, CharacterFallsOntoAFloorAndIsGrounded) {
    Box("floor", {0, -0.5f, 0}, {20, 1, 20});  // top at y = 0
    Sphere("trigger", {0, 0.5f, 0}, 3.0f, /*trigger=*/true);  // triggers never stop it
    auto& cc = Make("hero", {0, 3, 0}).AddComponent<CharacterController>();
    float vy = 0;
    for (int frame = 0; frame < 128; ++frame) {
        vy -= kG * static_cast<float>(kStep);
        cc.Move({0, vy * static_cast<float>(kStep), 0});
        if (cc.IsGrounded()) vy = 0;
        world->Step(kStep);
    }
    EXPECT_TRUE(cc.IsGrounded());
    EXPECT_EQ(cc.Flags(), CollisionBelow);
    EXPECT_NEAR(cc.Owner().Position().y, 1.0f + cc.skinWidth, 0.01f);  // capsule bottom a skin above the top
    // Walking on: still grounded while moving down a little every frame.
    cc.Move({0.5f, -0.01f, 0});
    EXPECT_TRUE(cc.IsGrounded());
    EXPECT_NEAR(cc.Owner().Position().x, 0.5f, 1e-3f);
    // Over the edge there is nothing below.
    cc.Owner().SetPosition({30, 3, 0});
    cc.Move({0, -0.5f, 0});
    EXPECT_FALSE(cc.IsGrounded());
    EXPECT_NEAR(cc.Owner().Position().y, 2.5f, 1e-4f);
}

TEST_P(PhysicsContract, AFallingBodyPassesThroughATriggerVolume) {
    struct Counter : Component {
        int enters = 0, stays = 0, exits = 0;
        void OnTriggerEnter(Collider&) override { ++enters; }
        void OnTriggerStay(Collider&) override { ++stays; }
        void OnTriggerExit(Collider&) override { ++exits; }
    };
    auto& volume = Box("volume", {0, 50, 0}, {4, 2, 4}, true).Owner().AddComponent<Counter>();
    SceneObject& ball = Sphere("ball", {0, 60, 0}, 0.5f).Owner();
    ball.AddComponent<Rigidbody>();
    world->StepFrames(64, kStep);  // 4.9 m down: above the volume's top at 51.5
    EXPECT_EQ(volume.enters, 0);
    world->StepFrames(64, kStep);  // 19.6 m down in all: through and out below 49
    EXPECT_EQ(volume.enters, 1);
    EXPECT_GT(volume.stays, 0);
    EXPECT_EQ(volume.exits, 1);
    EXPECT_LT(ball.Position().y, 48.5f);
}
