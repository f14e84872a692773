// Runs the physics contract suite against the headless back end.
#include "physics_contract.h"

using physics_test::PhysicsContract;

INSTANTIATE_TEST_SUITE_P(Headless, PhysicsContract,
                         ::testing::Values(physics_test::Backend{"Bullet", &platform::MakeBulletPhysicsWorld}),
                         [](const auto& info) { return info.param.name; });
