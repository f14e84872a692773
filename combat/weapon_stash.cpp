/*
 * Keeps the weapons a character carries and decides which is equipped, leaving the drawing,
 * shooting and striking to a shooter and a melee adapter. The equipped entry is shared state:
 * giving, taking and cycling change it, shooter callbacks write weapon and ammo back into it, and
 * the display is filled from it. Start creates the adapters before refreshing the display, since
 * they tell what kind a weapon is. Many operations are coroutines that may outlive the stash, so
 * they hold weak or shared copies and check again after a wait. The last part maps the melee
 * interface onto CharacterMelee.
 */
#include "combat/weapon_stash.h"

#include <algorithm>
#include <unordered_map>

#include "combat/integration.h"
#include "combat/targeting.h"
#include "melee/character_melee.h"
#include "melee/melee_weapon.h"
#include "platform/engine/log.h"

namespace Brastoke::Combat {

using platform::NextFrame;
using platform::Ref;
using platform::Routine;
using platform::SceneObject;

// Numbers an asset by its address: the first one asked about gets 1, the next 2, and asking again
// returns the same number. An empty asset gets 0, which Start reads as not numbered yet.
int WeaponAsset::InstanceId() const {
    // Entries hold their asset, so an address is never reused while an entry with its id exists.
    static std::unordered_map<const void*, int> ids;
    static int next = 0;
    if (!asset) return 0;
    auto [it, added] = ids.try_emplace(asset.get(), 0);
    // try_emplace leaves an existing number alone, so the counter moves on just for an address
    // seen for the first time.
    if (added) it->second = ++next;
    return it->second;
}

// ---- EquippableWeapon ----

AmmoAsset EquippableWeapon::GetFirstAmmo() const {
    // The shooter settings may be null. The methods here then answer with an empty or neutral
    // value, so callers need not ask for the kind of weapon first.
    const IShooterWeaponSettings* s = ShooterWeaponSettings();
    return s ? s->GetFirstAmmo() : AmmoAsset();
}

// None covers three cases: no shooter settings, no ammo chosen, and ammo for which the settings
// give no mode.
FireMode EquippableWeapon::GetFireMode() const {
    const IShooterWeaponSettings* s = ShooterWeaponSettings();
    if (!s || !ammo) return FireMode::None;
    return s->GetFireMode(ammo).value_or(FireMode::None);
}

std::string EquippableWeapon::GetFireModeDisplayName() const {
    const IShooterWeaponSettings* s = ShooterWeaponSettings();
    return s ? s->GetFireModeDisplayName(ammo, GetFireMode()) : std::string();
}

// Falls back to the minimum at both levels, when there are no shooter settings and when they have
// no entry for this ammo.
int EquippableWeapon::GetBurstAmount() const {
    const IShooterWeaponSettings* s = ShooterWeaponSettings();
    if (!s) return MINIMUM_BURST_AMOUNT;
    const IAmmoSettings* a = s->GetAmmoSettings(ammo);
    return a ? a->BurstAmount() : MINIMUM_BURST_AMOUNT;
}

// True means that shooter settings exist, not that the ammo is now a different one. False tells
// the caller to leave the shooter alone.
bool EquippableWeapon::CycleToNextAmmo(bool reverse) {
    IShooterWeaponSettings* s = ShooterWeaponSettings();
    if (!s) return false;
    ammo = s->CycleToNextAmmo(ammo, reverse);
    return true;
}

// The mode is changed in the settings under the current ammo and not in this entry; GetFireMode
// reads it back from there.
bool EquippableWeapon::CycleToNextFireMode(bool reverse) {
    IShooterWeaponSettings* s = ShooterWeaponSettings();
    if (!s) return false;
    s->CycleToNextFireMode(ammo, reverse);
    return true;
}

bool EquippableWeapon::IsAmmoAimable() const {
    const IShooterWeaponSettings* s = ShooterWeaponSettings();
    return s && s->IsAmmoAimable(ammo);
}

bool EquippableWeapon::IsHipFireTypeShoot() const {
    const IShooterWeaponSettings* s = ShooterWeaponSettings();
    return s && s->IsHipFireTypeShoot(ammo);
}

// ---- WeaponStashUi ----

namespace {
// An element that is not assigned or already destroyed is passed over, so a display may do without
// some of its texts.
void Write(const Ref<platform::Text>& element, const std::string& text) {
    if (platform::Text* t = element.Get()) t->text = text;
}
}  // namespace

// An absent description leaves the old text standing, while an empty one clears it.
void WeaponStashUi::SetWeapon(const std::string& weaponName, const std::optional<std::string>& weaponDescription) {
    Write(weaponNameText, weaponName);
    if (weaponDescription) Write(weaponDescriptionText, *weaponDescription);
}

// Clears the ammo texts but not the fire mode, which UpdateStashedWeaponUi writes separately.
void WeaponStashUi::RemoveAmmoClipAndStorage() {
    for (const auto* element : {&ammoNameText, &ammoDescriptionText, &ammoInClipText, &ammoMaxClipText,
                                &ammoInStorageText})
        Write(*element, "");
}

void WeaponStashUi::SetAmmo(const std::string& name, const std::optional<std::string>& description) {
    Write(ammoNameText, name);
    if (description) Write(ammoDescriptionText, *description);
}

// The first argument, the id sent along by the shooter's events, is ignored: there is one clip
// text, and it shows the latest amount.
void WeaponStashUi::SetAmmoInClip(int, int amount) { Write(ammoInClipText, std::to_string(amount)); }
void WeaponStashUi::SetAmmoInStorage(int, int amount) { Write(ammoInStorageText, std::to_string(amount)); }
void WeaponStashUi::SetAmmoMaxClipText(const std::string& text) { Write(ammoMaxClipText, text); }
void WeaponStashUi::SetFireMode(const std::string& fireModeName) { Write(fireModeText, fireModeName); }

namespace {
// A static inside a function is built on first use, so the list exists however early a hook is
// enabled. It holds weak references and does not keep hooks alive.
std::vector<Ref<HookWeaponStashUi>>& LiveHooks() {
    static std::vector<Ref<HookWeaponStashUi>> hooks;
    return hooks;
}
}  // namespace

// Searches from the newest hook backwards, so of two enabled in one world the later wins, and once
// that is disabled the earlier answers again. Hooks of other worlds are passed over, and without a
// current world the result is null.
HookWeaponStashUi* HookWeaponStashUi::Instance() {
    auto& hooks = LiveHooks();
    platform::World* world = platform::World::CurrentOrNull();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        if (HookWeaponStashUi* h = it->Get(); h && world && &h->GetWorld() == world) return h;
    return nullptr;
}

void HookWeaponStashUi::OnEnable() { LiveHooks().emplace_back(this); }

// Dead references are dropped together with this one, which keeps the list from filling up with
// hooks that no longer exist.
void HookWeaponStashUi::OnDisable() {
    auto& hooks = LiveHooks();
    std::erase_if(hooks, [this](const Ref<HookWeaponStashUi>& r) { return !r || r.Get() == this; });
}

// ---- WeaponStash ----

void WeaponStash::Start() {
    // Entries filled in by a designer get their weapon's identity, as given ones do.
    std::erase(weapons, nullptr);
    // Empty slots were removed just above, so entries can be dereferenced here and in later
    // searches. An id of 0 marks an entry that did not come through GiveWeapon.
    for (const auto& e : weapons)
        if (e->weapon && e->instanceId == 0) {
            e->instanceId = e->weapon.InstanceId();
            e->Initialize();
        }
    // Both adapters must exist before UpdateStashedWeaponUi runs, because it asks them whether the
    // equipped weapon is a shooter or a melee weapon. Without them just the fire mode would be
    // written.
    InitializeCharacterShooter();
    characterMelee = MeleeIntegrationManager::MakeCharacterMelee(character, &Owner());
    if (!weaponStashUi) {
        // The display from the hook goes to a fighter tagged Player alone, so other characters
        // with a stash do not write into it.
        SceneObject* fighter = character.Get(&Owner());
        if (fighter && fighter->CompareTag("Player")) weaponStashUi = HookManager::GetWeaponStashUi();
    }
    UpdateStashedWeaponUi(equippedWeapon.get());
    if (characterShooter && equippedWeapon) characterShooter->ChangeAmmo(equippedWeapon->GetFirstAmmo());
    if (characterShooter && weaponStashUi) {
        // The adapter was made before the hook's display was looked up and may have been given
        // null, so it is told here.
        characterShooter->SetWeaponStashUi(weaponStashUi.Get());
        // The listeners hold a weak copy of the display and not the stash, so an event that
        // arrives after the display is gone does nothing.
        Ref<WeaponStashUi> ui = weaponStashUi;
        clipListener = characterShooter->AddEventChangeClipListener([ui](int id, int amount) {
            if (ui) ui->SetAmmoInClip(id, amount);
        });
        storageListener = characterShooter->AddEventChangeStorageListener([ui](int id, int amount) {
            if (ui) ui->SetAmmoInStorage(id, amount);
        });
    }
}

// The shooter adapter can live longer than the stash, since running coroutines hold copies of it,
// so the listeners are removed by hand. A handle that was not filled in is skipped.
void WeaponStash::OnDestroy() {
    if (!characterShooter) return;
    if (ammoListener) characterShooter->RemoveEventChangeAmmoListener(ammoListener);
    if (clipListener) characterShooter->RemoveEventChangeClipListener(clipListener);
    if (storageListener) characterShooter->RemoveEventChangeStorageListener(storageListener);
}

void WeaponStash::InitializeCharacterShooter() {
    // Set before the attempt, so that when the factory returns null CharacterShooter does not try
    // again on every call.
    shooterInitialized = true;
    // The callbacks are kept by the shooter adapter and may be called late, so they test this weak
    // reference before touching the stash.
    Ref<WeaponStash> self(this);
    characterShooter = ShooterIntegrationManager::MakeCharacterShooter(
        character, &Owner(),
        [self](const WeaponAsset& weapon) {
            if (!self) return;
            // Follows a weapon change reported by the shooter. A weapon that is not in the stash
            // matches no entry and leaves the equipped one as it is.
            for (const auto& e : self->weapons)
                if (e->weapon == weapon) self->equippedWeapon = e;
        },
        weaponStashUi.Get());
    if (characterShooter)
        ammoListener = characterShooter->AddEventChangeAmmoListener([self](const AmmoAsset& ammo) {
            // Storing the ammo in the entry lets a weapon come back with the ammo it last used. It
            // goes to whichever entry is equipped at that moment, so CycleToNextWeapon sets
            // equippedWeapon before handing the shooter new ammo.
            if (self && self->equippedWeapon) self->equippedWeapon->ammo = ammo;
        });
}

// Creates the adapter on first request, which lets a caller reach it before Start has run. The
// result can be null.
ICharacterShooter* WeaponStash::CharacterShooter() {
    if (!shooterInitialized) InitializeCharacterShooter();
    return characterShooter.get();
}

// Without an adapter for its kind, a weapon does not count as that kind. Callers take a true
// answer as proof that the adapter exists and use it without a null test.
bool WeaponStash::IsMeleeWeapon(const WeaponAsset& weapon) const {
    return characterMelee && characterMelee->IsMeleeWeapon(weapon);
}
bool WeaponStash::IsShooterWeapon(const WeaponAsset& weapon) const {
    return characterShooter && characterShooter->IsShooterWeapon(weapon);
}
bool WeaponStash::IsArmedWithShooterWeapon() const {
    return IsShooterWeapon(equippedWeapon ? equippedWeapon->weapon : WeaponAsset());
}
bool WeaponStash::IsArmedWithMeleeWeapon() const {
    return IsMeleeWeapon(equippedWeapon ? equippedWeapon->weapon : WeaponAsset());
}
bool WeaponStash::IsAutoShooting() const { return characterShooter && characterShooter->IsAutoShooting(); }
bool WeaponStash::IsShooterFreeToAct() const { return characterShooter && characterShooter->IsFreeToAct(); }
bool WeaponStash::IsAiming() const { return characterShooter && characterShooter->IsAiming(); }
bool WeaponStash::IsAmmoAimable() const { return characterShooter && equippedWeapon && equippedWeapon->IsAmmoAimable(); }
// Uses the condition that Attack applies to firearms: a shooter weapon fires while aiming, or
// unaimed if its ammo allows shooting from the hip.
bool WeaponStash::CatAttackWithShooterWeapon() const {
    return characterShooter && IsArmedWithShooterWeapon() && (IsAiming() || equippedWeapon->IsHipFireTypeShoot());
}

// Each adapter tracks its own weapon in hand, so both are asked. This differs from equippedWeapon,
// which names the chosen entry whether or not it is drawn.
bool WeaponStash::HasWeaponDrawn() const {
    return (characterShooter && characterShooter->CurrentWeapon()) || (characterMelee && characterMelee->CurrentWeapon());
}

// A shooter adapter that is free to act is required even to change between two melee weapons, so a
// stash without one does not cycle.
bool WeaponStash::CanChangeWeapon() const {
    return !weapons.empty() && characterShooter && characterShooter->IsFreeToAct();
}

// The fire mode comes from equippedWeapon and not from the entry passed in, so callers set
// equippedWeapon first. The shooter adapter writes the texts of its own weapons; for a melee
// weapon the ammo texts are emptied here.
void WeaponStash::UpdateStashedWeaponUi(const EquippableWeapon* entry) {
    WeaponStashUi* ui = weaponStashUi.Get();
    if (!entry || !ui) return;
    if (IsShooterWeapon(entry->weapon)) {
        characterShooter->SetWeaponNameAndDescription(entry->weapon);
    } else if (IsMeleeWeapon(entry->weapon)) {
        ui->RemoveAmmoClipAndStorage();
        ui->SetWeapon(characterMelee->GetWeaponName(entry->weapon), characterMelee->GetWeaponDescription(entry->weapon));
    }
    ui->SetFireMode(equippedWeapon ? equippedWeapon->GetFireModeDisplayName() : std::string());
}

// A weapon already held is not added again, even with other ammo or settings, and the call then
// ends without waiting a frame. The arguments are taken by value, so the coroutine owns them while
// it is suspended.
Routine WeaponStash::GiveWeapon(WeaponAsset weapon, AmmoAsset ammo, std::shared_ptr<WeaponSettings> weaponSettings) {
    if (!weapon) co_return;
    const int id = weapon.InstanceId();
    for (const auto& e : weapons)
        if (e->instanceId == id) co_return;
    auto entry = std::make_shared<EquippableWeapon>();
    entry->instanceId = id;
    entry->weapon = std::move(weapon);
    entry->ammo = std::move(ammo);
    entry->weaponSettings = std::move(weaponSettings);
    entry->Initialize();
    weapons.push_back(entry);
    // The first weapon becomes the equipped one at once, but it is not drawn. Later ones just join
    // the list.
    if (!equippedWeapon || !equippedWeapon->weapon) {
        equippedWeapon = entry;
        UpdateStashedWeaponUi(entry.get());
    }
    co_await NextFrame{};
}

// Works in the order sheathe, move on, erase. The entry stays in the list until the end, because
// CycleToNextWeapon works out the next position from the equipped entry's place in it.
Routine WeaponStash::TakeWeapon(WeaponAsset weapon) {
    Ref<WeaponStash> self(this);
    const size_t count = weapons.size();
    if (count == 0) co_return;
    const int id = weapon.InstanceId();
    // A weapon the stash does not hold is not taken: nothing is sheathed or unequipped for it.
    if (std::none_of(weapons.begin(), weapons.end(), [id](const EquippableWeaponRef& e) { return e->instanceId == id; }))
        co_return;
    if (HasWeaponDrawn()) {
        if (characterShooter) co_await characterShooter->ChangeWeapon(WeaponAsset(), AmmoAsset());
        if (!self) co_return;
        // The local copy keeps the adapter alive during the wait even if the stash is destroyed
        // meanwhile. The test of self then ends the routine before it touches a member.
        if (std::shared_ptr<ICharacterMelee> melee = characterMelee) co_await melee->Sheathe();
        if (!self) co_return;
    }
    if (count > 1) {
        // In [A, B] with B equipped, taking B cycles to A. In [A, B, C] with A equipped, taking B
        // cycles onto B itself, and the check below then moves on to C.
        co_await CycleToNextWeapon(false);
        if (!self) co_return;
        // Cycling needs a shooter free to act; without one the equipped entry
        // would go on naming the removed weapon, so move on to the entry that
        // follows it (or the first), without drawing it.
        if (equippedWeapon && equippedWeapon->instanceId == id) {
            const auto at = std::find(weapons.begin(), weapons.end(), equippedWeapon);
            EquippableWeaponRef next;
            // An equipped entry that is not in the list has no followers, so next stays empty and
            // the display is cleared.
            if (at != weapons.end()) {
                for (auto it = std::next(at); it != weapons.end() && !next; ++it)
                    if ((*it)->instanceId != id) next = *it;
                // Reached when nothing follows: with C equipped in [A, B, C], taking C gives A.
                // Entries with the same id are skipped in both loops, since the erase at the end
                // removes them too.
                for (auto it = weapons.begin(); it != at && !next; ++it)
                    if ((*it)->instanceId != id) next = *it;
            }
            equippedWeapon = next;
            if (next) {
                UpdateStashedWeaponUi(next.get());
            } else if (WeaponStashUi* ui = weaponStashUi.Get()) {
                // The description is passed as an empty string and not left out, so that the
                // removed weapon's text is cleared as well.
                ui->SetWeapon("", std::string());
                ui->RemoveAmmoClipAndStorage();
            }
        }
    } else {
        equippedWeapon.reset();
        if (WeaponStashUi* ui = weaponStashUi.Get()) {
            ui->SetWeapon("", std::string());
            ui->RemoveAmmoClipAndStorage();
        }
    }
    std::erase_if(weapons, [id](const EquippableWeaponRef& e) { return e->instanceId == id; });
    co_await NextFrame{};
}

Routine WeaponStash::TakeCurrentWeapon() {
    if (!equippedWeapon) co_return;
    // The asset is copied into TakeWeapon's parameter, so it outlasts the entry that is erased
    // there.
    co_await TakeWeapon(equippedWeapon->weapon);
}

// Moves to the neighbour in the list. If a weapon was in hand, the new one is put in hand too;
// with nothing drawn, just the choice and the display change.
Routine WeaponStash::CycleToNextWeapon(bool isReverseSelection) {
    if (!CanChangeWeapon()) co_return;
    Ref<WeaponStash> self(this);
    int index = -1;
    for (size_t i = 0; i < weapons.size(); ++i)
        if (equippedWeapon && weapons[i]->weapon == equippedWeapon->weapon) {
            index = static_cast<int>(i);
            break;
        }
    const int last = static_cast<int>(weapons.size()) - 1;
    // With three weapons last is 2: forward from 2 gives 0, and backward from 0 gives 2. If the
    // equipped weapon was not found, index is still -1 and the walk starts at the first or the
    // last entry.
    int nextIndex;
    if (index == -1)
        nextIndex = isReverseSelection ? last : 0;
    else if (isReverseSelection)
        nextIndex = index == 0 ? last : index - 1;
    else
        nextIndex = index == last ? 0 : index + 1;
    // A shared copy, so the entry survives even if it is taken out of the list during one of the
    // waits below.
    EquippableWeaponRef next = weapons[static_cast<size_t>(nextIndex)];
    if (!next || !next->weapon) co_return;
    // CanChangeWeapon has already ensured a shooter adapter, so the branch for shooter weapons
    // uses it without a test. The melee adapter may be null and is tested before use.
    std::shared_ptr<ICharacterShooter> shooter = characterShooter;
    std::shared_ptr<ICharacterMelee> melee = characterMelee;
    if (IsShooterWeapon(next->weapon)) {
        if (HasWeaponDrawn() && !(shooter->CurrentWeapon() == next->weapon)) {
            if (melee) co_await melee->Sheathe();
            if (!self) co_return;
            // Set ahead of the change, so that an ammo event raised during it lands in the new
            // entry and not in the old one.
            equippedWeapon = next;
            co_await shooter->ChangeWeapon(next->weapon, next->ammo);
            if (!self) co_return;
        } else {
            // Reached with nothing drawn, or with this very weapon already in the shooter's hand,
            // so no weapon change is asked for.
            if (melee) co_await melee->Sheathe();
            if (!self) co_return;
            equippedWeapon = next;
            UpdateStashedWeaponUi(next.get());
            shooter->ChangeAmmo(next->ammo);
        }
    } else if (IsMeleeWeapon(next->weapon)) {
        // Mirrors the shooter branch: with nothing in hand, or with this weapon already drawn, the
        // choice and the display change and no drawing takes place.
        if (!HasWeaponDrawn() || (melee && melee->CurrentWeapon() == next->weapon)) {
            equippedWeapon = next;
            UpdateStashedWeaponUi(next.get());
            if (WeaponStashUi* ui = weaponStashUi.Get()) ui->RemoveAmmoClipAndStorage();
        } else {
            // Changing to an empty weapon puts the firearm away and is awaited before the melee
            // draw, so the two do not overlap.
            if (shooter) co_await shooter->ChangeWeapon(WeaponAsset(), AmmoAsset());
            if (!self) co_return;
            equippedWeapon = next;
            UpdateStashedWeaponUi(next.get());
            if (melee) co_await melee->Draw(next->weapon, WeaponAsset());
            if (!self) co_return;
        }
    }
    co_await NextFrame{};
}

// Does not test the kind of weapon, because the melee adapter's Draw ends at once for an asset
// that is not a MeleeWeapon.
Routine WeaponStash::DrawMelee() {
    std::shared_ptr<ICharacterMelee> melee = characterMelee;
    if (!melee || !equippedWeapon) co_return;
    co_await melee->Draw(equippedWeapon->weapon, WeaponAsset());
}

Routine WeaponStash::ToggleDrawnMeleeWeapon() {
    // A true IsMeleeWeapon implies a melee adapter, which is why Sheathe is called below without a
    // null test.
    if (!equippedWeapon || !IsMeleeWeapon(equippedWeapon->weapon)) co_return;
    Ref<WeaponStash> self(this);
    if (HasWeaponDrawn()) {
        std::shared_ptr<ICharacterMelee> melee = characterMelee;
        co_await melee->Sheathe();
    } else {
        co_await DrawMelee();
    }
    if (!self) co_return;
    co_await NextFrame{};
}

Routine WeaponStash::Attack() {
    Ref<WeaponStash> self(this);
    if (characterShooter && equippedWeapon && IsShooterWeapon(equippedWeapon->weapon) &&
        (characterShooter->IsAiming() || equippedWeapon->IsHipFireTypeShoot())) {
        std::shared_ptr<ICharacterShooter> shooter = characterShooter;
        // Shoot receives the entry by reference, so this shared copy keeps it alive until the shot
        // is over, even if the stash drops the weapon meanwhile.
        EquippableWeaponRef entry = equippedWeapon;
        co_await shooter->Shoot(*entry);
        if (!self) co_return;
    }
    // equippedWeapon is read again because it can change while the shot is awaited.
    if (equippedWeapon && IsMeleeWeapon(equippedWeapon->weapon)) characterMelee->Attack(*equippedWeapon);
    co_await NextFrame{};
}

Routine WeaponStash::StopAttacking() {
    if (std::shared_ptr<ICharacterShooter> shooter = characterShooter) co_await shooter->StopAutoShooting();
    co_await NextFrame{};
}

// Asks for the current state first, so repeated input does not start a block that is already up.
// Being armed with a melee weapon implies that the adapter exists.
void WeaponStash::StartBlocking() {
    if (IsArmedWithMeleeWeapon() && !characterMelee->IsBlocking()) characterMelee->StartBlocking();
}

void WeaponStash::StopBlocking() {
    if (IsArmedWithMeleeWeapon() && characterMelee->IsBlocking()) characterMelee->StopBlocking();
}

void WeaponStash::SetMeleeInvincibility(float seconds) {
    if (characterMelee) characterMelee->SetInvincibility(seconds);
}

Routine WeaponStash::DrawShooter() {
    std::shared_ptr<ICharacterShooter> shooter = characterShooter;
    EquippableWeaponRef entry = equippedWeapon;
    if (!shooter || !entry || !IsShooterWeapon(entry->weapon)) co_return;
    // Written to the entry itself, so the choice is kept for the next draw. It has to come before
    // the event and the weapon change, which both pass this ammo on.
    if (!entry->ammo) entry->ammo = entry->GetFirstAmmo();
    weaponChangedEvent.Raise(entry->weapon, entry->ammo);
    co_await shooter->ChangeWeapon(entry->weapon, entry->ammo);
}

Routine WeaponStash::ToggleDrawnShooterWeapon() {
    std::shared_ptr<ICharacterShooter> shooter = characterShooter;
    if (!shooter) co_return;
    // An empty weapon stands for putting away the one in hand; with nothing in hand, DrawShooter
    // takes the equipped entry.
    if (shooter->CurrentWeapon())
        co_await shooter->ChangeWeapon(WeaponAsset(), AmmoAsset());
    else
        co_await DrawShooter();
}

// The entry moves to its next ammo first and the shooter is then told. The reload is left out when
// no weapon is drawn.
Routine WeaponStash::CycleToNextAmmo(bool reverseSelection) {
    std::shared_ptr<ICharacterShooter> shooter = characterShooter;
    EquippableWeaponRef entry = equippedWeapon;
    if (!shooter || !shooter->IsFreeToAct() || !entry) co_return;
    if (!entry->CycleToNextAmmo(reverseSelection)) co_return;
    shooter->ChangeAmmo(entry->ammo);
    if (HasWeaponDrawn()) co_await shooter->Reload();
}

Routine WeaponStash::CycleToNextFireMode(bool reverseSelection) {
    std::shared_ptr<ICharacterShooter> shooter = characterShooter;
    EquippableWeaponRef entry = equippedWeapon;
    if (!shooter || !shooter->IsFreeToAct() || !entry) co_return;
    if (entry->CycleToNextFireMode(reverseSelection))
        if (WeaponStashUi* ui = weaponStashUi.Get()) ui->SetFireMode(entry->GetFireModeDisplayName());
}

Routine WeaponStash::Reload() {
    if (std::shared_ptr<ICharacterShooter> shooter = characterShooter) co_await shooter->Reload();
}

void WeaponStash::StartAiming() {
    if (characterShooter && !characterShooter->IsAiming()) characterShooter->StartAiming(nullptr, true);
}
void WeaponStash::StopAiming() {
    if (characterShooter && characterShooter->IsAiming()) characterShooter->StopAiming();
}
// Does nothing unless the ammo calls for charging. A weapon that can fire from the hip is brought
// into aim first, and the state is asked again afterwards because StartAiming may have changed it.
void WeaponStash::StartChargedShot() {
    if (!characterShooter || !equippedWeapon || !characterShooter->IsChargeShotRequired(equippedWeapon->ammo)) return;
    if (!characterShooter->IsAiming() && equippedWeapon->IsHipFireTypeShoot()) characterShooter->StartAiming(nullptr, true);
    if (characterShooter->IsAiming() || equippedWeapon->IsHipFireTypeShoot()) characterShooter->StartChargedShot();
}
void WeaponStash::ExecuteChargedShot() {
    if (characterShooter) characterShooter->ExecuteChargedShot();
}
void WeaponStash::StopAttackingInstant() {
    if (characterShooter) characterShooter->StopAutoShootingInstant();
}

// ---- actions ----

namespace {
// Returned as a weak reference, since the stash may be destroyed while an action waits. It is
// empty when no stash is found, and the actions below then end without effect.
Ref<WeaponStash> FindStash(const platform::ObjectSelector& selector, SceneObject* target) {
    return Ref<WeaponStash>(selector.GetComponent<WeaponStash>(target));
}
}  // namespace

Routine GiveMeleeWeaponAction::Execute(Ref<SceneObject> target) {
    Ref<WeaponStash> stash = FindStash(weaponWielder, target.Get());
    if (!stash) co_return;
    // The ammo is left empty because a melee weapon uses none. If the weapon is already held,
    // GiveWeapon ignores the call, new settings included.
    co_await stash->GiveWeapon(WeaponAsset(meleeWeapon), AmmoAsset(), meleeWeaponSettings);
}

Routine TakeMeleeWeaponAction::Execute(Ref<SceneObject> target) {
    Ref<WeaponStash> stash = FindStash(weaponWielder, target.Get());
    if (!stash) co_return;
    co_await stash->TakeWeapon(WeaponAsset(meleeWeapon));
}

Routine TakeCurrentWeaponAction::Execute(Ref<SceneObject> target) {
    Ref<WeaponStash> stash = FindStash(weaponWielder, target.Get());
    if (!stash) co_return;
    co_await stash->TakeCurrentWeapon();
}

Routine DrawMeleeWeaponFromStashAction::Execute(Ref<SceneObject> target) {
    Ref<WeaponStash> stash = FindStash(weaponWielder, target.Get());
    if (!stash) co_return;
    co_await stash->DrawMelee();
}

Routine CycleToNextWeaponAction::Execute(Ref<SceneObject> target) {
    Ref<WeaponStash> stash = FindStash(targetObject, target.Get());
    if (!stash) co_return;
    co_await stash->CycleToNextWeapon(reverseSelection);
}

Routine CycleToNextAmmoAction::Execute(Ref<SceneObject> target) {
    Ref<WeaponStash> stash = FindStash(targetObject, target.Get());
    if (!stash) co_return;
    co_await stash->CycleToNextAmmo(reverseSelection);
}

Routine CycleToNextFireModeAction::Execute(Ref<SceneObject> target) {
    Ref<WeaponStash> stash = FindStash(targetObject, target.Get());
    if (!stash) co_return;
    co_await stash->CycleToNextFireMode(reverseSelection);
}

// Does not wait for the attack, which goes on as a routine of the stash after this has returned.
// StartChargedShot can be called for whatever is equipped, as it returns at once when no charge is
// needed. The result is true even when no stash is found.
bool AttackWithEquippedWeaponAction::InstantExecute(SceneObject* target) {
    if (WeaponStash* stash = targetObject.GetComponent<WeaponStash>(target)) {
        stash->StartChargedShot();
        stash->StartRoutine(stash->Attack());
    }
    return true;
}

Routine StopAttackingWithEquippedWeaponAction::Execute(Ref<SceneObject> target) {
    Ref<WeaponStash> stash = FindStash(targetObject, target.Get());
    if (!stash) co_return;
    // StopAttacking ends with a frame of its own and this action adds another, so at least two
    // frames pass before it completes.
    co_await stash->StopAttacking();
    co_await NextFrame{};
}

}  // namespace Brastoke::Combat

namespace Brastoke::MeleeCombat::Core::Integrations {

using Korvane::Melee::ActionKey;
using Korvane::Melee::CharacterMelee;
using Korvane::Melee::MeleeShield;
using Korvane::Melee::MeleeWeapon;

// Translates between the two enumerations with a table built on the first call. A key that is not
// in it becomes A, which is also what Attack uses for an entry without melee settings.
ActionKey CharacterMeleeAdapter::MapActionKey(Combat::MeleeActionKey key) {
    static const std::unordered_map<Combat::MeleeActionKey, ActionKey> actionKeyMap = {
        {Combat::MeleeActionKey::A, ActionKey::A}, {Combat::MeleeActionKey::B, ActionKey::B},
        {Combat::MeleeActionKey::C, ActionKey::C}, {Combat::MeleeActionKey::D, ActionKey::D},
        {Combat::MeleeActionKey::E, ActionKey::E}, {Combat::MeleeActionKey::F, ActionKey::F}};
    const auto it = actionKeyMap.find(key);
    return it == actionKeyMap.end() ? ActionKey::A : it->second;
}

// A component that is absent or destroyed is reported as an empty asset, which HasWeaponDrawn
// reads as nothing in hand.
Combat::WeaponAsset CharacterMeleeAdapter::CurrentWeapon() const {
    CharacterMelee* m = characterMelee.Get();
    return m ? Combat::WeaponAsset(m->currentWeapon) : Combat::WeaponAsset();
}

Combat::WeaponAsset CharacterMeleeAdapter::CurrentShield() const {
    CharacterMelee* m = characterMelee.Get();
    return m ? Combat::WeaponAsset(m->currentShield) : Combat::WeaponAsset();
}

bool CharacterMeleeAdapter::IsBlocking() const {
    CharacterMelee* m = characterMelee.Get();
    return m && m->IsBlocking();
}

// The cast gives null for a component of another type. The adapter then acts as if there were no
// fighter: its queries return empty values and its commands do nothing.
void CharacterMeleeAdapter::SetCharacterMelee(platform::Component* component) {
    characterMelee = dynamic_cast<CharacterMelee*>(component);
}

platform::Routine CharacterMeleeAdapter::Sheathe() {
    platform::Ref<CharacterMelee> melee = characterMelee;
    if (!melee) co_return;
    co_await melee->Sheathe();
}

// The assets are checked before the draw begins. An empty shield is allowed and passes null on,
// but one that is not a MeleeShield cancels the whole draw instead of drawing the weapon alone.
platform::Routine CharacterMeleeAdapter::Draw(Combat::WeaponAsset meleeWeapon, Combat::WeaponAsset shield) {
    platform::Ref<CharacterMelee> melee = characterMelee;
    std::shared_ptr<MeleeWeapon> weapon = meleeWeapon.As<MeleeWeapon>();
    if (!melee || !weapon) co_return;
    std::shared_ptr<MeleeShield> guard;
    if (shield) {
        guard = shield.As<MeleeShield>();
        if (!guard) co_return;
    }
    co_await melee->Draw(weapon, guard);
}

// Drops the component's hold on the weapon directly, with no Sheathe and so with no wait.
void CharacterMeleeAdapter::TakeWeapon() {
    if (CharacterMelee* m = characterMelee.Get()) m->currentWeapon.reset();
}

std::string CharacterMeleeAdapter::GetWeaponName(const Combat::WeaponAsset& weapon) const {
    auto w = weapon.As<MeleeWeapon>();
    return w ? w->weaponName.Get() : std::string();
}

// Gives an empty string for an asset of another kind. As the result is a present value, SetWeapon
// overwrites the previous weapon's description with it.
std::string CharacterMeleeAdapter::GetWeaponDescription(const Combat::WeaponAsset& weapon) const {
    auto w = weapon.As<MeleeWeapon>();
    return w ? w->weaponDescription.Get() : std::string();
}

bool CharacterMeleeAdapter::IsMeleeWeapon(const Combat::WeaponAsset& weapon) const { return weapon.Is<MeleeWeapon>(); }

void CharacterMeleeAdapter::Attack(const Combat::EquippableWeapon& weapon) {
    CharacterMelee* m = characterMelee.Get();
    if (!m) return;
    const auto settings = weapon.GetMeleeWeaponSettings();
    m->Execute(MapActionKey(settings ? settings->InitialMeleeActionKey() : Combat::MeleeActionKey::A));
}

void CharacterMeleeAdapter::StartBlocking() {
    if (CharacterMelee* m = characterMelee.Get()) m->StartBlocking();
}

void CharacterMeleeAdapter::StopBlocking() {
    if (CharacterMelee* m = characterMelee.Get()) m->StopBlocking();
}

void CharacterMeleeAdapter::SetInvincibility(float seconds) {
    if (CharacterMelee* m = characterMelee.Get()) m->SetInvincibility(seconds);
}

}  // namespace Brastoke::MeleeCombat::Core::Integrations
