// Spawning: a trigger volume that owns pools of inactive instances and brings
// them to life, placed by a pattern, when its target walks in; and takes them
// away again when the target has gone far enough from all of them.
//
// Frame order: the trigger messages (enter, stay, exit) arrive in the fixed
// step; Update checks for cleared or distant instances and runs the respawn
// cooldown. Instances are made once at start and only moved and toggled.
#pragma once

#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/world.h"
#include "platform/framework/action.h"
#include "platform/framework/selectors.h"

namespace Brastoke::Combat {

// Poisson-disk sampling on the plane (Bridson's method with a background grid).
// Stateless; every draw comes from the engine's shared generator.
class PoissonDiskSampling {
public:
    static constexpr float DOUBLE_PI = 6.2831855f;
    static constexpr float SQUARE_ROOT_OF_TWO = 1.4142135f;

    struct Settings {
        glm::vec2 TopLeft{0.0f}, LowerRight{0.0f}, Center{0.0f}, Dimensions{0.0f};
        std::optional<float> RejectionSqDistance;
        float MinimumDistance = 0.0f;
        float CellSize = 0.0f;
        int GridWidth = 0, GridHeight = 0;
    };
    struct State {
        // GridWidth × GridHeight cells, row by row, with a border of two empty
        // cells on every side; an empty cell holds NaN in both coordinates.
        std::vector<glm::vec2> Grid;
        std::vector<glm::vec2> ActivePoints;
        std::vector<glm::vec2> Points;
    };

    // Points of the disc around `center`, no two closer than `minimumDistance`;
    // `pointsPerIteration` attempts around every active point.
    static std::vector<glm::vec2> SampleCircle(const glm::vec2& center, float radius, float minimumDistance,
                                               int pointsPerIteration = 30);
    static std::vector<glm::vec2> SampleRectangle(const glm::vec2& topLeft, const glm::vec2& lowerRight,
                                                  float minimumDistance, int pointsPerIteration = 30);
    // A spacing that is not positive and finite, or a rectangle that is not
    // finite, yields no points (logged): the grid could not be sized.
    // Where a candidate may lie: TopLeft.x <= x < LowerRight.x and TopLeft.y < y < LowerRight.y
    // (the lower x edge belongs to the area, the lower y edge does not).
    static bool IsInsideRectangle(const Settings& settings, const glm::vec2& q) {
        return q.x >= settings.TopLeft.x && q.x < settings.LowerRight.x && q.y > settings.TopLeft.y &&
               q.y < settings.LowerRight.y;
    }
    static std::vector<glm::vec2> Sample(const glm::vec2& topLeft, const glm::vec2& lowerRight,
                                         std::optional<float> rejectionDistance, float minimumDistance,
                                         int pointsPerIteration);
};

class SpawnPattern {
public:
    enum class PatternType : int32_t { Default = 0, Spiral = 1, RandomWithOverlap = 2, AtSpawnerOrigin = 3 };

    PatternType patternType = PatternType::Default;
    float poissonDiskSamplingMinimumSpacing = 1.0f;  // m
    float poissonDiskSamplingRadius = 5.0f;          // m
    bool isPoissonDiskSamplingStaticForEverySpawn = false;
    std::vector<glm::vec3> spawnPoints;              // world positions of the last spawn
    float spiralSpacingOffset = 1.0f;                // m
    bool isRandomPositionStaticForEverySpawn = false;
    int32_t randomSeed = 1;
    glm::vec3 maxRandomPositionOffset{10.0f, 0.0f, 10.0f};
    glm::vec3 minRandomPositionOffset{-10.0f, 0.0f, -10.0f};

    // "Poisson-disk Sampling", "Spiral", "Random", "At Spawner Origin", else "Unknown".
    std::string ToString() const;
    bool IsPoissonDiskSampling() const { return patternType == PatternType::Default; }
    bool IsSpiral() const { return patternType == PatternType::Spiral; }
    bool IsRandom() const { return patternType == PatternType::RandomWithOverlap; }
    bool IsAtSpawnerOrigin() const { return patternType == PatternType::AtSpawnerOrigin; }
};

struct Spawnable {
    platform::Template objectTemplate;
    int32_t quantity = 0;
    int32_t weight = 0;
    std::vector<platform::Ref<platform::SceneObject>> InstancePool;

    // A random permutation of the pool (a fresh uniform key per instance).
    void ShuffleInstances();
};

class Spawner : public platform::Component {
public:
    platform::ObjectSelector targetObject;  // default: the player
    bool isSnapToGroundEnabled = true;
    SpawnPattern spawnPattern;
    bool isSpawnPeriodicallyEnabled = false;
    float periodicSpawnInSeconds = 1.0f;
    int32_t periodicSkipChance = 0;  // percent
    float periodicSpawnAfterSkipInSeconds = 1.0f;
    bool isRespawningEnabled = true;
    bool isRespawnCooldownEnabled = true;
    int32_t respawnCooldownInSeconds = 10;
    bool isDespawnByDistanceEnabled = true;
    bool isDespawnDistanceAutoCalculated = true;
    float despawnDistanceFromClosestSpawnable = 0.0f;  // m
    std::vector<Spawnable> spawnables;
    bool isSpawnByWeightEnabled = false;
    // State.
    bool isSpawnActivatable = false;
    bool hasDespawned = false;
    float respawnCooldownCounter = 0.0f;
    float periodicSpawnCounter = 0.0f;
    int32_t periodicSpawnInstanceIndex = 0;

    void Spawn();
    void Despawn();

    // The pool a spawn uses: every instance (getAll, or without weights), or
    // the pool of one spawnable chosen by weight.
    std::vector<platform::SceneObject*> SelectInstancePool(bool getAll);
    // The weighted choice for a roll in [0, sum of weights); -1 when no weight is positive.
    static int ChooseByWeight(const std::vector<Spawnable>& spawnables, int roll);

    void OnTriggerEnter(platform::Collider& other) override;
    void OnTriggerStay(platform::Collider& other) override;
    void OnTriggerExit(platform::Collider& other) override;

protected:
    void Start() override;
    void Update() override;

private:
    bool IsTarget(const platform::Collider& other) const;
    void PlaceByPattern(const std::vector<platform::SceneObject*>& pool);
    void SetInstancesToActiveAndPosition(const std::vector<platform::SceneObject*>& pool, bool limitToSpawnPoints);
    void PlaceInstance(platform::SceneObject& instance, glm::vec3 position);
    void MarkDespawned();
    bool AnyInstance() const;
};

// Visual-scripting actions: Spawn() / Despawn() of the spawner on the selected object.
class SpawnAction : public platform::ActionBase<SpawnAction> {
public:
    platform::ObjectSelector targetObject{platform::ObjectSelector::Type::Object};
    bool InstantExecute(platform::SceneObject* target) override;
};

class DespawnAction : public platform::ActionBase<DespawnAction> {
public:
    platform::ObjectSelector targetObject{platform::ObjectSelector::Type::Object};
    bool InstantExecute(platform::SceneObject* target) override;
};

}  // namespace Brastoke::Combat
