// Targeting: the targeter keeps a table of nearby targetable objects (those
// inside its trigger sphere), holds at most one of them as the current target
// and chooses it automatically, by cycling through them by distance, by a
// pointer click or on request; targetables show an indicator while they are
// the target and run designer action lists on every change.
//
// Frame order of a targeter: its trigger sphere's enter / stay / exit (fixed
// step) add and remove candidates; Update does the camera motors, the lock
// key, releases, distances and selection; LateUpdate prunes candidates that
// can no longer be targeted. Every change of the held target raises exactly
// one target-changed event (with the new object, or null on release).
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <unordered_map>
#include <vector>

#include "combat/seams.h"
#include "platform/character/camera.h"
#include "platform/character/character.h"
#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/engine/input.h"
#include "platform/engine/object.h"
#include "platform/engine/world.h"
#include "platform/framework/action_list.h"
#include "platform/framework/selectors.h"
#include "platform/framework/variables.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/collider.h"
#include "platform/presentation/camera.h"
#include "platform/presentation/color.h"
#include "platform/presentation/pointer.h"
#include "platform/presentation/render.h"

namespace Korvane::Melee {
class CharacterMelee;
}

namespace Brastoke::Combat {

class Targeter;
class Targetable;
class WeaponStash;
class WeaponStashUi;

enum class TargetingType : int32_t { Proximity = 0, Mouse = 1, AimAssist = 2 };

// Layers that queries see by default: every layer but layer 2 (ignore raycasts).
inline constexpr int kDefaultRaycastLayers = ~(1 << 2);

// One physics layer: an index 1..31 with its bit mask (0 until set).
class PhysicsLayer {
public:
    int32_t layerIndex = 0;

    PhysicsLayer() = default;
    explicit PhysicsLayer(int index) { Set(index); }
    void Set(int index) {
        if (index > 0 && index < 32) layerIndex = index;
    }
    int LayerIndex() const { return layerIndex; }
    int Mask() const { return static_cast<int>(1u << (static_cast<unsigned>(layerIndex) & 31u)); }
};

// One candidate of a targeter's table.
class ProximityTarget {
public:
    int Id = 0;                    // instance id of the candidate's scene object
    float DistanceToTarget = 0.0f;  // m, from the targeter's object; 0 until the first refresh
    platform::Ref<platform::Character> character;
    platform::Ref<platform::CharacterController> characterController;

    ProximityTarget() = default;
    explicit ProximityTarget(Targetable& targetable) { SetTargetable(&targetable); }

    // Also sets Id, character and characterController.
    void SetTargetable(Targetable* targetable);
    Targetable* GetTargetable() const { return _targetable.Get(); }

    glm::vec3 Position() const;  // zero once the candidate is gone
    platform::SceneObject* GetGameObject() const;  // null once gone
    platform::SceneObject* GetTransform() const { return GetGameObject(); }
    bool IsVisible() const;
    bool IsHumanoid() const;
    bool IsGenericHumanoid() const;
    // Alive, targetable, and strictly nearer than `range`.
    bool CanBeTargeted(float range) const;
    // Chest bone of a humanoid rig; else the position, raised by two thirds of
    // a capsule controller's height for a generic humanoid; `fallback` once gone.
    glm::vec3 GetCenterOfMassPosition(const glm::vec3& fallback) const;

private:
    platform::Ref<Targetable> _targetable;
};
using ProximityTargetRef = std::shared_ptr<ProximityTarget>;

// Focus strategies: how the fighting character turns to the held target.
class ITargetingStrategy {
public:
    virtual ~ITargetingStrategy() = default;
    virtual void SetCombatCharacter(platform::Component* component) = 0;
    virtual void SetTargetFocus(const ProximityTarget& target) = 0;
    virtual void ReleaseTargetFocus() = 0;
    virtual bool HasTargetFocus() const = 0;
};

// The default: remembers the character, does nothing else.
class TargetingStrategy : public ITargetingStrategy {
public:
    platform::Ref<platform::Component> _combatCharacter;

    void SetCombatCharacter(platform::Component* component) override { _combatCharacter = component; }
    void ReleaseTargetFocus() override {}
    void SetTargetFocus(const ProximityTarget&) override {}
    bool HasTargetFocus() const override { return false; }
};

// The aiming seam; FocusOnTarget serves it when there is no ranged combat.
class IAimingAtProximityTarget {
public:
    virtual ~IAimingAtProximityTarget() = default;
    virtual void UnsetTarget() = 0;
    virtual bool IsAiming() const = 0;
    virtual bool IsAimingAtTarget(const ProximityTarget* target) const = 0;
    virtual void SetTarget(ICharacterShooter* shooter, ProximityTargetRef target) = 0;
    virtual void* GetAiming() = 0;
};

class FocusOnTarget : public IAimingAtProximityTarget {
public:
    ProximityTargetRef currentTarget;

    void UnsetTarget() override { currentTarget.reset(); }
    bool IsAiming() const override { return false; }
    bool IsAimingAtTarget(const ProximityTarget* target) const override {
        return target && currentTarget.get() == target;
    }
    void SetTarget(ICharacterShooter*, ProximityTargetRef target) override { currentTarget = std::move(target); }
    void* GetAiming() override { return nullptr; }
};

// Turns an indicator towards a source object (the camera) while active.
class LookAtConstraint : public platform::Component {
public:
    platform::Ref<platform::SceneObject> source;
    float weight = 1.0f;
    bool constraintActive = false;

protected:
    void LateUpdate() override;
};

// Marks an object as a candidate of targeters.
class Targetable : public platform::Component, public platform::IPointerEnterHandler,
                   public platform::IPointerExitHandler {
public:
    static constexpr const char* CANVAS_ASSET_PATH = "Korvane/Messages/FloatingMessage";

    platform::VariableReference canBeTargeted = platform::VariableReference::Local("");
    platform::Ref<platform::Renderer> visibilityDetectionRenderer;  // unset: the first one found at start
    bool showIndicator = true;
    platform::Template indicatorTemplate;  // unset: the floating-message template
    glm::vec3 indicatorOffset{0.0f, 2.1f, 0.0f};
    platform::VariableReference indicatorTextContent = platform::VariableReference::Local("");
    platform::Color indicatorTextColor = platform::Colors::White;
    bool isMouseTargetSelectionEnabled = true;
    bool showMouseHoverIndicator = false;
    platform::Template mouseHoverIndicatorTemplate;
    glm::vec3 mouseHoverIndicatorOffset{0.0f, 2.1f, 0.0f};
    platform::VariableReference mouseHoverIndicatorTextContent = platform::VariableReference::Local("");
    platform::Color mouseHoverIndicatorTextColor = platform::Colors::White;
    platform::Ref<platform::ActionList> onBecomeActiveTargetActions;
    platform::Ref<platform::ActionList> onNotActiveTargetActions;
    platform::Ref<platform::ActionList> onContinuingToBeTargetedActions;

    // The player's targeter, looked up once.
    Targeter* GetTargeter();
    virtual bool IsVisible() const;
    virtual bool CanBeTargeted() const;

    platform::SceneObject* ActiveTargetIndicator() const { return indicator.Get(); }
    platform::SceneObject* MouseHoverIndicator() const { return hoverIndicator.Get(); }

    // Process-wide events; listeners run inside the dispatch, in subscription order.
    using Listener = std::function<void(platform::SceneObject*)>;
    static void DispatchTargetChanged(platform::SceneObject* object);
    static platform::EventHandle AddListenerOnTargetChanged(Listener callback);
    static void RemoveListenerOnTargetChanged(platform::EventHandle handle);
    static void DispatchContinuingToBeTargeted(platform::SceneObject* object);
    static platform::EventHandle AddListenerOnContinuingToBeTargeted(Listener callback);
    static void RemoveListenerOnContinuingToBeTargeted(platform::EventHandle handle);

    // The indicator template used when none is set.
    static platform::Template DefaultIndicatorTemplate();

    // Pointer hover over the object (delivered by the event system).
    void OnPointerEnter(platform::PointerEventData& data) override;
    void OnPointerExit(platform::PointerEventData& data) override;

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void OnReceiveEvent(platform::SceneObject* object);
    void OnReceiveContinuingToBeTargetedEvent(platform::SceneObject* object);
    void ShowIndicator();
    void Dress(platform::SceneObject& shown, const glm::vec3& offset, const platform::Color& color,
               const platform::VariableReference& text);

    platform::Ref<Targeter> targeter;
    platform::Ref<platform::SceneObject> indicator, hoverIndicator;
    platform::EventHandle changedHandle = 0, continuingHandle = 0;
    bool subscribed = false;
};

// Static lookups of the scene's camera, player, targeter and stash display.
class HookManager {
public:
    static platform::Camera* GetCamera();
    static platform::SceneObject* GetPlayer();
    static Targeter* GetPlayerTargeter();
    static WeaponStashUi* GetWeaponStashUi();
};

class Targeter : public platform::Component {
public:
    static constexpr const char* TARGETING_TYPE_PROXIMITY = "Proximity";
    static constexpr const char* TARGETING_TYPE_MOUSE = "Mouse";
    static constexpr const char* TARGETING_TYPE_AIM_ASSIST = "AimAssist";

    platform::ObjectSelector targetObject;       // the owner; default the player
    platform::ObjectSelector weaponStashObject;  // default the player
    platform::VariableReference currentTargetVariable = platform::VariableReference::Global("");
    float broadcastContinuingToBeTargetedInSeconds = 5.0f;
    bool autoAimAtTarget = true;
    platform::Ref<platform::CameraMotor> aimingCameraMotor;
    float startAimingTransitionDuration = 0.1f;
    TargetingType targetingType = TargetingType::Proximity;
    float aimAssistDeselectTargetTolerance = 0.0f;
    float aimAssistAcquireTargetTimerCooldown = 0.0f;
    bool isTargetingEnabled = false;
    bool isAcquireInitialTargetEnabled = true;
    platform::Ref<platform::CameraMotor> targetingCameraMotor;
    float startTargetingTransitionDuration = 0.1f;
    float stopTargetingTransitionDuration = 0.2f;
    bool onlyTargetVisibleToCamera = true;
    bool onlyTargetNonOccluded = false;
    std::vector<PhysicsLayer> layersToIgnoreForVisibilityOcclusion;
    bool useNativeInputControls = true;
    platform::KeyCode targetLockEnabledOnKeyUp = platform::KeyCode::Q;
    platform::KeyCode selectNextTargetOnKeyUp = platform::KeyCode::C;
    platform::KeyCode selectPreviousTargetOnKeyUp = platform::KeyCode::Z;

    // Run-time state other components read.
    const float targetingRangeThresholdOffset = 1.0f;
    ProximityTargetRef currentProximityTarget;
    platform::Ref<WeaponStash> weaponStash;
    ICharacterShooter* shooter = nullptr;  // none in this system

    bool HasTarget() const;
    platform::SceneObject* GetCurrentTarget() const;
    bool IsCurrentTarget(const platform::SceneObject* object) const;
    void SetCurrentTarget(platform::SceneObject* object);
    void SetTargetingEnabled(bool value) { isTargetingEnabled = value; }
    void ToggleTargetingEnabled() { isTargetingEnabled = !isTargetingEnabled; }
    void CycleToNextTarget(bool isReverseSelection);
    void AcquireInitialTarget() { SetInitialTarget(false); }
    void StartAimingAtTarget();
    void StopAimingAtTarget() { AimAtCamera(); }
    bool IsAimingAtTarget() const;
    bool IsAiming() const { return shooter && shooter->IsAiming(); }
    bool IsProximityTargeter() const { return targetingType == TargetingType::Proximity; }
    bool IsMouseTargeter() const { return targetingType == TargetingType::Mouse; }
    bool IsAimAssistTargeter() const { return targetingType == TargetingType::AimAssist; }
    bool HasCharacterShooter() const { return shooter != nullptr; }
    void ReleaseTargetFocus();

    // Trigger-sphere radius + the threshold offset.
    float TotalTargetingRange() const;
    // The table, in the order entries were added.
    const std::vector<ProximityTargetRef>& ProximityTargets() const { return order; }
    ITargetingStrategy* GetTargetingStrategy() const { return targetingStrategy.get(); }
    IAimingAtProximityTarget* GetAimingAtTarget() const { return aimingAtTarget.get(); }
    platform::CameraMotor* MainCameraMotor() const { return mainCameraMotor.Get(); }
    bool IsIdle() const { return !owner; }

    // Selection steps, public for the bindings and tests.
    // The available candidates in table order (valid until the next selection call).
    const std::vector<ProximityTarget*>& GetAvailableTargets() const;
    bool CanSeeTarget(const ProximityTarget& candidate) const;
    // The first of `list` (default: the available candidates by distance) that passes line of sight.
    ProximityTargetRef GetFirstAvailableTarget(const std::vector<ProximityTarget*>* list = nullptr) const;
    ProximityTargetRef GetNextTargetByDistance(bool isReverseOrder) const;
    void SetInitialTarget(bool requireInitialTargetingToBeEnabled);

    void OnTriggerEnter(platform::Collider& other) override { Track(other); }
    void OnTriggerStay(platform::Collider& other) override { Track(other); }
    void OnTriggerExit(platform::Collider& other) override;

protected:
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    void Track(platform::Collider& other);
    void Remove(int id);
    ProximityTargetRef Record(const ProximityTarget* candidate) const;
    bool Contains(int id) const { return table.count(id) != 0; }
    void UpdateCameraMotors();
    void UpdateMouse();
    bool UpdateAimAssist();  // false: end this frame's work
    void SetCurrentProximityTarget(ProximityTargetRef target);
    void BroadcastSetTarget(ProximityTargetRef target);
    void AimAtCamera();
    void AimAtTarget(const ProximityTargetRef& target);

    platform::Ref<platform::SceneObject> owner;
    platform::Ref<platform::SphereCollider> sphere;
    std::unordered_map<int, ProximityTargetRef> table;
    std::vector<ProximityTargetRef> order;
    std::shared_ptr<ITargetingStrategy> targetingStrategy;
    std::shared_ptr<IAimingAtProximityTarget> aimingAtTarget;
    platform::Ref<platform::CameraController> cameraController;
    platform::Ref<platform::CameraMotor> mainCameraMotor;
    float aimAssistAcquireTargetTimer = 0.0f;
    float broadcastContinuingToBeTargetedTimer = 0.0f;
    std::shared_ptr<ICharacterShooter> shooterSeam;  // made here when the stash has none
    int aimListener = 0;
    std::vector<int> prunedScratch;
    mutable std::vector<ProximityTarget*> availableScratch, sortedScratch;
};

}  // namespace Brastoke::Combat

namespace Brastoke::MeleeCombat::Core::TargetingStrategies {

// Turns the melee character to the held target through its focus.
class MeleeTargetingStrategy : public Combat::TargetingStrategy {
public:
    platform::Ref<Korvane::Melee::CharacterMelee> characterMelee;

    void SetCombatCharacter(platform::Component* component) override;
    void SetTargetFocus(const Combat::ProximityTarget& target) override;
    void ReleaseTargetFocus() override;
    bool HasTargetFocus() const override;
};

}  // namespace Brastoke::MeleeCombat::Core::TargetingStrategies
