// The candidates of overlaps in an axis-aligned box: everything an overlap
// query inside the box reports is among them, under the same mask and
// trigger rules, and the count tells when they did not all fit.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "physics_contract.h"

using namespace platform;
using namespace physics_test;

TEST_P(PhysicsContract, BoundsCandidatesHoldEveryOverlapInsideThem) {
    Sphere("ball", {0.4f, 0.2f, 0.1f}, 0.3f);
    Box("crate", {-0.6f, 0.1f, 0.5f}, {0.4f, 0.2f, 0.6f}).Owner().SetEulerAngles({0, 35, 10});
    auto& pillar = Make("pillar", {0.2f, -0.3f, -0.7f}).AddComponent<CapsuleCollider>();
    pillar.radius = 0.2f;
    pillar.height = 1.4f;
    pillar.direction = 0;
    pillar.Owner().SetEulerAngles({0, 0, 60});
    Sphere("ghost", {0, 0, 0}, 0.5f, /*trigger=*/true);
    Sphere("masked", {-0.2f, 0.4f, -0.2f}, 0.3f, false, 3);
    Box("far", {9, 9, 9}, glm::vec3(0.5f));

    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-1.2f, 1.2f), size(0.02f, 0.6f), angle(-180, 180);
    const int mask = ~(1 << 3);
    int found = 0;
    for (int i = 0; i < 300; ++i) {
        const glm::vec3 center{place(random), place(random), place(random)};
        const glm::vec3 half{size(random), size(random), size(random)};
        const glm::quat rotation = glm::quat(glm::radians(glm::vec3(angle(random), angle(random), angle(random))));
        const glm::mat3 basis = glm::mat3_cast(rotation);
        const glm::vec3 reach = glm::abs(basis[0]) * half.x + glm::abs(basis[1]) * half.y + glm::abs(basis[2]) * half.z;
        Collider* candidates[16];
        const int n = Physics::OverlapBoundsNonAlloc(center - reach, center + reach, candidates, mask,
                                                     QueryTriggerInteraction::Ignore);
        ASSERT_LE(n, 16);
        const std::vector<Collider*> among(candidates, candidates + n);
        for (Collider* c : among) {
            EXPECT_NE(NameOf(c), "ghost");
            EXPECT_NE(NameOf(c), "masked");
            EXPECT_NE(NameOf(c), "far");
        }
        for (Collider* c : Physics::OverlapBox(center, half, rotation, mask, QueryTriggerInteraction::Ignore)) {
            ++found;
            EXPECT_NE(std::find(among.begin(), among.end(), c), among.end()) << NameOf(c) << " in box " << i;
        }
    }
    EXPECT_GT(found, 100);  // the boxes did find things to check

    // What the trigger and mask rules let in, and a count beyond the buffer.
    Collider* one[1];
    EXPECT_EQ(Physics::OverlapBoundsNonAlloc({-2, -2, -2}, {2, 2, 2}, one, Physics::AllLayers, QueryTriggerInteraction::Collide), 5);
    EXPECT_EQ(Physics::OverlapBoundsNonAlloc({-2, -2, -2}, {2, 2, 2}, one, mask, QueryTriggerInteraction::Ignore), 3);
    EXPECT_EQ(Physics::OverlapBoundsNonAlloc({5, 5, 5}, {6, 6, 6}, one), 0);
    EXPECT_EQ(Physics::OverlapBoundsNonAlloc({8, 8, 8}, {8.8f, 8.8f, 8.8f}, one), 1);
    EXPECT_EQ(NameOf(one[0]), "far");
}
