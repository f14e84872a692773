/*
 * Tests the melee bindings against a live fighter: conditions, actions, triggers, the poise and
 * defense display, and reading them from JSON. The fixture marks one fighter as the player, and
 * bindings left at their default character find it even though the tests pass a null invoker.
 * Changes that happen at once are checked directly; those that run as routines or on updates need
 * the world stepped first. The shared assets, global variables and system language outlive a
 * single test, so tests that depend on them set them up or put them back.
 */
#include <gtest/gtest.h>

#include "melee/bindings.h"
#include "melee/character_melee_ui.h"
#include "melee/melee_content.h"
#include "melee_fixture.h"
#include "platform/engine/application.h"
#include "platform/framework/action_list.h"
#include "platform/framework/hooks.h"
#include "platform/framework/registry.h"
#include "platform/presentation/ui.h"

using namespace melee_test;

namespace {

// Adds a ready player to the melee test world. The PlayerHook is what makes this fighter the
// default character of the bindings, and disabling the hook is how a test gets the case of no
// character.
class MeleeBinding : public MeleeWorld {
protected:
    void SetUp() override {
        MeleeWorld::SetUp();
        player = &MakeFighter("Player");
        player->Owner().AddComponent<platform::PlayerHook>();
    }
    // Not owned here: the fighter is a component of an object in the world.
    CharacterMelee* player = nullptr;
};

}  // namespace

// The negated conditions answer true without a character: nobody counts as unarmed, unfocused, not
// attacking and not blocking.
TEST_F(MeleeBinding, ConditionsReadTheCharacterOrTheirNoCharacterAnswer) {
    ConditionMeleeArmed armed;
    ConditionMeleeArmed unarmed;
    unarmed.condition = ConditionMeleeArmed::Armed::IsUnarmed;
    ConditionMeleeFocusing focused, notFocused;
    notFocused.condition = ConditionMeleeFocusing::Focus::IsNotFocused;
    ConditionMeleeIsAttacking attacking, notAttacking;
    notAttacking.attacking = ConditionMeleeIsAttacking::Attacking::IsNotAttacking;
    ConditionMeleeIsBlocking blocking, notBlocking;
    notBlocking.blocking = ConditionMeleeIsBlocking::Blocking::IsNotBlocking;
    ConditionMeleeComparePoise poise;

    // The three arrays run in parallel, so a new condition needs an entry at the same place in
    // each. A failure prints the index into them.
    const platform::Condition* all[] = {&armed, &unarmed, &focused, &notFocused, &attacking,
                                        &notAttacking, &blocking, &notBlocking, &poise};
    const bool withCharacter[] = {false, true, false, true, false, true, false, true, true};
    // Only the last entry differs from the row above: the poise comparison holds for the player's
    // poise but fails when there is no character to read from.
    const bool withoutCharacter[] = {false, true, false, true, false, true, false, true, false};
    for (size_t i = 0; i < std::size(all); ++i) EXPECT_EQ(all[i]->Check(nullptr), withCharacter[i]) << i;

    player->Owner().GetComponent<platform::PlayerHook>()->SetEnabled(false);  // no player any more
    for (size_t i = 0; i < std::size(all); ++i) EXPECT_EQ(all[i]->Check(nullptr), withoutCharacter[i]) << i;

    player->Owner().GetComponent<platform::PlayerHook>()->SetEnabled(true);
    // Blocking is checked with both a weapon and a shield in hand, and the armed pair must swap
    // its answers.
    DrawNow(*player, MakeSword(), MakeShield());
    player->StartBlocking();
    EXPECT_TRUE(armed.Check(nullptr));
    EXPECT_FALSE(unarmed.Check(nullptr));
    EXPECT_TRUE(blocking.Check(nullptr));
}

TEST_F(MeleeBinding, ComparisonsOfPoiseAndDefense) {
    auto shield = MakeShield();
    // A maximum of 5 leaves room for both 2.5 and 3.5 below.
    shield->maxDefense = 5.0;
    DrawNow(*player, MakeSword(), shield);
    ConditionMeleeCompareDefense defense;
    defense.comparison = Comparison::EqualInteger;
    defense.compareTo = 2.0;
    player->SetDefense(2.5f);
    EXPECT_TRUE(defense.Check(nullptr));  // 2.5 rounds to 2
    player->SetDefense(3.5f);  // rounds to 4
    EXPECT_FALSE(defense.Check(nullptr));

    // The next float after 1 must still count as equal, so Equal cannot be an exact match, while a
    // difference of 0.001 is too much. The EqualInteger rows tell rounding to even from rounding
    // halves up: 3.5 gives 4 either way, but 2.5 gives 2 and not 3.
    const struct {
        Comparison comparison;
        float value, reference;
        bool holds;
    } cases[] = {
        {Comparison::Equal, 1.0f, 1.0000001f, true}, {Comparison::Equal, 1.0f, 1.001f, false},
        {Comparison::EqualInteger, 3.5f, 4.0f, true}, {Comparison::EqualInteger, 2.5f, 3.0f, false},
        {Comparison::Less, 1.0f, 2.0f, true},        {Comparison::LessOrEqual, 2.0f, 2.0f, true},
        {Comparison::Greater, 2.0f, 2.0f, false},    {Comparison::GreaterOrEqual, 2.0f, 2.0f, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Compare(c.comparison, c.value, c.reference), c.holds)
            << static_cast<int>(c.comparison) << " " << c.value << " " << c.reference;
}

TEST_F(MeleeBinding, PoiseAndDefenseActionsClampAndNeedAShield) {
    ActionMeleeAddPoise addPoise;
    // Starting from 3, adding -5 would give -2 and is held at 0; adding 99 is then held at the
    // maximum of 5.
    player->SetPoise(3.0f);
    addPoise.amount = -5.0;
    EXPECT_TRUE(addPoise.InstantExecute(nullptr));
    EXPECT_EQ(player->Poise(), 0.0f);
    addPoise.amount = 99.0;
    addPoise.InstantExecute(nullptr);
    EXPECT_EQ(player->Poise(), 5.0f);

    ActionMeleeAddDefense addDefense;
    addDefense.InstantExecute(nullptr);  // no shield: nothing
    EXPECT_EQ(player->Defense(), 0.0f);

    ActionMeleeSetInvincible invincible;
    invincible.duration = 0.5;
    invincible.InstantExecute(nullptr);
    // No time has passed since the action ran, so the 0.5 s cannot have run out.
    EXPECT_TRUE(player->IsInvincible());
}

// The first draw puts the sword away, because there is no previous weapon to take out yet.
// Sheathing records the sword as the previous weapon, so running the same action again brings it
// back.
TEST_F(MeleeBinding, DrawingThePreviousWeaponOfANeverSheathedCharacterOnlySheathes) {
    auto sword = MakeSword();
    DrawNow(*player, sword);
    ActionMeleeDraw draw;
    draw.drawPreviousWeapon = true;
    EXPECT_TRUE(draw.InstantExecute(nullptr));  // does not wait for the routine
    // The action has already returned while the sheathing is still under way; half a second lets
    // it finish before the weapon is checked.
    StepSeconds(0.5);
    EXPECT_EQ(player->currentWeapon, nullptr);
    EXPECT_EQ(player->previousWeapon, sword);
    draw.InstantExecute(nullptr);  // now there is a previous weapon
    StepSeconds(0.5);
    EXPECT_EQ(player->currentWeapon, sword);
}

TEST_F(MeleeBinding, FocusActionSkipsTheCharactersOwnObject) {
    ActionMeleeFocusTarget focus;
    // The selector yields the player's own object, which the action must not accept as a target.
    focus.value = platform::ObjectSelector::Of(&player->Owner());
    focus.InstantExecute(nullptr);
    EXPECT_FALSE(player->HasFocusTarget());

    CharacterMelee& enemy = MakeFighter("Enemy", {2.0f, 0.0f, 0.0f});
    focus.value = platform::ObjectSelector::Of(&enemy.Owner());
    focus.InstantExecute(nullptr);
    EXPECT_TRUE(player->HasFocusTarget());
    EXPECT_TRUE(ConditionMeleeFocusing().Check(nullptr));
    // The value still points at the enemy; releasing works with it left in place.
    focus.target = ActionMeleeFocusTarget::Target::ReleaseTarget;
    focus.InstantExecute(nullptr);
    EXPECT_FALSE(player->HasFocusTarget());
}

TEST_F(MeleeBinding, AttackAndBlockActions) {
    // The only combo starts with B, so the attack below must use that key to find a clip.
    DrawNow(*player, MakeSword({MakeCombo({ActionKey::B}, MakeClip("Thrust", 0.5f))}), MakeShield());
    ActionMeleeBlock block;
    block.InstantExecute(nullptr);
    EXPECT_TRUE(player->IsBlocking());
    ActionMeleeAttack attack;
    attack.key = ActionKey::B;
    attack.InstantExecute(nullptr);
    // The guard falls within the attack call itself, before the world is stepped. The attack state
    // is checked only after two steps.
    EXPECT_FALSE(player->IsBlocking());
    Step(2);
    EXPECT_TRUE(ConditionMeleeIsAttacking().Check(nullptr));
}

// Calls the trigger directly, without a fight, so each result can be tried in isolation.
TEST_F(MeleeBinding, ReceiveAttackTriggersFireOnlyForTheirResult) {
    CharacterMelee& attacker = MakeFighter("Attacker");
    platform::SceneObject& target = world->CreateObject("Target");
    auto& onBlock = target.AddComponent<IgniterMeleeOnReceiveAttack>();
    onBlock.type = HitResult::AttackBlock;
    onBlock.storeAttacker = platform::VariableReference::Global("lastAttacker");
    int fired = 0;
    onBlock.EventFired.Add([&](platform::SceneObject* invoker) {
        ++fired;
        // The invoker is the attacker's object, not the object that carries the trigger.
        EXPECT_EQ(invoker, &attacker.Owner());
    });
    auto clip = MakeClip("Blow", 0.5f);
    // All results except the chosen one. They must neither fire the event nor store the attacker,
    // hence the check of the global variable after the loop.
    for (HitResult r : {HitResult::PerfectBlock, HitResult::ReceiveDamage, HitResult::Ignore}) {
        onBlock.OnReceiveAttack(&attacker, clip.get(), r);
    }
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(platform::GlobalVariables::GetObject("lastAttacker"), nullptr);
    onBlock.OnReceiveAttack(&attacker, clip.get(), HitResult::AttackBlock);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(platform::GlobalVariables::GetObject("lastAttacker"), &attacker.Owner());
}

TEST_F(MeleeBinding, AttackTriggerFiresWithTheCharacterAsInvoker) {
    DrawNow(*player, MakeSword({MakeCombo({ActionKey::A}, MakeClip("Slash", 0.5f))}));
    // The trigger sits on an object other than the player, so it has to find the character through
    // its selector.
    platform::SceneObject& watcher = world->CreateObject("Watcher");
    auto& trigger = watcher.AddComponent<IgniterMeleeOnAttack>();
    std::vector<platform::SceneObject*> invokers;
    trigger.EventFired.Add([&](platform::SceneObject* invoker) { invokers.push_back(invoker); });
    // Without this step the trigger would not be listening yet and the attack below would go
    // unnoticed.
    Step();  // subscribes at its first run
    player->Execute(ActionKey::A);
    Step();
    EXPECT_EQ(invokers, std::vector<platform::SceneObject*>{&player->Owner()});

    world->Destroy(watcher);  // a destroyed trigger no longer listens
    // Ends the first attack so that the next key press can start a new one; otherwise an unchanged
    // count would prove nothing about the destroyed trigger.
    player->StopAttack();
    player->Execute(ActionKey::A);
    Step();
    EXPECT_EQ(invokers.size(), 1u);
}

TEST_F(MeleeBinding, InterfaceShowsPoiseAndAnEmptyDefenseWithoutShield) {
    platform::SceneObject& hud = world->CreateObject("Hud");
    auto& poiseFill = world->CreateObject("PoiseFill", &hud).AddComponent<platform::Image>();
    auto& poiseNow = world->CreateObject("PoiseNow", &hud).AddComponent<platform::Text>();
    auto& poiseMax = world->CreateObject("PoiseMax", &hud).AddComponent<platform::Text>();
    auto& defenseFill = world->CreateObject("DefenseFill", &hud).AddComponent<platform::Image>();
    auto& defenseMax = world->CreateObject("DefenseMax", &hud).AddComponent<platform::Text>();
    // The object stays inactive while the interface is added and its fields are assigned, so the
    // refresh on activation finds them filled in.
    hud.SetActive(false);
    auto& ui = hud.AddComponent<CharacterMeleeUI>();
    ui.poiseImageFill = &poiseFill;
    ui.poiseTextCurrentValue = &poiseNow;
    ui.poiseTextMaxValue = &poiseMax;
    ui.defenseImageFill = &defenseFill;
    ui.defenseTextMaxValue = &defenseMax;
    // The language is fixed first, because the expected texts depend on its decimal sign.
    platform::Application::SetSystemLanguage(platform::SystemLanguage::English);
    hud.SetActive(true);  // refreshed as it becomes live
    EXPECT_EQ(poiseMax.text, "5.00");
    EXPECT_EQ(poiseNow.text, "0.00");
    EXPECT_EQ(defenseMax.text, "0.00");
    EXPECT_EQ(defenseFill.FillAmount(), 0.0f);

    StepSeconds(2.5);
    // Poise has grown by 1 per second, from 0 to 2.5. Against a maximum of 5 that fills half the
    // image, with a small tolerance for float error.
    EXPECT_EQ(poiseNow.text, "2.50");
    EXPECT_NEAR(poiseFill.FillAmount(), 0.5f, 1e-5f);
    // The device's number format: a Turkish device writes a decimal comma.
    platform::Application::SetSystemLanguage(platform::SystemLanguage::Turkish);
    Step();
    EXPECT_EQ(poiseMax.text, "5,00");
    EXPECT_EQ(defenseMax.text, "0,00");
    // The language belongs to the whole application, so it is put back for the tests that follow.
    platform::Application::ResetSystemLanguage();
    player->maxPoise = 0.0;  // a maximum of 0 shows an empty fill
    Step();
    EXPECT_EQ(poiseFill.FillAmount(), 0.0f);
}

// Walks the path from JSON to working objects for an action list, a single condition and a
// trigger, including a weapon name that does not exist.
TEST_F(MeleeBinding, RegisteredTypesReadFromContent) {
    RegisterMeleeTypes();
    RegisterMeleeTypes();  // again: nothing
    // The shared assets may hold entries from earlier tests. The weapon has to be there before
    // reading, as its name is resolved at that point, by the key in the map.
    MeleeAssets::Shared().Clear();
    MeleeAssets::Shared().weapons["Axe"] = MakeSword();

    platform::ContentErrors errors;
    auto json = nlohmann::json::parse(R"([
        {"type": "ActionMeleeAttack", "key": "C", "character": "invoker"},
        {"type": "ActionMeleeDraw", "meleeWeapon": "Axe"},
        {"type": "ActionMeleeBlock", "blocking": "StopBlocking"},
        {"type": "ActionMeleeAddPoise", "amount": {"global": "bonus"}}])");
    platform::ContentReader reader(json, "test.json", errors);
    std::vector<std::unique_ptr<platform::Action>> actions;
    ASSERT_TRUE(reader.Read(actions));
    ASSERT_TRUE(errors.Empty()) << errors.All().front().Text();
    auto* attack = dynamic_cast<ActionMeleeAttack*>(actions[0].get());
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(attack->key, ActionKey::C);
    EXPECT_EQ(attack->character.type, platform::CharacterSelector::Type::Invoker);
    EXPECT_EQ(dynamic_cast<ActionMeleeDraw*>(actions[1].get())->meleeWeapon, MeleeAssets::Shared().Weapon("Axe"));

    // The variable is set only after the action was read, so the poise of 2 shows that the amount
    // is looked up at execution.
    platform::GlobalVariables::Set("bonus", 2.0);
    actions[3]->InstantExecute(nullptr);
    EXPECT_EQ(player->Poise(), 2.0f);

    // The same error list was found empty above, so whatever it holds now comes from the unknown
    // weapon.
    auto bad = nlohmann::json::parse(R"({"type": "ActionMeleeDraw", "meleeWeapon": "Spoon"})");
    platform::ContentReader badReader(bad, "bad.json", errors);
    std::unique_ptr<platform::Action> none;
    badReader.Read(none);
    EXPECT_FALSE(errors.Empty());

    auto condition = nlohmann::json::parse(R"({"type": "ConditionMeleeComparePoise", "comparison": "Less", "compareTo": 3})");
    platform::ContentErrors conditionErrors;
    platform::ContentReader conditionReader(condition, "c.json", conditionErrors);
    std::unique_ptr<platform::Condition> compare;
    ASSERT_TRUE(conditionReader.Read(compare));
    EXPECT_TRUE(compare->Check(nullptr));  // 2 < 3

    auto trigger = nlohmann::json::parse(
        R"({"type": "IgniterMeleeOnReceiveAttack", "result": "PerfectBlock", "storeAttacker": {"global": "who"}})");
    platform::ContentErrors triggerErrors;
    platform::ContentReader triggerReader(trigger, "t.json", triggerErrors);
    platform::SceneObject& target = world->CreateObject("Target");
    // The registry returns a plain pointer because the trigger is a component owned by the target
    // object.
    auto* read = dynamic_cast<IgniterMeleeOnReceiveAttack*>(platform::Registry::Triggers().Read(triggerReader, target));
    ASSERT_NE(read, nullptr);
    // The "result" key ends up in the field called type, as "type" is taken by the trigger's own
    // kind.
    EXPECT_EQ(read->type, HitResult::PerfectBlock);
    EXPECT_EQ(read->storeAttacker.name, "who");
    EXPECT_TRUE(platform::Registry::Triggers().Has("IgniterMeleeOnAttack"));
    // Leaves no weapon behind in the shared assets for later tests.
    MeleeAssets::Shared().Clear();
}
