/*
 * Exercises the weapon stash, the input-driven attacker on top of it and the seams that join
 * combat to optional modules. The fixture builds one player with a skeleton, a melee character and
 * a stash, plus a display whose texts the stash updates. Stash operations are routines, so tests
 * run them through a helper that steps the world to their end, then read the entries, the equipped
 * weapon and the drawn state. Equipped and drawn are separate: a weapon can be selected and shown
 * while still sheathed.
 */
#include "combat/attacker.h"
#include "combat/integration.h"
#include "combat/weapon_stash.h"
#include "combat_fixture.h"
#include "melee/character_melee.h"
#include "melee/melee_weapon.h"
#include "platform/character/animator.h"
#include "platform/character/dash.h"
#include "platform/framework/action_list.h"
#include "platform/presentation/ui.h"

using namespace combat_test;
using Korvane::Melee::CharacterMelee;
using Korvane::Melee::MeleeWeapon;
using Korvane::Melee::MeleeWeaponRef;

namespace {

MeleeWeaponRef MakeWeapon(const std::string& name) {
    auto w = std::make_shared<MeleeWeapon>();
    w->name = name;
    // The first string carries a different text so that the display checks can tell which of the
    // two is shown; they expect the second.
    w->weaponName = {name + " tr", name};
    w->weaponDescription = {"", name + " description"};
    w->defaultShield = std::make_shared<Korvane::Melee::MeleeShield>();
    return w;
}

class Stash : public CombatWorld {
protected:
    // The base SetUp creates the world and must run first. The character and its skeleton are
    // added before the melee component and the stash, and the display exists before the closing
    // step so that the stash can find it.
    void SetUp() override {
        CombatWorld::SetUp();
        SceneObject& p = MakePlayer();
        p.AddComponent<platform::Character>();
        p.AddComponent<platform::CharacterAnimator>().BuildHumanoidSkeleton();
        melee = &p.AddComponent<CharacterMelee>();
        stash = &p.AddComponent<WeaponStash>();
        SceneObject& display = world->CreateObject("Display");
        ui = &display.AddComponent<WeaponStashUi>();
        display.AddComponent<HookWeaponStashUi>();
        for (const char* name : {"Name", "Description", "Ammo"}) {
            SceneObject& t = world->CreateObject(name, &display);
            // The order of the names fixes the indexes used below and in the tests: 0 is the name,
            // 1 the description and 2 the ammo.
            texts.push_back(&t.AddComponent<platform::Text>());
        }
        ui->weaponNameText = texts[0];
        ui->weaponDescriptionText = texts[1];
        ui->ammoNameText = texts[2];
        Step();  // the stash starts and finds the display through its hook
    }
    // Runs a stash routine to its end.
    void Run(platform::Routine routine) {
        platform::RoutineHandle h = stash->StartRoutine(std::move(routine));
        // The limit keeps a routine that does not end from hanging the test. A failed assertion
        // here returns only from this helper, so the calling test goes on.
        ASSERT_TRUE(world->StepUntil([&] { return !h.IsRunning(); }, kFrame, 10.0));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& e : stash->weapons) out.push_back(e->weapon.As<MeleeWeapon>()->name);
        return out;
    }
    // Gives "-" when nothing is equipped, so tests can compare a string without checking for null.
    std::string Equipped() const {
        return stash->EquippedWeapon() ? stash->EquippedWeapon()->weapon.As<MeleeWeapon>()->name : "-";
    }

    CharacterMelee* melee = nullptr;
    WeaponStash* stash = nullptr;
    WeaponStashUi* ui = nullptr;
    std::vector<platform::Text*> texts;
};

}  // namespace

TEST_F(Stash, GiveEquipsTheFirstAndKeepsOneEntryPerWeapon) {
    ASSERT_EQ(stash->weaponStashUi.Get(), ui);
    auto sword = MakeWeapon("Sword"), axe = MakeWeapon("Axe"), mace = MakeWeapon("Mace");
    // The sword is given twice: the repeat adds no entry and moves nothing. The null weapon after
    // it is ignored as well.
    for (const auto& w : {sword, axe, mace, sword}) Run(stash->GiveWeapon(w, nullptr, nullptr));
    Run(stash->GiveWeapon(nullptr, nullptr, nullptr));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Sword", "Axe", "Mace"}));
    // Only the first gift to an empty stash is equipped, and giving it does not draw it.
    EXPECT_EQ(Equipped(), "Sword");
    EXPECT_FALSE(stash->HasWeaponDrawn());
    EXPECT_EQ(texts[0]->text, "Sword");
    EXPECT_EQ(texts[1]->text, "Sword description");

    // Cycling needs a shooter free to act: nothing changes here.
    Run(stash->CycleToNextWeapon(false));
    Run(stash->CycleToNextWeapon(true));
    EXPECT_EQ(Equipped(), "Sword");
    // This test has no shooter on the player, which is why both cycling calls above end without
    // changing the selection.
    EXPECT_FALSE(stash->CanChangeWeapon());
}

TEST_F(Stash, TakeMovesToTheFollowingEntryAndTheLastOneClearsTheDisplay) {
    auto sword = MakeWeapon("Sword"), axe = MakeWeapon("Axe"), mace = MakeWeapon("Mace");
    for (const auto& w : {sword, axe, mace}) Run(stash->GiveWeapon(w, nullptr, nullptr));
    Run(stash->DrawMelee());
    ASSERT_TRUE(stash->HasWeaponDrawn());

    Run(stash->TakeWeapon(sword));  // drawn: sheathed first; the entry after it is equipped, undrawn
    EXPECT_FALSE(stash->HasWeaponDrawn());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Axe", "Mace"}));
    EXPECT_EQ(Equipped(), "Axe");
    EXPECT_EQ(texts[0]->text, "Axe");

    // Selects the mace, the last of the two entries left, so that taking it has no following entry
    // and must wrap round to the axe.
    stash->SetEquippedWeapon(stash->weapons[1]);
    Run(stash->TakeCurrentWeapon());  // the last entry: wraps to the first
    EXPECT_EQ(Equipped(), "Axe");
    Run(stash->TakeWeapon(mace));  // not in the stash any more, nothing equipped names it
    EXPECT_EQ(Equipped(), "Axe");

    // These melee weapons put nothing in the ammo text, so it is filled by hand to prove that
    // emptying the stash clears it too.
    texts[2]->text = "arrows";
    Run(stash->DrawMelee());
    // The last weapon is drawn when it is taken, so the stash must both sheathe it and end with
    // nothing equipped.
    Run(stash->TakeCurrentWeapon());
    EXPECT_TRUE(stash->weapons.empty());
    EXPECT_EQ(stash->EquippedWeapon(), nullptr);
    EXPECT_FALSE(stash->HasWeaponDrawn());
    for (const platform::Text* t : texts) EXPECT_EQ(t->text, "");
    Run(stash->TakeCurrentWeapon());  // empty: nothing
}

TEST_F(Stash, ToggleAndAttackKeys) {
    Run(stash->ToggleDrawnMeleeWeapon());  // nothing equipped: nothing
    EXPECT_FALSE(stash->HasWeaponDrawn());

    struct Case {
        std::shared_ptr<MeleeWeaponSettings> settings;
        Korvane::Melee::ActionKey expected;
    };
    auto c = std::make_shared<MeleeWeaponSettings>();
    c->SetInitialMeleeActionKey(MeleeActionKey::C);
    // Settings choose the key that the first attack uses; without settings it falls back to A.
    const Case cases[] = {{c, Korvane::Melee::ActionKey::C}, {nullptr, Korvane::Melee::ActionKey::A}};
    for (const Case& k : cases) {
        // Does nothing in the first round. In the second it removes the previous sword, so the new
        // one is equipped as the first entry with its own settings.
        Run(stash->TakeCurrentWeapon());
        Run(stash->GiveWeapon(MakeWeapon("Sword"), nullptr, k.settings));
        Run(stash->ToggleDrawnMeleeWeapon());
        ASSERT_TRUE(stash->HasWeaponDrawn());
        // F is neither of the expected keys, so the check passes only if the attack wrote to the
        // buffer.
        melee->inputBuffer.key = Korvane::Melee::ActionKey::F;
        // Started without stepping: the key must be in the buffer by the time the routine first
        // gives up control, before later frames can consume it.
        stash->StartRoutine(stash->Attack());
        EXPECT_EQ(melee->inputBuffer.key, k.expected);
        Run(stash->ToggleDrawnMeleeWeapon());
        EXPECT_FALSE(stash->HasWeaponDrawn());
    }
}

TEST_F(Stash, AttackerBlocksWhileHeldEvadesAndDrops) {
    auto& attacker = stash->Owner().AddComponent<Attacker>();
    SceneObject& dashObject = world->CreateObject("Dash");
    auto& dash = dashObject.AddComponent<platform::ActionList>();
    dash.Add<platform::ActionCharacterDash>();
    int dashes = 0;
    // Counts finished runs of the dash list, which shows that a single tap starts it once.
    dash.EventFinished.Add([&dashes] { ++dashes; });
    attacker.actionCharacterDash = &dash;
    Run(stash->GiveWeapon(MakeWeapon("Sword"), nullptr, nullptr));
    platform::Input::Tap(platform::KeyCode::E);  // draw
    // Waits for both conditions, since the stash can report a drawn weapon while the draw
    // animation is still playing.
    ASSERT_TRUE(world->StepUntil([&] { return stash->HasWeaponDrawn() && !melee->IsDrawing(); }, kFrame, 5.0));
    Step();

    platform::Input::Press(platform::KeyCode::Mouse1);
    Step();
    EXPECT_TRUE(melee->IsBlocking());
    Step(3);  // held: still blocking, no second start
    EXPECT_TRUE(melee->IsBlocking());
    // Blocking follows the button's state, so it has to end within one step of the release.
    platform::Input::Release(platform::KeyCode::Mouse1);
    Step();
    EXPECT_FALSE(melee->IsBlocking());

    platform::Input::Tap(platform::KeyCode::LeftShift);
    Step();
    const double evadedAt = world->GameTime();
    EXPECT_TRUE(melee->IsInvincible());
    EXPECT_EQ(dashes, 1);
    // Runs on until more than 0.5 s have passed since the evade, by which time the invincibility
    // must have worn off.
    world->StepUntil([&] { return world->GameTime() > evadedAt + 0.5; }, kFrame, 1.0);
    EXPECT_FALSE(melee->IsInvincible());
    EXPECT_EQ(dashes, 1);

    // The drop key uses up the frame: the attack pressed with it is not made.
    melee->inputBuffer.inputTime = -100.0;
    platform::Input::Tap(platform::KeyCode::T);
    platform::Input::Tap(platform::KeyCode::Mouse0);
    Step();
    EXPECT_FALSE(melee->inputBuffer.HasInput());
    // Dropping is a routine spread over frames, so the stash may still hold the sword right after
    // the key press.
    ASSERT_TRUE(world->StepUntil([&] { return stash->weapons.empty(); }, kFrame, 5.0));
    EXPECT_FALSE(stash->HasWeaponDrawn());
    platform::Input::Tap(platform::KeyCode::E);  // nothing equipped: every control is ignored
    Step(3);
    EXPECT_FALSE(stash->HasWeaponDrawn());
}

TEST_F(Stash, IntegrationManagersWithAndWithoutModules) {
    EXPECT_TRUE(MeleeIntegrationManager::IsMeleeModuleEnabled());
    EXPECT_FALSE(ShooterIntegrationManager::IsShooterModuleEnabled());
    // With no shooter module the factory gives null, so callers have to check its result. The
    // aiming factory instead falls back to a strategy that needs no shooter.
    EXPECT_EQ(ShooterIntegrationManager::MakeCharacterShooter(platform::ObjectSelector(), nullptr, {}, nullptr), nullptr);
    auto aiming = ShooterIntegrationManager::MakeAimingAtProximityTargetOrDefault(nullptr);
    EXPECT_NE(dynamic_cast<FocusOnTarget*>(aiming.get()), nullptr);

    // A fighter without a melee character still gets a seam; it does nothing.
    SceneObject& bare = world->CreateObject("Bare");
    // The object has no melee component, yet the seam is not null. Queries answer false or empty
    // and commands return quietly, so callers need no separate check for such a fighter.
    auto seam = MeleeIntegrationManager::MakeCharacterMelee(platform::ObjectSelector::Of(&bare), nullptr);
    ASSERT_NE(seam, nullptr);
    EXPECT_FALSE(seam->CurrentWeapon());
    EXPECT_FALSE(seam->IsBlocking());
    seam->StartBlocking();
    seam->SetInvincibility(1.0f);
    EXPECT_TRUE(seam->IsMeleeWeapon(MakeWeapon("Sword")));
    // A weapon asset can hold any type, and the seam tells them apart by the stored type: an int
    // is not a melee weapon and has an empty name.
    EXPECT_FALSE(seam->IsMeleeWeapon(WeaponAsset(std::make_shared<int>(3))));
    EXPECT_EQ(seam->GetWeaponName(WeaponAsset(std::make_shared<int>(3))), "");
    auto strategy = MeleeIntegrationManager::MakeMeleeTargetingStrategyOrDefault(&bare);
    const ITargetingStrategy& made = *strategy;
    // typeid on the reference gives the object's exact dynamic type, so a class derived from
    // TargetingStrategy would fail here, where a dynamic_cast would accept it.
    EXPECT_EQ(typeid(made), typeid(TargetingStrategy));

    // Without the melee strategy type the melee module counts as absent.
    const OptionalType saved = *OptionalTypes::Resolve(TypeNames::MeleeTargetingStrategy);
    OptionalTypes::Unregister(TypeNames::MeleeTargetingStrategy);
    EXPECT_FALSE(MeleeIntegrationManager::IsMeleeModuleEnabled());
    EXPECT_EQ(MeleeIntegrationManager::MakeCharacterMelee(platform::ObjectSelector(), nullptr), nullptr);
    // The stash's owner does have a melee character, so the plain strategy here comes from the
    // absent type and not from the fighter.
    auto fallback = MeleeIntegrationManager::MakeMeleeTargetingStrategyOrDefault(&stash->Owner());
    const ITargetingStrategy& madeWithout = *fallback;
    EXPECT_EQ(typeid(madeWithout), typeid(TargetingStrategy));
    // The table outlives this test, so the type is restored for the tests that follow.
    OptionalTypes::Register(TypeNames::MeleeTargetingStrategy, saved);
    EXPECT_TRUE(MeleeIntegrationManager::IsMeleeModuleEnabled());
}
