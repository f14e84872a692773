// The Stats component: values with modifiers, attribute writes and
// re-clamping, notifications, look-up errors, overrides, reset and saving.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"
#include "platform/engine/log.h"
#include "platform/framework/save_system.h"

using namespace StatsTest;

namespace {

// SetUp only adds definitions; each test calls Install itself, so it can first add more, as the
// cycle and orphan tests do. Characters are created after that.
class StatsModel : public StatsTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        // Kept because a modifier refers to its stat by the asset, not by name.
        maxhp = data.AddStat("maxhp", 100);
        // Reads another stat, so a change to maxhp shows up here too: 10+100/10 is 20 before any
        // modifier.
        data.AddStat("power", 10, "this[value]+stat[maxhp]/10");
        data.AddStat("range", 60);
        data.AddAttr("health", "maxhp", 0);
        // The minimum of 10 is what tells a clamp to the minimum from a clamp to zero.
        data.AddAttr("focus", "range", 10);
        data.AddAttr("stamina", "maxhp", 20, 0.5f);
        data.AddAttr("rage", "maxhp", 0, 3.0f);
    }
    // The modifiers built here target maxhp only; tests on other stats need their own
    // StatModifier.
    StatModifier Modifier(EffectType type, float value) { return StatModifier{maxhp, type, value}; }
    std::shared_ptr<const StatAsset> maxhp;
};

// Percents are summed before they are applied: (100+10)*1.30 is 143. Applying them one after
// another would give 110*1.1*1.2, or 145.2.
TEST_F(StatsModel, ModifiersAddConstantsThenPercentsWhateverTheOrder) {
    data.Install();
    const StatModifier constant = Modifier(EffectType::Contant, 10);
    const StatModifier ten = Modifier(EffectType::Percent, 10), twenty = Modifier(EffectType::Percent, 20);
    const std::vector<std::vector<StatModifier>> orders = {
        {constant, ten, twenty}, {ten, constant, twenty}, {twenty, ten, constant}};
    for (const auto& order : orders) {
        // A fresh character for each order, so modifiers from the previous round don't add up.
        Stats& hero = Character();
        for (const auto& m : order) hero.AddStatModifier(m, true);
        EXPECT_FLOAT_EQ(hero.GetStat("maxhp"), 143.0f);
        EXPECT_FLOAT_EQ(hero.GetStat("power"), 10.0f + 14.3f);  // formulas read the modified value
    }
}

// Two equal modifiers count as two entries, and a removal takes away one of them: 100+5+5 becomes
// 105. Both type and value must match, so a constant of 7 or a percent of 5 removes nothing and
// notifies nobody.
TEST_F(StatsModel, EqualModifiersAreMatchedByContent) {
    data.Install();
    Stats& hero = Character();
    Recorder events;
    hero.AddOnChangeStat(events.Callback());
    hero.AddStatModifier(Modifier(EffectType::Contant, 5), false);
    hero.AddStatModifier(Modifier(EffectType::Contant, 5), false);
    hero.RemoveStatModifier(Modifier(EffectType::Contant, 5), true);
    EXPECT_FLOAT_EQ(hero.GetStat("maxhp"), 105.0f);
    hero.RemoveStatModifier(Modifier(EffectType::Contant, 7), true);
    hero.RemoveStatModifier(Modifier(EffectType::Percent, 5), true);
    EXPECT_FLOAT_EQ(hero.GetStat("maxhp"), 105.0f);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"maxhp:Remove"}));

    platform::LogCapture log;
    // A default modifier names no stat. Adding or removing it is logged and must not stop the
    // test.
    hero.AddStatModifier(StatModifier{}, true);
    hero.RemoveStatModifier(StatModifier{}, true);
    EXPECT_TRUE(log.Contains("AddStatModifier: Undefined Stat object"));
    EXPECT_TRUE(log.Contains("RemoveStatModifier: Undefined Stat object"));
}

TEST_F(StatsModel, AttributesStartFromPercentAndClampOnWrite) {
    data.Install();
    Stats& hero = Character();
    EXPECT_FLOAT_EQ(hero.GetAttrValue("stamina"), 60.0f);  // 20 + (100 - 20) * 0.5
    EXPECT_FLOAT_EQ(hero.GetAttrValue("rage"), 100.0f);    // percent 3 counts as 1
    struct Write {
        // A pointer to member lets one table drive the set, add and multiply calls, which share a
        // signature.
        void (Stats::*op)(std::string_view, float, bool);
        const char* attribute;
        float value, expected;
    };
    // The rows run in order on one character and build on each other: -5 is clamped to 0, adding
    // 30 gives 30, and doubling gives 60. Reordering them changes the expected values. For focus,
    // a product of 0 is lifted to its minimum of 10.
    const Write writes[] = {
        {&Stats::SetAttrValue, "health", 150, 100}, {&Stats::SetAttrValue, "health", -5, 0},
        {&Stats::AddAttrValue, "health", 30, 30},   {&Stats::MultiplyAttrValue, "health", 2, 60},
        {&Stats::MultiplyAttrValue, "focus", 0, 10},
    };
    for (const Write& w : writes) {
        (hero.*w.op)(w.attribute, w.value, false);
        EXPECT_FLOAT_EQ(hero.GetAttrValue(w.attribute), w.expected) << w.attribute << " " << w.value;
    }
    hero.SetAttrValue("focus", 30, false);
    EXPECT_FLOAT_EQ(hero.GetAttrValuePercent("focus"), 0.5f);  // 30 of 60: the minimum is ignored
    EXPECT_FLOAT_EQ(hero.GetAttrMaxValue("focus"), 60.0f);
    hero.SetStatBase("range", 0, false);
    EXPECT_EQ(hero.GetAttrValuePercent("focus"), 0.0f);  // a maximum of 0 reads 0
}

TEST_F(StatsModel, LoweringTheBoundPullsTheAttributeDownRaisingLeavesIt) {
    data.Install();
    Stats& hero = Character();
    hero.SetStatBase("maxhp", 80, false);  // informCallbacks false still re-clamps
    EXPECT_FLOAT_EQ(hero.GetAttrValue("health"), 80.0f);
    // The bound falls from 80 to 50 through a modifier, which must re-clamp just as a changed base
    // does.
    hero.AddStatModifier(Modifier(EffectType::Contant, -30), false);
    EXPECT_FLOAT_EQ(hero.GetAttrValue("health"), 50.0f);
    // The base becomes 240 and the bound 210 with the -30 still active, yet health stays at 50: a
    // raised bound does not refill the attribute.
    hero.MultiplyStatBase("maxhp", 3, true);
    EXPECT_FLOAT_EQ(hero.GetAttrValue("health"), 50.0f);
    hero.RemoveStatModifier(Modifier(EffectType::Contant, -30), false);
    EXPECT_FLOAT_EQ(hero.GetAttrValue("health"), 50.0f);
}

// An attribute write reports an empty name first, then the attribute. A stat change reports the
// stat first, then an empty attribute name with the same kind of change. Writes passed false add
// no line.
TEST_F(StatsModel, NotificationsComeInTheStatedOrder) {
    data.Install();
    Stats& hero = Character();
    Recorder events;
    const auto statHandle = hero.AddOnChangeStat(events.Callback("stat "));
    hero.AddOnChangeAttr(events.Callback("attr "));
    hero.SetAttrValue("health", 40, true);
    hero.AddStatBase("maxhp", 5, true);
    hero.AddStatModifier(Modifier(EffectType::Percent, 10), true);
    hero.RemoveStatModifier(Modifier(EffectType::Percent, 10), true);
    hero.SetAttrValue("health", 10, false);
    hero.RemoveOnChangeStat(statHandle);
    hero.RemoveOnChangeStat(statHandle);  // not subscribed any more: nothing happens
    // With the stat subscription gone, only the attribute line remains, which also shows that the
    // two subscriptions are independent.
    hero.SetStatBase("maxhp", 90, true);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"attr :Change", "attr health:Change", "stat maxhp:Change",
                                                      "attr :Change", "stat maxhp:Add", "attr :Add",
                                                      "stat maxhp:Remove", "attr :Remove", "attr :Change"}));
}

TEST_F(StatsModel, UnknownNamesAreLoggedAndReadZero) {
    data.AddAttr("orphan", "", 0);
    // Capturing starts before Install and before the character exists, because the missing stat is
    // reported while these are set up.
    platform::LogCapture log;
    data.Install();
    Stats& hero = Character();
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "Attribute orphan has no Stat assigned"));
    EXPECT_EQ(hero.GetStat("nope"), 0.0f);
    EXPECT_TRUE(log.Contains("Stat nope not present in TLB. Did you remove it?"));
    EXPECT_EQ(hero.GetAttrValue("orphan"), 0.0f);
    EXPECT_TRUE(log.Contains("Attribute orphan not present in RTD. Did you remove it?"));
    EXPECT_EQ(hero.GetStatTitle("nope"), "");
    Recorder events;
    hero.AddOnChangeAttr(events.Callback());
    hero.SetAttrValue("nope", 3, true);
    // A write to an unknown attribute notifies nobody, even with callbacks asked for.
    EXPECT_TRUE(events.lines.empty());
}

TEST_F(StatsModel, OverridesApplyAtInitialisation) {
    data.Install();
    platform::SceneObject& object = world.CreateObject("hero");
    // The object is inactive while the component is added, so initialisation waits until
    // SetActive(true). Overrides filled in after it would come too late for the starting values.
    object.SetActive(false);
    Stats& hero = object.AddComponent<Stats>();
    // Each flag decides whether the value after it counts. For power the base flag is false, so
    // the 0 is ignored and the base stays 10. An override with an unknown id has no effect on the
    // others.
    hero.statsOverrides = {{"id-maxhp", true, 50, false, nullptr},
                           {"id-power", false, 0, true, nullptr},  // an empty formula removes it
                           {"id-unknown", true, 1, false, nullptr}};
    object.SetActive(true);
    EXPECT_FLOAT_EQ(hero.GetStat("maxhp"), 50.0f);
    EXPECT_FLOAT_EQ(hero.GetStat("power"), 10.0f);
    // Health starts from the overridden maximum, so overrides are applied before attributes get
    // their first value.
    EXPECT_FLOAT_EQ(hero.GetAttrValue("health"), 50.0f);
}

// Left to us: formulas that read each other in a cycle stop at the inner read.
TEST_F(StatsModel, FormulaCyclesAreCutAndNamed) {
    data.AddStat("a", 1, "stat[b]+1");
    data.AddStat("b", 1, "stat[a]*2+1");
    data.AddStat("self", 1, "stat[self]+this[value]");
    data.Install();
    Stats& hero = Character();
    platform::LogCapture log;
    // Reading a evaluates b, whose own read of a is cut to 0: b is 0*2+1, or 1, and a is 1+1, or
    // 2.
    EXPECT_FLOAT_EQ(hero.GetStat("a"), 2.0f);  // b reads a as 0
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "Stat a reads itself through its formula; the inner read yields 0"));
    // The inner read of self gives 0, while this[value] still supplies the base of 1.
    EXPECT_FLOAT_EQ(hero.GetStat("self"), 1.0f);
    EXPECT_FLOAT_EQ(hero.GetStat("a"), 2.0f);  // the guard is released after each read
}

TEST_F(StatsModel, ResetRestoresDefinitionsAndKeepsSubscriptions) {
    data.Install();
    Stats& hero = Character();
    Recorder events;
    hero.AddOnChangeAttr(events.Callback());
    // The changes before the reset are silent, so the recorder holds nothing when ResetData runs.
    hero.AddStatModifier(Modifier(EffectType::Contant, 50), false);
    hero.SetStatBase("range", 5, false);
    hero.SetAttrValue("health", 20, false);
    hero.ResetData();
    EXPECT_FLOAT_EQ(hero.GetStat("maxhp"), 100.0f);
    EXPECT_FLOAT_EQ(hero.GetStat("range"), 60.0f);
    // Health returns to its starting value, the full bound of 100, which requires the +50 modifier
    // to be gone too.
    EXPECT_FLOAT_EQ(hero.GetAttrValue("health"), 100.0f);
    hero.SetAttrValue("health", 1, true);
    // One write gives two lines, the empty name and health. Exactly two shows both that the
    // subscription survived the reset and that the reset itself sent no attribute notification.
    EXPECT_EQ(events.lines.size(), 2u);
}

TEST_F(StatsModel, SaveDataRoundTripsExactly) {
    data.Install();
    platform::SceneObject& object = world.CreateObject("hero");
    object.SetActive(false);
    Stats& early = object.AddComponent<Stats>();
    // Asking for data before initialisation must return empty lists instead of failing.
    const SerialData empty = early.GetSerialData();  // before initialisation
    EXPECT_TRUE(empty.stats.empty() && empty.attrs.empty() && empty.stefs.empty());
    object.SetActive(true);

    // The maximum goes up first; in the opposite order 110 would be clamped to 100.
    early.SetStatBase("maxhp", 120, false);
    early.SetAttrValue("health", 110, false);
    const nlohmann::json saved = *early.GetSaveData();

    Stats& other = Character("other");
    Recorder events;
    other.AddOnChangeStat(events.Callback("stat "));
    other.AddOnChangeAttr(events.Callback("attr "));
    // Gives the second character a base that differs from the saved 120, so the load has something
    // to change.
    other.SetStatBase("maxhp", 100, false);
    platform::SaveData record{other.GetSaveDataType(), saved};
    record.data["attrs"][0]["value"] = 500;  // above the maximum: kept as stored
    // An entry for a stat that is not defined must be passed over without spoiling the rest of the
    // load.
    record.data["stats"].push_back({{"statUniqueID", "id-gone"}, {"baseValue", 1}});
    other.OnLoad(&record);
    EXPECT_FLOAT_EQ(other.GetStat("maxhp"), 120.0f);
    EXPECT_FLOAT_EQ(other.GetAttrValue("health"), 500.0f);
    EXPECT_EQ(events.lines[0], "stat id-maxhp:Change");  // loads notify the id

    platform::LogCapture log;
    // A number where a list belongs makes the record unreadable. That is logged, and both it and a
    // null record leave the current values as they were.
    platform::SaveData broken{other.GetSaveDataType(), nlohmann::json{{"stats", 3}}};
    other.OnLoad(&broken);
    other.OnLoad(nullptr);
    EXPECT_FLOAT_EQ(other.GetAttrValue("health"), 500.0f);
    EXPECT_TRUE(log.ContainsSubstring("not readable"));
}

TEST_F(StatsModel, TakesPartInTheSaveSystem) {
    data.Install();
    // The folder is emptied before and after, so files from an interrupted run can't affect this
    // one.
    const auto folder = std::filesystem::temp_directory_path() / "varkun-stats-save-test";
    std::filesystem::remove_all(folder);
    platform::SaveSystem::Instance().SetFolder(folder);
    Stats& hero = Character();
    // The character registers itself on creation; the test makes no call for it.
    EXPECT_TRUE(platform::SaveSystem::Instance().IsRegistered(hero));
    // rfind with position 0 matches only at the start, so this checks the prefix.
    EXPECT_EQ(hero.GetUniqueName().rfind("stats:", 0), 0u);
    hero.SetAttrValue("health", 42, false);
    ASSERT_TRUE(platform::SaveSystem::Instance().Save());
    // The value must differ from the saved 42, or the check after loading would pass even if Load
    // did nothing.
    hero.SetAttrValue("health", 7, false);
    ASSERT_TRUE(platform::SaveSystem::Instance().Load());
    EXPECT_FLOAT_EQ(hero.GetAttrValue("health"), 42.0f);
    world.Destroy(hero.Owner());
    // Destroying the owner must also take the component off the shared save system's list, which
    // would otherwise still refer to a destroyed object.
    EXPECT_EQ(platform::SaveSystem::Instance().RegisteredCount(), 0u);
    std::filesystem::remove_all(folder);
}

}  // namespace
