// A small stats database and world for the tests: stats and attributes
// declared in a line each, installed as the project database.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/world.h"
#include "platform/framework/database.h"
#include "platform/framework/save_system.h"
#include "platform/framework/variables.h"
#include "stats/stats.h"

namespace StatsTest {

using namespace Korvane::Stats;

// Without a name the text itself becomes the name, so a formula can be recognised in messages
// without further setup.
inline std::shared_ptr<FormulaAsset> MakeFormula(const std::string& text, const std::string& name = "") {
    auto asset = std::make_shared<FormulaAsset>();
    asset->name = name.empty() ? text : name;
    asset->formula.formula = text;
    return asset;
}

// Collects the records for one test. A record called x gets the uniqueID id-x, which is what
// lookups and authored JSON must use. Add the records first, then call Install.
struct Database {
    DatabaseStats db;

    std::shared_ptr<const StatAsset> AddStat(const std::string& name, float base, const std::string& formula = "") {
        auto asset = std::make_shared<StatAsset>();
        asset->uniqueID = "id-" + name;
        asset->stat.uniqueName = name;
        // The first three letters, so maxhp becomes max; a shorter name is used whole.
        asset->stat.shortName = name.substr(0, 3);
        asset->stat.title = {"tr " + name, "en " + name};
        asset->stat.baseValue = base;
        if (!formula.empty()) asset->stat.formula = MakeFormula(formula);
        db.statsAsset.stats.push_back(asset);
        return asset;
    }
    // With the default percent of 1 an attribute starts full: health on a maxhp of 100 begins at
    // 100.
    std::shared_ptr<const AttrAsset> AddAttr(const std::string& name, const std::string& statName, float minValue,
                                             float percent = 1.0f) {
        auto asset = std::make_shared<AttrAsset>();
        asset->uniqueID = "id-" + name;
        asset->attribute.uniqueName = name;
        asset->attribute.minValue = minValue;
        asset->attribute.percent = percent;
        // The stat has to be in the database already. An empty name leaves the attribute without
        // one.
        asset->attribute.stat = statName.empty() ? nullptr : db.FindStat("id-" + statName);
        db.attrsAsset.attributes.push_back(asset);
        return asset;
    }
    // Returned as non-const, unlike the other two, so a test can go on to set fields such as
    // duration or maxStack on the same object the database holds.
    std::shared_ptr<StatusEffectAsset> AddEffect(const std::string& name, StatusEffect::Type type = StatusEffect::Type::Positive) {
        auto asset = std::make_shared<StatusEffectAsset>();
        asset->uniqueID = "id-" + name;
        asset->statusEffect.uniqueName = name;
        asset->statusEffect.type = type;
        db.statusEffectsAsset.statusEffects.push_back(asset);
        return asset;
    }
    void Install() { platform::DatabaseLoader::Provide<DatabaseStats>(db); }
};

// A world with the stats database installed; characters are scene objects with Stats.
class World : public ::testing::Test {
protected:
    // Variables and saved state are shared by the whole process, so they are cleared both here and
    // in TearDown. A fixture that overrides this must call it first, as Bindings does.
    void SetUp() override {
        platform::GlobalVariables::Clear();
        platform::SaveSystem::Instance().Reset();
    }
    void TearDown() override {
        platform::SaveSystem::Instance().Reset();
        platform::DatabaseLoader::ForgetAll();
        platform::GlobalVariables::Clear();
    }
    // The object belongs to the world, so the reference is good only as long as that object exists
    // there.
    Stats& Character(const std::string& name = "hero") {
        platform::SceneObject& object = world.CreateObject(name);
        return object.AddComponent<Stats>();
    }
    Database data;
    // Declared after the data and so destroyed before it: the records are still there while the
    // characters go.
    platform::World world;
};

}  // namespace StatsTest

namespace StatsTest {

// An instant action that counts its runs (copies share the count).
struct CountAction : platform::ActionBase<CountAction> {
    // Effects run clones of their steps, so a plain int in the test's own action would stay at 0.
    // The shared pointer lets every clone count in one place.
    std::shared_ptr<int> count = std::make_shared<int>(0);
    bool InstantExecute(platform::SceneObject*) override {
        ++*count;
        return true;
    }
};

// Records notifications as "name:operation" lines.
struct Recorder {
    std::vector<std::string> lines;
    Stats::Callback Callback(const std::string& prefix = "") {
        // Captures the recorder by address, so it must stay where it is for as long as the
        // callback can be called. The prefix is copied and lets several sources share one list of
        // lines.
        return [this, prefix](const EventArgs& e) {
            // Indexed by the numeric value of the operation, so these names must keep the order of
            // the Operation enum.
            static const char* const ops[] = {"Add", "Remove", "Change"};
            lines.push_back(prefix + e.name + ":" + ops[static_cast<int>(e.operation)]);
        };
    }
};

}  // namespace StatsTest
