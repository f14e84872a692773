// Status effects: stacking, timing in game time, removal by asset and by
// type, the getters and saving and loading of stacks.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace StatsTest;

namespace {

// Sums of this step carry no rounding, so 640 steps make exactly 10.0 and a test can tell the
// limit itself from one frame past it.
constexpr double kFrame = 1.0 / 64.0;  // exact in binary

// Fixture that keeps a handle on each effect's run counters under the effect's short name, so a
// test can still read them once the actions belong to the asset.
class Effects : public StatsTest::World {
protected:
    // An effect whose three lists count their runs.
    std::shared_ptr<StatusEffectAsset> Counted(const std::string& name, StatusEffect::Type type, int maxStack,
                                               bool hasDuration = false, float duration = 60) {
        // The asset is registered first and filled in afterwards; the tests call data.Install()
        // only after their last Counted call.
        auto asset = data.AddEffect(name, type);
        StatusEffect& e = asset->statusEffect;
        e.maxStack = maxStack;
        e.hasDuration = hasDuration;
        e.duration = duration;
        // Turkish comes first and English second, which the title getter test relies on.
        e.title = {"tr " + name, "en " + name};
        auto start = std::make_unique<CountAction>(), active = std::make_unique<CountAction>(),
             end = std::make_unique<CountAction>();
        // The shared counters must be copied out before the moves below, because a moved-from
        // unique_ptr is null.
        starts[name] = start->count;
        actives[name] = active->count;
        ends[name] = end->count;
        e.actionsOnStart.push_back(std::move(start));
        e.actionsWhileActive.push_back(std::move(active));
        e.actionsOnEnd.push_back(std::move(end));
        return asset;
    }
    // Looking up a name that Counted never saw inserts a null pointer, so dereferencing the result
    // is undefined; the key is the plain name, not the "id-" form.
    std::map<std::string, std::shared_ptr<int>> starts, actives, ends;
};

TEST_F(Effects, TheStackLimitPushesOutTheOldest) {
    auto poison = Counted("poison", StatusEffect::Type::Negative, 3);
    auto single = Counted("single", StatusEffect::Type::Positive, 0);  // 0 behaves as 1
    data.Install();
    Stats& hero = Character();
    Recorder events;
    hero.AddOnChangeStef(events.Callback());
    for (int i = 0; i < 3; ++i) hero.AddStatusEffect(poison, true);
    // The fourth add still runs the start actions and ends the oldest stack: 4 starts minus 1 end
    // leaves 3 stacks.
    hero.AddStatusEffect(poison, false);  // at the limit: Remove is notified even so, Add is not
    EXPECT_EQ(hero.GetStatusEffectStack("id-poison"), 3);
    EXPECT_EQ(*starts["poison"], 4);
    EXPECT_EQ(*ends["poison"], 1);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"poison:Add", "poison:Add", "poison:Add", "poison:Remove"}));
    // With a limit of 1, the second add replaces the first, giving one stack and one run of the
    // end actions.
    hero.AddStatusEffect(single, false);
    hero.AddStatusEffect(single, false);
    EXPECT_EQ(hero.GetStatusEffectStack("id-single"), 1);
    EXPECT_EQ(*ends["single"], 1);
}

// Two 10 s stacks start at 0 and 5, so each must end by its own clock. Together they live for
// about 2 × 640 = 1280 stack-frames, which is why the active count clears the loose bound of 900.
TEST_F(Effects, StacksExpireStrictlyAfterTheirDuration) {
    auto burn = Counted("burn", StatusEffect::Type::Negative, 5, true, 10);
    data.Install();
    Stats& hero = Character();
    Recorder events;
    hero.AddOnChangeStef(events.Callback());
    hero.AddStatusEffect(burn, false);
    // Stops exactly on a target that is a multiple of the frame; any other target would be
    // overshot by less than one frame.
    auto stepTo = [&](double time) {
        while (world.GameTime() < time) world.Step(kFrame);
    };
    stepTo(5.0);
    hero.AddStatusEffect(burn, false);
    stepTo(10.0);
    EXPECT_EQ(hero.GetStatusEffectStack("id-burn"), 2);  // at exactly 10 the first has not expired
    // This frame ends at 10.015625, the first moment past the first stack's 10 s; the stack from t
    // = 5 lives on until just after 15.
    world.Step(kFrame);
    EXPECT_EQ(hero.GetStatusEffectStack("id-burn"), 1);
    EXPECT_EQ(*ends["burn"], 1);
    stepTo(15.0);
    EXPECT_EQ(hero.GetStatusEffectStack("id-burn"), 1);
    world.Step(kFrame);
    EXPECT_EQ(hero.GetStatusEffectStack("id-burn"), 0);
    // Both adds were silent, so these two lines show that expiry sends its own notification, one
    // per stack.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"burn:Remove", "burn:Remove"}));
    // While active, the instant list ran once per frame per stack.
    EXPECT_GT(*actives["burn"], 900);
    EXPECT_TRUE(hero.GetStatusEffects().empty());
}

TEST_F(Effects, RemovingByTypeNotifiesEveryEffectEverCarried) {
    auto curse = Counted("curse", StatusEffect::Type::Negative, 2);
    auto bleed = Counted("bleed", StatusEffect::Type::Negative, 2);
    auto mark = Counted("mark", StatusEffect::Type::Other, 2);
    auto bless = Counted("bless", StatusEffect::Type::Positive, 2);
    data.Install();
    Stats& hero = Character();
    hero.AddStatusEffect(curse, false);
    hero.AddStatusEffect(curse, false);
    hero.AddStatusEffect(bleed, false);
    // Taking the last stack leaves bleed's entry behind with a count of 0, which the removal by
    // type below still visits.
    hero.RemoveStatusEffect(bleed, false);  // an entry with no stack
    hero.AddStatusEffect(mark, false);
    hero.AddStatusEffect(bless, false);
    // Effects without stacks are left out of the list, and the rest keep the order in which they
    // were first applied.
    EXPECT_EQ(hero.GetStatusEffects(), (std::vector<std::string>{"id-curse", "id-mark", "id-bless"}));
    EXPECT_EQ(hero.GetStatusEffects(StatusEffect::Type::Other), (std::vector<std::string>{"id-mark"}));

    Recorder events;
    hero.AddOnChangeStef(events.Callback());
    // Notification is per effect, not per stack: curse loses two stacks and runs its end actions
    // twice but reports once, while bleed reports although it had nothing to lose.
    hero.RemoveStatusEffect(StatusEffect::Type::Negative, true);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"curse:Remove", "bleed:Remove"}));
    EXPECT_EQ(*ends["curse"], 2);
    EXPECT_EQ(hero.GetStatusEffects(), (std::vector<std::string>{"id-mark", "id-bless"}));

    EXPECT_TRUE(hero.HasStatusEffect(bleed, 0));  // an entry, even without stacks
    EXPECT_FALSE(hero.HasStatusEffect(bleed, 1));
    // Without an entry even a minimum of 0 stacks is not met, unlike bleed above.
    EXPECT_FALSE(hero.HasStatusEffect(data.AddEffect("never"), 0));
    EXPECT_FALSE(hero.HasStatusEffect(nullptr, 0));
}

TEST_F(Effects, GettersReadTheDefinitionOrEmptyResults) {
    auto bless = Counted("bless", StatusEffect::Type::Positive, 2);
    bless->statusEffect.color = {1, 0, 0, 1};
    data.Install();
    Stats& hero = Character();
    hero.AddStatusEffect(bless, false);
    // The language is global and is looked up when the title is read, so the same stack yields
    // both titles. The test leaves it on English.
    platform::Localization::SetLanguage(platform::Localization::kTurkish);
    EXPECT_EQ(hero.GetStatusEffectTitle("id-bless"), "tr bless");
    platform::Localization::SetLanguage(platform::Localization::kEnglish);
    EXPECT_EQ(hero.GetStatusEffectTitle("id-bless"), "en bless");
    EXPECT_EQ(hero.GetStatusEffectColor("id-bless"), (platform::Color{1, 0, 0, 1}));
    // An id the character does not carry gives empty text, 0 stacks or opaque mid-grey.
    EXPECT_EQ(hero.GetStatusEffectTitle("id-none"), "");
    EXPECT_EQ(hero.GetStatusEffectIcon("id-none"), "");
    EXPECT_EQ(hero.GetStatusEffectStack("id-none"), 0);
    EXPECT_EQ(hero.GetStatusEffectColor("id-none"), (platform::Color{0.5f, 0.5f, 0.5f, 1}));
}

TEST_F(Effects, SavedStacksKeepTheirRemainingTime) {
    auto burn = Counted("burn", StatusEffect::Type::Negative, 3, true, 10);
    data.Install();
    Stats& hero = Character();
    world.StepFrames(64, kFrame);  // t = 1
    hero.AddStatusEffect(burn, false);
    world.StepFrames(6 * 64, kFrame);  // t = 7: 4 s left
    const SerialData saved = hero.GetSerialData();
    ASSERT_EQ(saved.stefs.size(), 1u);
    // The saved figure is time already elapsed, 7 - 1 = 6 s, so a load at t = 7 leaves 10 - 6 = 4
    // s.
    EXPECT_EQ(saved.stefs[0].durationStack, (std::vector<float>{6.0f}));

    Stats& copy = Character("copy");
    copy.AddStatusEffect(burn, false);  // applied before the load: replaced, its end actions not run
    copy.AddStatusEffect(burn, false);
    // Both characters use the same asset and so the same counters; only the difference from here
    // on belongs to the load.
    const int endsBefore = *ends["burn"], startsBefore = *starts["burn"];
    Recorder events;
    copy.AddOnChangeStef(events.Callback());
    copy.OnLoad(saved);
    EXPECT_EQ(copy.GetStatusEffectStack("id-burn"), 1);
    EXPECT_EQ(*ends["burn"], endsBefore);
    EXPECT_EQ(*starts["burn"], startsBefore + 1);  // start actions run again on load
    // A load reports one Change that carries the effect's id, whereas Add and Remove carry its
    // name.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"id-burn:Change"}));

    world.StepFrames(4 * 64, kFrame);  // t = 11: exactly 4 s later, not yet over
    EXPECT_EQ(copy.GetStatusEffectStack("id-burn"), 1);
    world.Step(kFrame);
    EXPECT_EQ(copy.GetStatusEffectStack("id-burn"), 0);

    SerialData unknown;
    unknown.stefs.push_back({"id-gone", {1.0f}});
    copy.OnLoad(unknown);
    // The loaded id belongs to no effect in this test; the load must neither fail nor leave more
    // than one entry.
    EXPECT_EQ(copy.runtimeStefsData().size(), 1u);
}

TEST_F(Effects, ResetDropsStacksWithoutEndActions) {
    auto burn = Counted("burn", StatusEffect::Type::Negative, 3);
    data.Install();
    Stats& hero = Character();
    hero.AddStatusEffect(burn, false);
    hero.ResetData();
    EXPECT_EQ(*ends["burn"], 0);
    EXPECT_TRUE(hero.runtimeStefsData().empty());
    // The only frames of this test run after the reset, so a count of 0 shows that the dropped
    // stack no longer ticks.
    world.StepFrames(3, kFrame);
    EXPECT_EQ(*actives["burn"], 0);
}

}  // namespace
