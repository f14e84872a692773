// The interface components: the attribute bar's text, hold and glide, the
// stat display, and the status-effect list.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/engine/application.h"
#include "platform/framework/hooks.h"
#include "platform/presentation/ui.h"
#include "stats/bindings.h"
#include "stats/ui.h"

using namespace StatsTest;

namespace {

constexpr double kFrame = 1.0 / 64.0;

// Fixture with one player character and definitions for two stats, one attribute and two effects;
// each test attaches its own component to a fresh object.
class Interface : public StatsTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        maxhp = data.AddStat("maxhp", 100);
        strength = data.AddStat("strength", 7);
        health = data.AddAttr("health", "maxhp", 0);
        curse = data.AddEffect("curse", StatusEffect::Type::Negative);
        curse->statusEffect.maxStack = 3;
        curse->statusEffect.hasDuration = true;
        curse->statusEffect.duration = 1;
        bless = data.AddEffect("bless", StatusEffect::Type::Positive);
        // Every definition is added before Install, and the hero is created only after it.
        data.Install();
        hero = &Character("hero");
        // The components look for the player by default, and this hook marks the hero as that
        // player.
        hero->Owner().AddComponent<platform::PlayerHook>();
    }
    // A component added to an inactive object, enabled by Activate once set up.
    template <class T>
    T& Inactive(platform::SceneObject*& object) {
        object = &world.CreateObject("ui");
        // The components read their fields and subscribe on first enable, and do so only once. The
        // object must therefore be inactive before the component is added, or it would start with
        // nothing set.
        object->SetActive(false);
        return object->AddComponent<T>();
    }
    Stats* hero = nullptr;
    std::shared_ptr<const StatAsset> maxhp, strength;
    std::shared_ptr<const AttrAsset> health;
    std::shared_ptr<StatusEffectAsset> curse, bless;
};

TEST_F(Interface, AttributeBarHoldsForTheDelayThenGlides) {
    // A silent change is enough here, because the bar reads the current value when it is enabled.
    hero->SetAttrValue("health", 75, false);
    platform::SceneObject* object = nullptr;
    auto& bar = Inactive<AttributeUI>(object);
    bar.attribute = health;
    bar.value = &object->AddComponent<platform::Text>();
    bar.valueFillImage = &object->AddComponent<platform::Image>();
    bar.smoothTransitionDown = true;
    object->SetActive(true);
    world.Step(kFrame);
    EXPECT_EQ(bar.value->text, "75/100");
    EXPECT_FLOAT_EQ(bar.valueFillImage->FillAmount(), 0.75f);

    // The text follows at once, while the bar stays at 0.75 because downward smoothing is on.
    hero->AddAttrValue("health", -25, true);
    EXPECT_EQ(bar.value->text, "50/100");
    const double hit = world.GameTime();
    // Steps only while the next frame still falls within the 0.2 s delay: 12 frames reach 0.1875
    // s, and a 13th would reach 0.203 s and start the glide.
    while (world.GameTime() + kFrame - hit <= 0.2) {
        world.Step(kFrame);
        EXPECT_FLOAT_EQ(bar.transitionCurrentPercent, 0.75f);
    }
    // These four frames all lie past the delay, so the bar must be somewhere between the old 0.75
    // and the new 0.5.
    world.StepFrames(4, kFrame);
    const float gliding = bar.transitionCurrentPercent;
    EXPECT_LT(gliding, 0.75f);
    EXPECT_GT(gliding, 0.5f);
    // Three seconds are twelve smoothing times of 0.25 s, long enough to settle within the
    // tolerance.
    world.StepFrames(3 * 64, kFrame);
    EXPECT_NEAR(bar.valueFillImage->FillAmount(), 0.5f, 1e-3f);

    hero->AddAttrValue("health", 40, true);  // up without smoothing: a jump
    // 50 + 40 = 90 of 100; Refresh sets this itself, so no frame has to be stepped first.
    EXPECT_FLOAT_EQ(bar.transitionCurrentPercent, 0.9f);
}

TEST_F(Interface, StatDisplayFollowsItsStat) {
    platform::SceneObject* object = nullptr;
    auto& display = Inactive<StatUI>(object);
    display.stat = maxhp;
    display.value = &object->AddComponent<platform::Text>();
    display.shortName = &object->AddComponent<platform::Text>();
    object->SetActive(true);
    EXPECT_EQ(display.value->text, "100");
    // 50 percent on top of a base of 100 gives 150; the notifying call refreshes the text without
    // a step.
    hero->AddStatModifier(StatModifier{maxhp, EffectType::Percent, 50}, true);
    EXPECT_EQ(display.value->text, "150");

    ActionChangeStatUI point;
    point.statUI = &display;
    point.stat = strength;
    point.InstantExecute(nullptr);
    // The subscription hears changes of all the hero's stats and rereads whichever stat is set
    // now, so a change to maxhp makes the display write strength's 7.
    hero->SetStatBase("maxhp", 10, true);  // the old subscription refreshes with the new stat
    EXPECT_EQ(display.value->text, "7");
    EXPECT_EQ(display.shortName->text, "str");
}

// What the displays write follows the device's number format; the values
// themselves (and the formula language) keep the invariant point.
TEST_F(Interface, DisplaysWriteNumbersInTheDevicesFormat) {
    hero->SetAttrValue("health", 37.5f, false);
    platform::SceneObject* barObject = nullptr;
    auto& bar = Inactive<AttributeUI>(barObject);
    bar.attribute = health;
    bar.value = &barObject->AddComponent<platform::Text>();
    platform::SceneObject* statObject = nullptr;
    auto& display = Inactive<StatUI>(statObject);
    display.stat = strength;
    display.value = &statObject->AddComponent<platform::Text>();
    hero->SetStatBase("strength", 2.25f, false);
    // Set before activation, because the first text is written while the components are being
    // enabled.
    platform::Application::SetSystemLanguage(platform::SystemLanguage::Turkish);
    barObject->SetActive(true);
    statObject->SetActive(true);
    EXPECT_EQ(bar.value->text, "37,5/100");
    EXPECT_EQ(display.value->text, "2,25");
    platform::Application::SetSystemLanguage(platform::SystemLanguage::English);
    // The texts are rewritten by these notified changes, which is when the new format shows: 37.5
    // + 0.25 becomes 37.75.
    hero->AddAttrValue("health", 0.25f, true);
    hero->SetStatBase("strength", 1.5f, true);
    EXPECT_EQ(bar.value->text, "37.75/100");
    EXPECT_EQ(display.value->text, "1.5");
    // The system language is global and would otherwise carry over into later tests.
    platform::Application::ResetSystemLanguage();
}

TEST_F(Interface, StatusEffectListShowsOneEntryPerEffect) {
    platform::SceneObject* object = nullptr;
    auto& list = Inactive<StatusEffectsUI>(object);
    list.container = &world.CreateObject("container");
    // The entry has only a stack text; its title, icon and other widgets stay unset and are
    // skipped.
    list.statusEffectTemplate = platform::Template{"entry", [](platform::SceneObject& o) {
                                                       auto& entry = o.AddComponent<StatusEffectUI>();
                                                       entry.stack = &o.AddComponent<platform::Text>();
                                                   }};
    list.show = StatusEffectsUI::Show::Negative;
    object->SetActive(true);
    hero->AddStatusEffect(curse, true);
    hero->AddStatusEffect(curse, true);
    hero->AddStatusEffect(bless, true);  // not shown: positive
    EXPECT_EQ(list.EntryCount(), 1u);
    // A fatal check, since the next line dereferences the entry.
    ASSERT_NE(list.Entry("id-curse"), nullptr);
    EXPECT_EQ(list.Entry("id-curse")->stack->text, "2");
    EXPECT_EQ(list.container->ChildCount(), 1u);

    // No removal is called here: expiry notifies the list, which rebuilds and destroys the entry's
    // object as well as forgetting it.
    world.StepFrames(2 * 64, kFrame);  // both stacks expire after 1 s
    EXPECT_EQ(list.EntryCount(), 0u);
    EXPECT_EQ(list.container->ChildCount(), 0u);
}

}  // namespace
