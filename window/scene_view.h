// The world as something to draw: the camera's matrices, lit solids (the
// ground, the yard's walls, every fighter's body, head, facing, weapon and
// shield, spawners, captives), the meshes the presentation layer holds (the
// weapon trails, with their fading colours), hit sparks from the particle
// plays, and the tags over the fighters (name, health bar, the held target).
// Built each frame without any drawing library, so it can be measured and
// tested on its own; the window's GL back end draws it.
//
// The world is left-handed (X right, Y up, Z forward), as its cameras see it.
#pragma once

#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <vector>

#include "frontend/facts.h"
#include "platform/engine/world.h"

namespace platform {
class Mesh;
}

namespace window {

// The colours the window shows the sides in (tests read them off the pixels).
inline constexpr glm::vec4 kHeroColour{0.20f, 0.78f, 0.32f, 1.0f};
inline constexpr glm::vec4 kFoeColour{0.82f, 0.18f, 0.16f, 1.0f};
inline constexpr glm::vec4 kHealthBarColour{0.90f, 0.10f, 0.10f, 1.0f};

struct Solid {
    glm::mat4 model{1.0f};  // a unit cube (-0.5..0.5) to the world
    glm::vec4 colour{1.0f};
};

struct MeshItem {
    const platform::Mesh* mesh = nullptr;
    glm::mat4 model{1.0f};
    glm::vec4 colour{1.0f};
    bool ribbon = false;  // casts no shadow (a trail): unlit and blended, both sides
};

struct Tag {
    glm::vec3 at{0.0f};  // world point over the fighter's head
    std::string name;
    std::optional<frontend::Gauge> health;
    bool hero = false, target = false, defeated = false;
};

// A hit's spark: where its effect played and how long ago.
struct Spark {
    glm::vec3 position{0.0f};  // m, world
    float age = 0.0f;          // s
};

struct DrawList {
    glm::mat4 view{1.0f}, projection{1.0f};
    glm::vec3 eye{0.0f};
    std::vector<Solid> solids;
    std::vector<MeshItem> meshes;
    std::vector<Spark> sparks;  // the hits of the last moment
    std::vector<Tag> tags;
    int striking = 0;  // fighters whose blade is in its strike phase
    void Clear();
};

// A camera for a fight scene that has none: the game's camera controller on
// a "MainCamera" object, following the player, with the combat targeting
// camera given to the player's targeter for while a target is locked. Made
// once a scene (nothing when the scene already has a camera or no player).
void EnsureFightCamera(platform::World& world);

// The fight as it is now, seen from the main camera (or from behind the
// player without one) on a screen of `width` x `height` pixels.
void BuildFightView(platform::World& world, int width, int height, DrawList& out);

// Where a world point lands on a screen of `width` x `height` pixels, y down
// from the top; nothing when it lies behind the camera.
std::optional<glm::vec2> ToScreen(const DrawList& list, const glm::vec3& point, int width, int height);

}  // namespace window
