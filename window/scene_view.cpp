/*
 * Turns the live game world into a flat DrawList of stretched unit cubes, mesh references, sparks
 * and tags, and can give a scene a camera of its own. BuildFightView drives the path: it empties
 * the list, finds the player and the held target, sets the matrices, then walks colliders,
 * spawners, captives, fighters, mesh renderers and particle plays. EnsureFightCamera adds objects
 * to the world, so its camera shapes a view only when it runs before that view is built. ToScreen
 * reads the matrices stored in a list, so the list must be built first. Mesh entries are bare
 * pointers into the world and must be drawn while those meshes live.
 */
#include "window/scene_view.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "combat/cameras.h"
#include "combat/spawning.h"
#include "combat/targeting.h"
#include "melee/blade.h"
#include "melee/character_melee.h"
#include "melee/weapon_trail.h"
#include "platform/character/camera.h"
#include "platform/framework/hooks.h"
#include "platform/physics/collider.h"
#include "platform/presentation/camera.h"
#include "platform/presentation/mesh.h"
#include "platform/presentation/particles.h"
#include "platform/presentation/render.h"

namespace window {

using Korvane::Melee::CharacterMelee;
using platform::SceneObject;

namespace {

// Red, green, blue and alpha, each from 0 to 1. kBlocking is mixed into a fighter's body colour
// instead of replacing it, while kStrike takes the place of kSteel during a strike.
constexpr glm::vec4 kGround{0.36f, 0.42f, 0.30f, 1.0f};
constexpr glm::vec4 kStone{0.55f, 0.53f, 0.50f, 1.0f};
constexpr glm::vec4 kSkin{0.93f, 0.78f, 0.62f, 1.0f};
constexpr glm::vec4 kSteel{0.80f, 0.82f, 0.86f, 1.0f};
constexpr glm::vec4 kStrike{1.00f, 0.95f, 0.35f, 1.0f};
constexpr glm::vec4 kShield{0.45f, 0.30f, 0.16f, 1.0f};
constexpr glm::vec4 kBlocking{0.25f, 0.75f, 0.90f, 1.0f};
constexpr glm::vec4 kDefeated{0.35f, 0.33f, 0.33f, 1.0f};
constexpr glm::vec4 kTargetMark{1.00f, 0.85f, 0.10f, 1.0f};
constexpr glm::vec4 kSpawner{0.75f, 0.25f, 0.80f, 1.0f};
constexpr glm::vec4 kCaptive{0.20f, 0.70f, 0.85f, 1.0f};
constexpr double kSparkSeconds = 0.25;  // a hit's spark shows this long

// Position and rotation without the object's scale, so sizes laid on this frame are plain world
// metres.
glm::mat4 Pose(const SceneObject& o) {
    return glm::translate(glm::mat4(1.0f), o.Position()) * glm::mat4_cast(o.Rotation());
}

// The scale is applied innermost, so `centre` is measured in the frame's own axes and is not
// stretched by `size`. A centre of y 0.55 with a height of 1.1 spans y 0 to 1.1.
glm::mat4 Box(const glm::mat4& frame, const glm::vec3& centre, const glm::vec3& size) {
    return glm::scale(glm::translate(frame, centre), size);
}

// A thin box from a to b (a blade, a trigger's ring piece).
glm::mat4 Beam(const glm::vec3& a, const glm::vec3& b, float thickness) {
    const glm::vec3 d = b - a;
    const float length = glm::length(d);
    // Ends that meet give no direction to divide by, so a small cube marks the spot instead.
    if (length < 1e-5f) return Box(glm::mat4(1.0f), a, glm::vec3(thickness));
    const glm::vec3 z = d / length;
    // The cross product below collapses when both vectors are parallel, so a nearly upright beam
    // takes the X axis as its helper.
    const glm::vec3 helper = std::abs(z.y) < 0.95f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::vec3 x = glm::normalize(glm::cross(helper, z));
    const glm::vec3 y = glm::cross(z, x);
    glm::mat4 m(1.0f);
    // The columns are the beam's own axes: thickness across, full length along z, and the midpoint
    // as origin because the cube is centred. From (0,0,0) to (0,0,2) the z column is (0,0,2) and
    // the origin (0,0,1), which reaches from z 0 to z 2.
    m[0] = glm::vec4(x * thickness, 0.0f);
    m[1] = glm::vec4(y * thickness, 0.0f);
    m[2] = glm::vec4(z * length, 0.0f);
    m[3] = glm::vec4((a + b) * 0.5f, 1.0f);
    return m;
}

// Approximates a level circle with straight beams; the last piece ends at a full turn, where the
// first began. With radius 0.7 and 16 pieces each beam is about 0.27 m long.
void Ring(DrawList& out, const glm::vec3& centre, float radius, const glm::vec4& colour, int pieces) {
    for (int k = 0; k < pieces; ++k) {
        const float a0 = 2.0f * static_cast<float>(M_PI) * static_cast<float>(k) / static_cast<float>(pieces);
        const float a1 = 2.0f * static_cast<float>(M_PI) * static_cast<float>(k + 1) / static_cast<float>(pieces);
        // The lift of 0.03 is half the beam's thickness of 0.06, so the ring rests on the centre's
        // height instead of sinking halfway into it.
        const glm::vec3 p0 = centre + glm::vec3(radius * std::cos(a0), 0.03f, radius * std::sin(a0));
        const glm::vec3 p1 = centre + glm::vec3(radius * std::cos(a1), 0.03f, radius * std::sin(a1));
        out.solids.push_back({Beam(p0, p1, 0.06f), colour});
    }
}

void AddFighter(platform::World& world, DrawList& out, CharacterMelee& m, SceneObject* player, SceneObject* target) {
    SceneObject& o = m.Owner();
    bool defeated = false;
    std::optional<frontend::Gauge> health = frontend::Health(world, o, &defeated);
    // A fighter without a health gauge is never shown as defeated, whatever the flag says.
    defeated = defeated && health.has_value();
    const bool hero = &o == player;
    glm::vec4 body = hero ? kHeroColour : kFoeColour;
    // Order decides the colour: blocking tints the side's colour by 60 percent, then defeat
    // overrides both. A blocking hero's red becomes 0.20 x 0.4 + 0.25 x 0.6 = 0.23.
    if (m.IsBlocking()) body = glm::mix(body, kBlocking, 0.6f);
    if (defeated) body = kDefeated;
    glm::mat4 frame = Pose(o);
    // The quarter turn about X sends the body's up axis backwards and its front upwards. The 0.15
    // lift exceeds half the torso's depth, 0.13, so the torso stays above the ground.
    if (defeated) {
        // Lying on its back, feet where it stood.
        frame = glm::rotate(glm::translate(frame, glm::vec3(0.0f, 0.15f, 0.0f)), -static_cast<float>(M_PI) / 2.0f,
                            glm::vec3(1.0f, 0.0f, 0.0f));
    }
    // The torso narrower than the hands are apart (0.24 m either side), so a held blade shows.
    out.solids.push_back({Box(frame, {0.0f, 0.55f, 0.0f}, {0.4f, 1.1f, 0.26f}), body});
    // The head spans 1.17 to 1.49 m, just above the torso's top at 1.1. The facing piece reaches
    // 0.25 m forward against the head's 0.16, so it sticks out and shows which way the fighter
    // looks.
    out.solids.push_back({Box(frame, {0.0f, 1.33f, 0.0f}, {0.32f, 0.32f, 0.32f}), kSkin});
    out.solids.push_back({Box(frame, {0.0f, 1.36f, 0.2f}, {0.12f, 0.08f, 0.1f}), body});  // the facing
    if (&o == target) Ring(out, o.Position(), 0.7f, kTargetMark, 16);
    if (!defeated) {
        // The weapon and shield where the melee module holds them; the blade from its own ends.
        if (Korvane::Melee::BladeComponent* blade = m.Blade()) {
            // The blade's ends are local to the object that owns it, so they go through that
            // object's transform and the beam follows the swing.
            const glm::vec3 a = blade->Owner().TransformPoint(blade->pointA);
            const glm::vec3 b = blade->Owner().TransformPoint(blade->pointB);
            // Phase 1 counts as the strike: the blade turns yellow, grows thicker and adds to the
            // list's striking count.
            const bool strike = m.GetCurrentPhase() == 1;
            if (strike) ++out.striking;
            out.solids.push_back({Beam(a, b, strike ? 0.07f : 0.05f), strike ? kStrike : kSteel});
        } else if (SceneObject* weapon = m.modelWeapon.Get(); weapon && weapon->ActiveInHierarchy()) {
            out.solids.push_back({Box(Pose(*weapon), {0.0f, 0.0f, 0.45f}, {0.05f, 0.05f, 0.9f}), kSteel});
        }
        if (SceneObject* shield = m.modelShield.Get(); shield && shield->ActiveInHierarchy())
            out.solids.push_back({Box(Pose(*shield), {0.0f, 0.0f, 0.0f}, {0.5f, 0.6f, 0.08f}), kShield});
    }
    Tag tag;
    // The tag drops from 1.8 m to 0.6 m for a defeated fighter, whose body now lies low.
    tag.at = o.Position() + glm::vec3(0.0f, defeated ? 0.6f : 1.8f, 0.0f);
    tag.name = o.Name();
    tag.health = health;
    tag.hero = hero;
    tag.target = &o == target;
    tag.defeated = defeated;
    out.tags.push_back(std::move(tag));
}

void SetCamera(platform::World& world, int width, int height, DrawList& out, SceneObject* player) {
    // Both sides are held to at least 1, so a window of no height cannot cause a division by zero.
    const float aspect = static_cast<float>(std::max(1, width)) / static_cast<float>(std::max(1, height));
    glm::vec3 eye(0.0f, 6.0f, -8.0f), forward(0.0f, -0.5f, 1.0f);
    float fov = 60.0f, nearPlane = 0.1f, farPlane = 500.0f;
    if (platform::Camera* camera = platform::Camera::Main()) {
        eye = camera->Owner().Position();
        forward = camera->Owner().Forward();
        // The limits keep the projection usable: an angle strictly between 0 and 180 degrees, a
        // near plane above zero and a far plane at least 1 m beyond it.
        fov = std::clamp(camera->fieldOfView, 1.0f, 170.0f);
        nearPlane = std::max(camera->nearClipPlane, 0.01f);
        farPlane = std::max(camera->farClipPlane, nearPlane + 1.0f);
    } else if (player) {
        eye = player->Position() + glm::vec3(0.0f, 5.0f, -7.0f);
        forward = player->Position() - eye;
    }
    (void)world;
    // Normalizing a zero vector would spread NaN through the matrices, so a missing direction
    // becomes straight ahead.
    if (glm::length(forward) < 1e-5f) forward = {0.0f, 0.0f, 1.0f};
    forward = glm::normalize(forward);
    // lookAt needs an up vector that is not parallel to the view, so a camera looking almost
    // straight up or down uses Z.
    const glm::vec3 up = std::abs(forward.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    out.eye = eye;
    out.view = glm::lookAtLH(eye, eye + forward, up);
    // Left-handed like the world, with depth mapped to -1..1, the clip range OpenGL uses by
    // default.
    out.projection = glm::perspectiveLH_NO(glm::radians(fov), aspect, nearPlane, farPlane);
}

}  // namespace

void DrawList::Clear() {
    solids.clear();
    meshes.clear();
    sparks.clear();
    tags.clear();
    striking = 0;
}

void EnsureFightCamera(platform::World& world) {
    // Either a main camera or a camera hook is enough to leave the scene alone, which also makes
    // repeated calls harmless once the rig exists.
    if (platform::Camera::Main() || platform::CameraHook::Object()) return;
    SceneObject* player = frontend::PlayerObject(world);
    if (!player) return;
    SceneObject& rig = world.CreateObject("Main Camera");
    rig.SetTag("MainCamera");
    rig.SetPosition(player->Position() + glm::vec3(0.0f, 3.5f, -6.0f));
    SceneObject& follow = world.CreateObject("Follow Camera", &rig);
    auto& followType = follow.AddComponent<platform::CameraMotor>().SetMotorType<platform::CameraMotorTypeFollow>();
    followType.target = platform::CameraTarget::Following(player, glm::vec3(0.0f, 0.55f, 0.0f));
    followType.offset = glm::vec3(0.0f, 4.2f, -3.4f);  // high enough to see a strike over the fighters' heads
    SceneObject& locked = world.CreateObject("Targeting Camera", &rig);
    auto& lockedType = locked.AddComponent<platform::CameraMotor>().SetMotorType<Brastoke::Combat::CameraMotorTypeTargeting>();
    lockedType.anchor = platform::ObjectSelector::Of(player);
    lockedType.anchorOffset = glm::vec3(0.0f, 2.2f, 0.0f);
    lockedType.anchorDistance = 4.5f;
    rig.AddComponent<platform::Camera>();
    rig.AddComponent<platform::CameraHook>();
    auto& controller = rig.AddComponent<platform::CameraController>();
    controller.initialCameraMotor = follow.GetComponent<platform::CameraMotor>();
    // A targeter that already has its own targeting camera keeps it; the one made here only fills
    // an empty slot.
    if (Brastoke::Combat::Targeter* targeter = frontend::PlayerTargeter(world, player))
        if (!targeter->targetingCameraMotor) targeter->targetingCameraMotor = locked.GetComponent<platform::CameraMotor>();
}

void BuildFightView(platform::World& world, int width, int height, DrawList& out) {
    out.Clear();
    SceneObject* player = frontend::PlayerObject(world);
    Brastoke::Combat::Targeter* targeter = frontend::PlayerTargeter(world, player);
    SceneObject* target = targeter ? targeter->GetCurrentTarget() : nullptr;
    SetCamera(world, width, height, out, player);

    // The ground, centred under the view, and the yard's walls (solid boxes not on a fighter).
    glm::vec3 centre = player ? player->Position() : glm::vec3(0.0f);
    // The slab follows the player across but not up: its top stays at y 0, and it reaches 80 m to
    // each side.
    centre.y = 0.0f;
    out.solids.push_back({Box(glm::mat4(1.0f), centre + glm::vec3(0.0f, -0.05f, 0.0f), {160.0f, 0.1f, 160.0f}), kGround});
    for (platform::BoxCollider* box : world.FindObjectsOfType<platform::BoxCollider>()) {
        // Triggers are invisible volumes, and a fighter's own boxes would cover the body that
        // AddFighter draws.
        if (box->isTrigger || box->Owner().GetComponentInParent<CharacterMelee>()) continue;
        out.solids.push_back({Box(Pose(box->Owner()), box->center, box->size * box->Owner().LossyScale()), kStone});
    }
    // Spawners still to bring their fighters, in the ring of their trigger.
    for (Brastoke::Combat::Spawner* spawner : world.FindObjectsOfType<Brastoke::Combat::Spawner>()) {
        // A spawner that has despawned and may not respawn has nobody left to bring. One with an
        // active fighter in its pool is skipped below as well, while an empty pool still shows the
        // marker.
        if (spawner->hasDespawned && !spawner->isRespawningEnabled) continue;
        const std::vector<SceneObject*> pool = spawner->SelectInstancePool(true);
        if (std::any_of(pool.begin(), pool.end(), [](SceneObject* o) { return o->ActiveInHierarchy(); })) continue;
        const glm::vec3 at = spawner->Owner().Position();
        float radius = 1.0f;
        if (auto* sphere = spawner->Owner().GetComponent<platform::SphereCollider>()) radius = sphere->radius;
        out.solids.push_back({Box(glm::mat4(1.0f), at + glm::vec3(0.0f, 0.6f, 0.0f), {0.3f, 1.2f, 0.3f}), kSpawner});
        // Larger rings get more pieces within limits: radius 1 gives 6, raised to 12; radius 5
        // gives 30; radius 20 gives 120, cut to 64.
        Ring(out, at, radius, kSpawner, std::clamp(static_cast<int>(radius * 6.0f), 12, 64));
    }
    // Captives waiting to be freed.
    frontend::VisitActive(world, [&](SceneObject& o) {
        if (!o.CompareTag(frontend::kCaptiveTag)) return;
        out.solids.push_back({Box(Pose(o), {0.0f, 0.45f, 0.0f}, {0.5f, 0.9f, 0.5f}), kCaptive});
    });
    for (CharacterMelee* m : world.FindObjectsOfType<CharacterMelee>()) AddFighter(world, out, *m, player, target);

    // Every mesh renderer with a mesh (the weapon trails among them), in its material's colour.
    for (platform::MeshRenderer* r : world.FindObjectsOfType<platform::MeshRenderer>()) {
        if (!r->IsActiveAndEnabled()) continue;
        const platform::MeshFilter* filter = r->Owner().GetComponent<platform::MeshFilter>();
        if (!filter || !filter->mesh || filter->mesh->Triangles().empty()) continue;
        const platform::Color c = r->GetMaterial().color;
        // A fully faded mesh would add nothing to a blended picture.
        if (c.a <= 0.0f) continue;
        out.meshes.push_back({filter->mesh.get(), Pose(r->Owner()), c, !r->castShadows});
    }
    // Hit sparks: the particle plays of the last moment.
    const double now = world.GameTime();
    for (const platform::EffectPlay& play : platform::ParticleSystem::Plays())
        if (play.gameTime <= now && now - play.gameTime < kSparkSeconds)
            out.sparks.push_back({play.position, static_cast<float>(now - play.gameTime)});
}

std::optional<glm::vec2> ToScreen(const DrawList& list, const glm::vec3& point, int width, int height) {
    const glm::vec4 clip = list.projection * list.view * glm::vec4(point, 1.0f);
    // With this projection w is the depth in front of the eye, so zero or less means behind it,
    // and dividing would mirror the point. Points off to the side still get coordinates, outside
    // the screen.
    if (clip.w <= 1e-4f) return std::nullopt;
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    // Clip space has y up and the screen y down, hence the minus. The middle (0, 0) lands at half
    // the width and height, and (1, 1) at the top right corner.
    return glm::vec2((ndc.x * 0.5f + 0.5f) * static_cast<float>(width), (0.5f - ndc.y * 0.5f) * static_cast<float>(height));
}

}  // namespace window
