/*
 * Keeps a record of each targetable object that comes within a trigger sphere, chooses one as the
 * current target, and points the camera, the shooter and the melee focus at it. Track fills the
 * table, Update refreshes the distances and then selects by proximity, mouse or aim assist, and
 * LateUpdate drops records that are out of range or untargetable. A change of target is raised
 * through an event shared by all targetables, which compare the object with their own owner to
 * show or destroy their indicator. The current record is held by shared pointer, so it can outlive
 * its table entry until a later check releases it.
 */
#include "combat/targeting.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "combat/cameras.h"
#include "combat/integration.h"
#include "combat/weapon_stash.h"
#include "melee/character_melee.h"
#include "platform/character/animator.h"
#include "platform/engine/log.h"
#include "platform/engine/number_format.h"
#include "platform/framework/general_settings.h"
#include "platform/framework/hooks.h"
#include "platform/physics/physics.h"
#include "platform/presentation/ui.h"

namespace Brastoke::Combat {

using platform::Ref;
using platform::SceneObject;

// ---- ProximityTarget ----

void ProximityTarget::SetTargetable(Targetable* targetable) {
    // Id is the owner's instance ID, the same key that Track and Remove take from a collider's
    // owner. It must stay unchanged while the record is filed under it.
    _targetable = targetable;
    if (!targetable) return;
    SceneObject& o = targetable->Owner();
    Id = o.GetInstanceID();
    character = o.GetComponent<platform::Character>();
    characterController = o.GetComponent<platform::CharacterController>();
}

// A null result means the object is gone. Targeter::Update relies on it to release a target that
// was destroyed while being current.
SceneObject* ProximityTarget::GetGameObject() const {
    Targetable* t = _targetable.Get();
    return t ? &t->Owner() : nullptr;
}

// The world origin stands in for a missing object, so a caller that must tell the two apart has to
// ask GetGameObject first.
glm::vec3 ProximityTarget::Position() const {
    SceneObject* o = GetGameObject();
    return o ? o->Position() : glm::vec3(0.0f);
}

bool ProximityTarget::IsVisible() const {
    Targetable* t = _targetable.Get();
    return t && t->IsVisible();
}

bool ProximityTarget::IsHumanoid() const {
    platform::Character* c = character.Get();
    return c && c->IsHumanoid();
}

// A Character that is not humanoid is not a generic humanoid either; this covers objects that have
// a controller but no Character.
bool ProximityTarget::IsGenericHumanoid() const { return !character && characterController; }

// Nothing is measured here: the distance is the one Targeter::Update last stored. The comparison
// is strict, so with a range of 30 a target at 29.9 passes and one at 30 does not.
bool ProximityTarget::CanBeTargeted(float range) const {
    Targetable* t = _targetable.Get();
    return t && t->CanBeTargeted() && DistanceToTarget < range;
}

// Tries the chest bone first, then two thirds of the controller's height above the object's
// position, then the bare position. A controller 1.8 high gives a point 1.2 above the position.
// The fallback is returned only when the object itself is gone.
glm::vec3 ProximityTarget::GetCenterOfMassPosition(const glm::vec3& fallback) const {
    if (IsHumanoid())
        if (platform::CharacterAnimator* animator = character->GetCharacterAnimator())
            if (SceneObject* chest = animator->GetBoneTransform(platform::HumanBone::Chest)) return chest->Position();
    SceneObject* o = GetGameObject();
    if (!o) return fallback;
    glm::vec3 p = o->Position();
    if (IsGenericHumanoid()) p.y += characterController->height / 3.0f * 2.0f;
    return p;
}

// ---- LookAtConstraint ----

void LookAtConstraint::LateUpdate() {
    SceneObject* s = source.Get();
    if (!constraintActive || !s || weight <= 0.0f) return;
    const glm::vec3 d = s->Position() - Owner().Position();
    // With the source on top of the owner there is no direction to look in, and normalizing a zero
    // vector would yield NaN.
    if (glm::length(d) < 1e-6f) return;
    const glm::quat goal = platform::LookRotation(glm::normalize(d));
    // A weight below one covers that share of the remaining turn in every frame, so 0.5 closes in
    // by halves instead of settling at a halfway rotation.
    Owner().SetRotation(weight >= 1.0f ? goal : glm::slerp(Owner().Rotation(), goal, weight));
}

// ---- Targetable ----

namespace {

// The static is built on first use and shared by every Targetable, so a listener hears about all
// objects and has to filter for its own.
platform::Event<SceneObject*>& TargetChangedEvent() {
    static platform::Event<SceneObject*> event;
    return event;
}
platform::Event<SceneObject*>& ContinuingEvent() {
    static platform::Event<SceneObject*> event;
    return event;
}

// Text is tried first, then number, then bool. An unset variable or a value of another kind gives
// an empty string.
std::string VariableText(const platform::VariableReference& reference, SceneObject* context) {
    const auto value = reference.Get(context);
    if (!value) return {};
    if (auto s = value->AsString()) return *s;
    if (auto n = value->AsNumber()) return platform::DeviceNumber(fmt::format("{}", *n));  // shown to the player
    if (auto b = value->AsBool()) return *b ? "true" : "false";
    return {};
}

}  // namespace

void Targetable::DispatchTargetChanged(SceneObject* object) { TargetChangedEvent().Raise(object); }
platform::EventHandle Targetable::AddListenerOnTargetChanged(Listener callback) {
    return TargetChangedEvent().Add(std::move(callback));
}
void Targetable::RemoveListenerOnTargetChanged(platform::EventHandle handle) { TargetChangedEvent().Remove(handle); }
void Targetable::DispatchContinuingToBeTargeted(SceneObject* object) { ContinuingEvent().Raise(object); }
platform::EventHandle Targetable::AddListenerOnContinuingToBeTargeted(Listener callback) {
    return ContinuingEvent().Add(std::move(callback));
}
void Targetable::RemoveListenerOnContinuingToBeTargeted(platform::EventHandle handle) {
    ContinuingEvent().Remove(handle);
}

// The constraint has no source yet and so does nothing until Dress points it at the camera.
platform::Template Targetable::DefaultIndicatorTemplate() {
    return platform::Template{CANVAS_ASSET_PATH, [](SceneObject& o) {
                                  o.AddComponent<platform::Text>();
                                  o.AddComponent<LookAtConstraint>();
                              }};
}

// The lookup is repeated as long as it finds nothing, so a player that appears after this object
// is still picked up.
Targeter* Targetable::GetTargeter() {
    if (!targeter) targeter = HookManager::GetPlayerTargeter();
    return targeter.Get();
}

// Only an inactive object or an explicit false refuses. A variable that is unset or does not hold
// a bool counts as permission.
bool Targetable::CanBeTargeted() const {
    if (!Owner().ActiveInHierarchy()) return false;
    const auto value = canBeTargeted.Get(&Owner());
    if (!value) return true;
    const auto flag = value->AsBool();
    return !flag || *flag;
}

// Tests the renderer's bounds against the camera's view volume only, so an object behind a wall
// still counts as visible; Targeter::CanSeeTarget handles occlusion. Without a renderer or a
// camera the answer is false.
bool Targetable::IsVisible() const {
    platform::Renderer* renderer = visibilityDetectionRenderer.Get();
    if (!renderer) return false;
    platform::Camera* camera = HookManager::GetCamera();
    if (!camera) return false;
    return platform::GeometryUtility::TestPlanesAABB(platform::GeometryUtility::CalculateFrustumPlanes(*camera),
                                                     renderer->WorldBounds());
}

void Targetable::Start() {
    // The handles are kept because OnDestroy needs them to take these callbacks out again.
    changedHandle = AddListenerOnTargetChanged([this](SceneObject* o) { OnReceiveEvent(o); });
    continuingHandle =
        AddListenerOnContinuingToBeTargeted([this](SceneObject* o) { OnReceiveContinuingToBeTargetedEvent(o); });
    subscribed = true;
    if (!visibilityDetectionRenderer.IsSet()) visibilityDetectionRenderer = Owner().GetComponentInChildren<platform::Renderer>();
    // Templates set on the component win, then the general floating message template, then the
    // built-in one.
    const auto fallback = [] {
        const platform::Template& general = platform::GeneralSettings::Get().floatingMessageTemplate;
        return general ? general : DefaultIndicatorTemplate();
    };
    if (!indicatorTemplate) indicatorTemplate = fallback();
    if (!mouseHoverIndicatorTemplate) mouseHoverIndicatorTemplate = fallback();
    // The hover indicator is made once and toggled, unlike the target indicator, which
    // ShowIndicator creates anew for each selection.
    SceneObject& hover = GetWorld().Instantiate(mouseHoverIndicatorTemplate, &Owner());
    hover.SetActive(false);
    hoverIndicator = &hover;
}

// The events outlive this component and their callbacks capture `this`, so leaving them registered
// would let a later broadcast call into a destroyed object. The flag covers a component whose
// Start never ran.
void Targetable::OnDestroy() {
    if (!subscribed) return;
    RemoveListenerOnTargetChanged(changedHandle);
    RemoveListenerOnContinuingToBeTargeted(continuingHandle);
    subscribed = false;
}

// Takes the indicator away as soon as the object stops being targetable, without waiting for the
// targeter to announce a change.
void Targetable::Update() {
    if (SceneObject* shown = indicator.Get(); shown && !CanBeTargeted()) {
        GetWorld().Destroy(*shown);
        indicator.Reset();
    }
}

// Runs on every subscribed targetable for each change. The one that matches shows its indicator;
// all others, including those that never were the target, drop theirs and run the not-active
// actions. Those actions receive the new target, or null after a release, and not this component's
// owner.
void Targetable::OnReceiveEvent(SceneObject* object) {
    if (object == &Owner()) {
        ShowIndicator();
        if (platform::ActionList* list = onBecomeActiveTargetActions.Get()) list->Execute(object);
        return;
    }
    if (SceneObject* shown = indicator.Get()) {
        GetWorld().Destroy(*shown);
        indicator.Reset();
    }
    if (platform::ActionList* list = onNotActiveTargetActions.Get()) list->Execute(object);
}

void Targetable::OnReceiveContinuingToBeTargetedEvent(SceneObject* object) {
    if (!object || object != &Owner()) return;
    if (platform::ActionList* list = onContinuingToBeTargetedActions.Get()) list->Execute(object);
}

// Shared by the target and the hover indicator. The text is read from the variable at this moment,
// so a later change of the variable shows only after the next call.
void Targetable::Dress(SceneObject& shown, const glm::vec3& offset, const platform::Color& color,
                       const platform::VariableReference& text) {
    shown.SetLocalPosition(offset);
    if (auto* label = shown.GetComponentInChildren<platform::Text>(true)) {
        label->color = color;
        label->text = VariableText(text, &Owner());
    }
    if (auto* look = shown.GetComponentInChildren<LookAtConstraint>(true)) {
        look->source = platform::CameraHook::Object();
        look->weight = 1.0f;
        look->constraintActive = true;
    }
}

// The old instance is destroyed before a new one is made, so selecting the same object again does
// not stack indicators.
void Targetable::ShowIndicator() {
    if (!showIndicator) return;
    if (SceneObject* old = indicator.Get()) GetWorld().Destroy(*old);
    indicator.Reset();
    if (!indicatorTemplate) return;
    SceneObject& shown = GetWorld().Instantiate(indicatorTemplate, &Owner());
    indicator = &shown;
    Dress(shown, indicatorOffset, indicatorTextColor, indicatorTextContent);
}

// The hover indicator appears only while the player's targeter is enabled and this object is not
// already its target, which has an indicator of its own.
void Targetable::OnPointerEnter(platform::PointerEventData&) {
    SceneObject* hover = hoverIndicator.Get();
    if (!showMouseHoverIndicator || !hover) return;
    Targeter* t = GetTargeter();
    if (!t || !t->isTargetingEnabled || t->IsCurrentTarget(&Owner())) return;
    hover->SetActive(true);
    Dress(*hover, mouseHoverIndicatorOffset, mouseHoverIndicatorTextColor, mouseHoverIndicatorTextContent);
}

// Hides without checking any of the conditions of OnPointerEnter, since they may have changed
// while the pointer was over the object.
void Targetable::OnPointerExit(platform::PointerEventData&) {
    if (SceneObject* hover = hoverIndicator.Get()) hover->SetActive(false);
}

// ---- HookManager ----

platform::Camera* HookManager::GetCamera() {
    // The hooked camera has priority; any camera found in the world is the substitute, and without
    // a world the result is null.
    if (SceneObject* hooked = platform::CameraHook::Object())
        if (auto* camera = hooked->GetComponentInChildren<platform::Camera>()) return camera;
    platform::World* world = platform::World::CurrentOrNull();
    return world ? world->FindObjectOfType<platform::Camera>() : nullptr;
}

SceneObject* HookManager::GetPlayer() {
    if (SceneObject* hooked = platform::PlayerHook::Object()) return hooked;
    platform::World* world = platform::World::CurrentOrNull();
    return world ? world->FindWithTag("Player") : nullptr;
}

Targeter* HookManager::GetPlayerTargeter() {
    SceneObject* player = GetPlayer();
    return player ? player->GetComponentInChildren<Targeter>() : nullptr;
}

// The UI component has to sit on the very object that carries the hook; children are not searched.
WeaponStashUi* HookManager::GetWeaponStashUi() {
    HookWeaponStashUi* hook = HookWeaponStashUi::Instance();
    return hook ? hook->Owner().GetComponent<WeaponStashUi>() : nullptr;
}

// ---- Targeter ----

float Targeter::TotalTargetingRange() const {
    // The same sum decides which targets are offered, kept and pruned. A radius of 30 with an
    // offset of 2 gives 32.
    const platform::SphereCollider* s = sphere.Get();
    return (s ? s->radius : 0.0f) + targetingRangeThresholdOffset;
}

void Targeter::Start() {
    // Track, Update and LateUpdate all return early while the owner is null, which is what keeps
    // the targeter idle after this warning.
    owner = targetObject.Get(&Owner());
    if (!owner) {
        platform::Log::Warning("Targeter: the target object resolves to nothing; the targeter stays idle");
        return;
    }
    // A sphere collider already on the object is taken as it is; its radius and trigger flag are
    // not touched.
    if (auto* existing = Owner().GetComponent<platform::SphereCollider>()) {
        sphere = existing;
    } else {
        auto& added = Owner().AddComponent<platform::SphereCollider>();
        added.radius = 30.0f;
        added.isTrigger = true;
        sphere = &added;
    }
    // By default the owner's own layer is ignored, so the owner's body does not block the line
    // from the camera to a target.
    if (layersToIgnoreForVisibilityOcclusion.empty())
        layersToIgnoreForVisibilityOcclusion.push_back(PhysicsLayer(owner->Layer()));

    if (!weaponStash) weaponStash = weaponStashObject.GetComponent<WeaponStash>(&Owner());
    if (WeaponStash* stash = weaponStash.Get()) shooter = stash->CharacterShooter();
    // Without a shooter from the stash one is requested from the integration. shooterSeam owns
    // that one, and `shooter` is only a plain pointer to it, so the two must live equally long.
    if (!shooter) {
        shooterSeam = ShooterIntegrationManager::MakeCharacterShooter(platform::ObjectSelector::Of(owner.Get()),
                                                                      owner.Get(), {}, nullptr);
        shooter = shooterSeam.get();
    }
    if (shooter)
        aimListener = shooter->AddEventOnAimListener([this](bool aiming) {
            // aimingAtTarget is created after this listener is registered, hence the null test.
            if (!aiming && aimingAtTarget) aimingAtTarget->UnsetTarget();
        });

    aimingAtTarget = ShooterIntegrationManager::MakeAimingAtProximityTargetOrDefault(shooter);
    targetingStrategy = MeleeIntegrationManager::MakeMeleeTargetingStrategyOrDefault(owner.Get());
    if (platform::Camera* camera = HookManager::GetCamera())
        if (auto* controller = camera->Owner().GetComponent<platform::CameraController>()) {
            cameraController = controller;
            // The motor active at start is the first one to return to; UpdateCameraMotors replaces
            // it when another motor takes over.
            mainCameraMotor = controller->CurrentCameraMotor();
        }
}

// The listener captures `this`, so it has to be removed before the component goes. Zeroing the id
// makes a second call do nothing.
void Targeter::OnDestroy() {
    if (shooter && aimListener) shooter->RemoveEventOnAimListener(aimListener);
    aimListener = 0;
}

// May be called again and again for one object: an id already in the table returns early. An
// object that is not targetable yet leaves no record, so a later call can still admit it.
void Targeter::Track(platform::Collider& other) {
    if (!owner) return;
    SceneObject& o = other.Owner();
    const int key = o.GetInstanceID();
    if (Contains(key)) return;
    Targetable* t = o.GetComponent<Targetable>();
    if (!t || !t->CanBeTargeted()) return;
    auto record = std::make_shared<ProximityTarget>(*t);
    // Both containers share one record: the table serves lookups by id, while `order` keeps the
    // order of arrival, which settles ties in the stable sorts. They must always be changed
    // together.
    table.emplace(key, record);
    order.push_back(std::move(record));
}

// Does not release the current target. If that one is removed, its record lives on through
// currentProximityTarget until Update finds the id missing from the table.
void Targeter::Remove(int id) {
    if (table.erase(id) == 0) return;
    std::erase_if(order, [id](const ProximityTargetRef& r) { return r->Id == id; });
}

void Targeter::OnTriggerExit(platform::Collider& other) { Remove(other.Owner().GetInstanceID()); }

// A record alone is not enough: its object may have been destroyed since the last Update.
bool Targeter::HasTarget() const { return currentProximityTarget && currentProximityTarget->GetGameObject(); }

SceneObject* Targeter::GetCurrentTarget() const {
    return currentProximityTarget ? currentProximityTarget->GetGameObject() : nullptr;
}

bool Targeter::IsCurrentTarget(const SceneObject* object) const {
    return currentProximityTarget && object && currentProximityTarget->Id == object->GetInstanceID();
}

void Targeter::Update() {
    if (!owner) return;
    // Runs before any early return below, so the camera can still go back to its main motor when
    // targeting is switched off or no candidate is left.
    UpdateCameraMotors();

    bool justEnabled = false;
    if (useNativeInputControls && platform::Input::GetKeyUp(targetLockEnabledOnKeyUp)) {
        isTargetingEnabled = !isTargetingEnabled;
        justEnabled = isTargetingEnabled;
    }
    if (currentProximityTarget && !currentProximityTarget->GetGameObject()) ReleaseTargetFocus();
    if (currentProximityTarget) {
        if (!Contains(currentProximityTarget->Id)) ReleaseTargetFocus();
        // The current target is tested again because the line above may just have released it. The
        // distance used here is still that of the previous frame.
        if (currentProximityTarget && !currentProximityTarget->CanBeTargeted(TotalTargetingRange())) ReleaseTargetFocus();
    }
    if (table.empty() || !isTargetingEnabled) {
        ReleaseTargetFocus();
        return;
    }
    const glm::vec3 self = Owner().Position();
    // Selection filters and sorts by these stored distances, so they must be refreshed before the
    // switch.
    for (const auto& entry : order) entry->DistanceToTarget = glm::distance(self, entry->Position());
    // Switching targeting on with nothing eligible in view skips selection for this frame only;
    // the next frame goes through the switch as usual.
    if (justEnabled && onlyTargetVisibleToCamera && GetAvailableTargets().empty()) return;

    switch (targetingType) {
        case TargetingType::Proximity:
            // Without native input the cycling keys are not read, and the nearest target is
            // acquired or the current one kept.
            if (!useNativeInputControls)
                SetInitialTarget(true);
            else if (platform::Input::GetKeyUp(selectNextTargetOnKeyUp))
                CycleToNextTarget(false);
            else if (platform::Input::GetKeyUp(selectPreviousTargetOnKeyUp))
                CycleToNextTarget(true);
            else
                SetInitialTarget(true);
            break;
        case TargetingType::Mouse:
            UpdateMouse();
            break;
        case TargetingType::AimAssist:
            if (!UpdateAimAssist()) return;
            break;
    }

    // The timer also runs without a target, but BroadcastSetTarget zeroes it, so a new target
    // waits the full interval. With 0.5 s and frames of 0.016 s the event comes on the 32nd frame,
    // at 0.512 s, and the surplus is dropped.
    broadcastContinuingToBeTargetedTimer += static_cast<float>(GetWorld().DeltaTime());
    if (HasTarget() && broadcastContinuingToBeTargetedTimer >= broadcastContinuingToBeTargetedInSeconds) {
        broadcastContinuingToBeTargetedTimer = 0.0f;
        Targetable::DispatchContinuingToBeTargeted(GetCurrentTarget());
    }
}

void Targeter::LateUpdate() {
    if (!owner) return;
    // Ids are collected first because Remove erases from `order`, which must not happen while it
    // is being iterated.
    prunedScratch.clear();
    const float range = TotalTargetingRange();
    for (const auto& entry : order)
        if (!entry->CanBeTargeted(range)) prunedScratch.push_back(entry->Id);
    for (int id : prunedScratch) Remove(id);
    // While aiming, a target lost in this pass is released at once; otherwise that is left to the
    // next Update.
    if (!shooter || !shooter->IsAiming()) return;
    if (table.empty()) {
        ReleaseTargetFocus();
    } else if (currentProximityTarget &&
               std::find(prunedScratch.begin(), prunedScratch.end(), currentProximityTarget->Id) != prunedScratch.end()) {
        ReleaseTargetFocus();
    }
}

// The result refers to a scratch vector that the next call overwrites, and its raw pointers last
// only as long as the records do. Copy the list before sorting it, as the callers here do.
const std::vector<ProximityTarget*>& Targeter::GetAvailableTargets() const {
    // A candidate the late pruning is about to drop (out of range or untargetable)
    // is not offered: picking it would release it again in the next frame, and a
    // collider straddling the range would be locked and released every frame.
    availableScratch.clear();
    const float range = TotalTargetingRange();
    // A distance of zero is excluded, which leaves out anything standing exactly at the targeter's
    // position.
    for (const auto& entry : order)
        if (entry->DistanceToTarget > 0.0f && (!onlyTargetVisibleToCamera || entry->IsVisible()) &&
            entry->CanBeTargeted(range))
            availableScratch.push_back(entry.get());
    return availableScratch;
}

// Turns a raw candidate back into a shared reference. Comparing the pointer as well as the id
// rejects a record that has since been replaced under the same id. The candidate is dereferenced,
// so it must still be alive.
ProximityTargetRef Targeter::Record(const ProximityTarget* candidate) const {
    if (!candidate) return nullptr;
    const auto it = table.find(candidate->Id);
    return it != table.end() && it->second.get() == candidate ? it->second : nullptr;
}

bool Targeter::CanSeeTarget(const ProximityTarget& candidate) const {
    if (!onlyTargetVisibleToCamera || !onlyTargetNonOccluded || layersToIgnoreForVisibilityOcclusion.empty())
        return true;
    // The layers are joined into one mask and inverted for the cast. Masks of 8 and 256 give 264,
    // and ~264 makes the line test every layer except those two.
    int mask = 0;
    for (const PhysicsLayer& layer : layersToIgnoreForVisibilityOcclusion) mask |= layer.Mask();
    platform::Camera* camera = HookManager::GetCamera();
    if (!camera) return true;
    platform::RaycastHit hit;
    if (!platform::Physics::Linecast(camera->Owner().Position(), candidate.Position(), hit, ~mask)) return true;
    // Something was hit, so the target counts as seen only if the collider belongs to the target
    // object itself.
    return hit.collider && &hit.collider->Owner() == candidate.GetGameObject();
}

// Without a list the candidates are taken nearest first. A given list is walked in its own order,
// which GetNextTargetByDistance uses to wrap around in either direction.
ProximityTargetRef Targeter::GetFirstAvailableTarget(const std::vector<ProximityTarget*>* list) const {
    if (!list) {
        sortedScratch = GetAvailableTargets();
        std::stable_sort(sortedScratch.begin(), sortedScratch.end(), [](const ProximityTarget* a, const ProximityTarget* b) {
            return a->DistanceToTarget < b->DistanceToTarget;
        });
        list = &sortedScratch;
    }
    for (const ProximityTarget* candidate : *list)
        if (CanSeeTarget(*candidate)) return Record(candidate);
    return nullptr;
}

// With targets at 4, 7 and 12 and the current one at 7, forward gives 12 and reverse gives 4.
// Forward from 12 finds nothing beyond and wraps to 4; reverse from 4 wraps to 12, the head of the
// list sorted descending. The strict comparison keeps the current target from being its own
// successor, except through the wrap when it is the only one.
ProximityTargetRef Targeter::GetNextTargetByDistance(bool isReverseOrder) const {
    sortedScratch = GetAvailableTargets();
    std::stable_sort(sortedScratch.begin(), sortedScratch.end(),
                     [isReverseOrder](const ProximityTarget* a, const ProximityTarget* b) {
                         return isReverseOrder ? a->DistanceToTarget > b->DistanceToTarget
                                               : a->DistanceToTarget < b->DistanceToTarget;
                     });
    const float current = currentProximityTarget ? currentProximityTarget->DistanceToTarget : 0.0f;
    for (const ProximityTarget* candidate : sortedScratch) {
        const bool beyond = isReverseOrder ? candidate->DistanceToTarget < current : candidate->DistanceToTarget > current;
        if (beyond && CanSeeTarget(*candidate)) return Record(candidate);
    }
    return GetFirstAvailableTarget(&sortedScratch);
}

// With a target already held this only aims at it again. Passing false acquires a target even when
// initial acquisition is switched off.
void Targeter::SetInitialTarget(bool requireInitialTargetingToBeEnabled) {
    if (requireInitialTargetingToBeEnabled && !isAcquireInitialTargetEnabled) return;
    if (currentProximityTarget) {
        AimAtTarget(currentProximityTarget);
        return;
    }
    ProximityTargetRef t = GetFirstAvailableTarget();
    if (!t) return;
    BroadcastSetTarget(t);
    AimAtTarget(t);
}

void Targeter::CycleToNextTarget(bool isReverseSelection) {
    if (!currentProximityTarget) {
        SetInitialTarget(true);
        return;
    }
    // The id is saved because the current target is overwritten before the comparison that decides
    // whether to broadcast.
    const int oldId = currentProximityTarget->Id;
    ProximityTargetRef t = GetNextTargetByDistance(isReverseSelection);
    if (!t) t = currentProximityTarget;
    SetCurrentProximityTarget(t);
    if (shooter && shooter->IsChargingShot()) return;
    if (t->Id != oldId) BroadcastSetTarget(t);
    AimAtTarget(currentProximityTarget);
}

// Accepts only objects that are already tracked; any other is ignored and the present target
// stays. Choosing the current target again raises no event but still renews the aim.
void Targeter::SetCurrentTarget(SceneObject* object) {
    if (!isTargetingEnabled || !object || table.empty()) return;
    ProximityTargetRef t;
    for (const auto& entry : order)
        if (entry->GetGameObject() == object) {
            t = entry;
            break;
        }
    if (!t) return;
    const int oldId = currentProximityTarget ? currentProximityTarget->Id : 0;
    SetCurrentProximityTarget(t);
    if (t->Id != oldId) BroadcastSetTarget(t);
    AimAtTarget(t);
}

// The variable mirrors the current target for use outside this class, so both have to change
// together. A release writes a null object.
void Targeter::SetCurrentProximityTarget(ProximityTargetRef target) {
    currentProximityTarget = std::move(target);
    currentTargetVariable.Set(platform::VariableValue(currentProximityTarget ? currentProximityTarget->GetGameObject()
                                                                             : static_cast<SceneObject*>(nullptr)),
                              &Owner());
}

// The event goes out before the record is stored. A listener should therefore use the object it is
// handed: on an initial selection, GetCurrentTarget does not yet return the new target.
void Targeter::BroadcastSetTarget(ProximityTargetRef target) {
    Targetable::DispatchTargetChanged(target ? target->GetGameObject() : nullptr);
    SetCurrentProximityTarget(std::move(target));
    broadcastContinuingToBeTargetedTimer = 0.0f;
}

// Returns at once without a current target, so Update can call it in every frame without raising
// more events. The target is cleared before the null broadcast, so listeners already find none.
void Targeter::ReleaseTargetFocus() {
    if (!currentProximityTarget) return;
    AimAtCamera();
    if (targetingStrategy) targetingStrategy->ReleaseTargetFocus();
    SetCurrentProximityTarget(nullptr);
    Targetable::DispatchTargetChanged(nullptr);
}

void Targeter::AimAtCamera() {
    if (aimingAtTarget) aimingAtTarget->UnsetTarget();
    if (targetingStrategy) targetingStrategy->ReleaseTargetFocus();
    // An aim in progress is restarted without the target's aiming object; a shooter that is not
    // aiming is left alone.
    if (shooter && shooter->IsAiming()) shooter->StartAiming(nullptr, true);
}

void Targeter::AimAtTarget(const ProximityTargetRef& target) {
    if (!aimingAtTarget || !target) return;
    // SetInitialTarget comes here every frame for a held target, and this test keeps the aim from
    // being set up anew each time.
    if (aimingAtTarget->IsAiming() && aimingAtTarget->IsAimingAtTarget(target.get())) return;
    aimingAtTarget->SetTarget(shooter, target);
    if (targetingStrategy) targetingStrategy->SetTargetFocus(*target);
    if (autoAimAtTarget && shooter && shooter->IsAiming()) shooter->StartAiming(aimingAtTarget->GetAiming(), false);
}

// Starts the aim whether or not the shooter was aiming and regardless of autoAimAtTarget, unlike
// AimAtTarget. The target is set first because GetAiming is asked for right after it.
void Targeter::StartAimingAtTarget() {
    if (!HasTarget() || !aimingAtTarget) return;
    aimingAtTarget->SetTarget(shooter, currentProximityTarget);
    if (shooter) shooter->StartAiming(aimingAtTarget->GetAiming(), false);
    AimAtTarget(currentProximityTarget);
}

bool Targeter::IsAimingAtTarget() const {
    return currentProximityTarget && aimingAtTarget && aimingAtTarget->IsAimingAtTarget(currentProximityTarget.get());
}

namespace {

// Writes a fixed-position camera target into a motor that can take one.
// With onlyWhenMoved the target is left alone while it already stands at `p`.
void WriteCameraTarget(platform::CameraMotor& motor, const glm::vec3& p, bool onlyWhenMoved) {
    platform::CameraTarget* target = nullptr;
    // A motor of neither type has no target to write, and the function leaves it untouched.
    if (auto* follow = motor.GetMotorType<platform::CameraMotorTypeFollow>()) target = &follow->target;
    if (auto* targeting = motor.GetMotorType<CameraMotorTypeTargeting>()) target = &targeting->target;
    if (!target) return;
    if (onlyWhenMoved) {
        const auto stored = target->Get();
        if (stored) {
            const glm::vec3 d = *stored - p;
            // The squared length is compared, so the limit is a move of about 0.00001 units. A
            // move of 0.001 squares to 0.000001 and is written.
            if (glm::dot(d, d) < 9.9999994e-11f) return;
        }
    }
    *target = platform::CameraTarget::At(p);
}

}  // namespace

void Targeter::UpdateCameraMotors() {
    platform::CameraController* controller = cameraController.Get();
    if (!controller) return;
    platform::CameraMotor* targetingMotor = targetingCameraMotor.Get();
    platform::CameraMotor* aimingMotor = aimingCameraMotor.Get();
    if (!targetingMotor && !aimingMotor) return;
    platform::CameraMotor* current = controller->CurrentCameraMotor();
    // Any motor other than the two managed here was chosen elsewhere and becomes the one to return
    // to after targeting or aiming.
    if (current != targetingMotor && current != aimingMotor) mainCameraMotor = current;

    if (targetingMotor && HasTarget()) {
        const glm::vec3 p = currentProximityTarget->GetCenterOfMassPosition(glm::vec3(0.0f));
        if (current == targetingMotor) {
            WriteCameraTarget(*targetingMotor, p, true);
        } else {
            // The target is written before the switch, so the transition already heads for the
            // right point.
            WriteCameraTarget(*targetingMotor, p, false);
            controller->ChangeCameraMotor(targetingMotor, startTargetingTransitionDuration);
        }
        return;
    }
    // Reached with a target only when no targeting motor is set; the camera then stays as it is.
    if (HasTarget()) return;
    platform::CameraMotor* main = mainCameraMotor.Get();
    if (IsAiming()) {
        if (aimingMotor) {
            // Switching only when the motor differs keeps the transition from being started again
            // in every frame.
            if (current != aimingMotor) controller->ChangeCameraMotor(aimingMotor, startAimingTransitionDuration);
        } else if (main && current != main) {
            controller->ChangeCameraMotor(main, startAimingTransitionDuration);
        }
        return;
    }
    if (main && current != main) controller->ChangeCameraMotor(main, stopTargetingTransitionDuration);
}

void Targeter::UpdateMouse() {
    if (!platform::Input::GetMouseButtonDown(0)) return;
    // While a UI element is selected the click is not used for targeting.
    if (platform::EventSystem* events = platform::EventSystem::Current(); events && events->CurrentSelectedGameObject())
        return;
    platform::Camera* camera = platform::Camera::Main();
    if (!camera) return;
    const platform::Ray ray = camera->ScreenPointToRay(platform::Input::MousePosition());
    platform::RaycastHit hit;
    if (!platform::Physics::Raycast(ray.origin, ray.direction, hit, INFINITY, kDefaultRaycastLayers) || !hit.collider)
        return;
    SceneObject& o = hit.collider->Owner();
    Targetable* t = o.GetComponent<Targetable>();
    // Clicking an object that is not targetable, or the current target once more, releases the
    // focus. A ray that hits nothing has returned above and leaves the target as it was.
    if (!t || IsCurrentTarget(&o)) {
        ReleaseTargetFocus();
        return;
    }
    if (t->isMouseTargetSelectionEnabled) SetCurrentTarget(&o);
}

// A false result makes Update return before the continuing-target timer is advanced.
bool Targeter::UpdateAimAssist() {
    if (!HasTarget()) {
        if (aimAssistAcquireTargetTimer > 0.0f) aimAssistAcquireTargetTimer -= static_cast<float>(GetWorld().DeltaTime());
    } else {
        // The cooldown is kept full while a target is held and runs down once it is lost. With 1 s
        // and frames of 0.25 s, the first three frames without a target are blocked while aiming,
        // and the fourth may acquire again.
        aimAssistAcquireTargetTimer = aimAssistAcquireTargetTimerCooldown;
    }
    if (!shooter) return false;
    if (shooter->IsAiming() && !HasTarget() && aimAssistAcquireTargetTimer > 0.0f) return false;
    if (!shooter->IsAiming()) {
        ReleaseTargetFocus();
        return false;
    }
    if (SceneObject* t = shooter->GetAimAssistTarget(); t && !IsCurrentTarget(t)) SetCurrentTarget(t);
    const float x = platform::Input::GetAxis("Mouse X");
    // Checked after the acquisition, so a strong sideways movement wins even over a target set in
    // this same frame. With a tolerance of 0.5, an input of 0.6 or -0.6 releases and 0.5 does not.
    if (x < -aimAssistDeselectTargetTolerance || x > aimAssistDeselectTargetTolerance) ReleaseTargetFocus();
    return true;
}

}  // namespace Brastoke::Combat

namespace Brastoke::MeleeCombat::Core::TargetingStrategies {

using Korvane::Melee::CharacterMelee;
using Korvane::Melee::TargetMelee;

// A component of another type gives a null melee character, and focus requests then do not reach
// any character.
void MeleeTargetingStrategy::SetCombatCharacter(platform::Component* component) {
    TargetingStrategy::SetCombatCharacter(component);
    characterMelee = dynamic_cast<CharacterMelee*>(component);
}

// The melee side takes a TargetMelee component as its focus, so one is added to a target that has
// none. It stays on the object after release and is reused the next time.
void MeleeTargetingStrategy::SetTargetFocus(const Combat::ProximityTarget& target) {
    platform::SceneObject* o = target.GetGameObject();
    if (!o) return;
    TargetMelee* marker = o->GetComponent<TargetMelee>();
    if (!marker) marker = &o->AddComponent<TargetMelee>();
    if (CharacterMelee* melee = characterMelee.Get()) melee->SetTargetFocus(marker);
}

void MeleeTargetingStrategy::ReleaseTargetFocus() {
    if (CharacterMelee* melee = characterMelee.Get()) melee->ReleaseTargetFocus();
}

// Reports the melee character's own focus, not the targeter's current target; without a melee
// character it is false.
bool MeleeTargetingStrategy::HasTargetFocus() const {
    CharacterMelee* melee = characterMelee.Get();
    return melee && melee->HasFocusTarget();
}

}  // namespace Brastoke::MeleeCombat::Core::TargetingStrategies
