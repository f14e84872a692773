// The stats database read from authored JSON: references between records,
// and errors that name the place of the fault.
#include <gtest/gtest.h>

#include "platform/framework/content.h"
#include "stats/records.h"

using namespace Korvane::Stats;

namespace {

// Reads one database that uses each way of pointing at another record: a formula by name, a
// formula written inline, and an attribute's stat by uniqueID.
TEST(DatabaseStats, ReadsRecordsAndTheirReferences) {
    const auto json = nlohmann::json::parse(R"({
        "formulas": [{"name": "damage", "formula": "stat[strength]*2", "table": {"maxTier": 10, "threshold": 20}}],
        "stats": [{"uniqueID": "s-str", "stat": {"uniqueName": "strength", "baseValue": 5,
                                                  "title": {"turkish": "Güç", "english": "Strength"}}},
                  {"uniqueID": "s-dmg", "isHidden": true, "stat": {"uniqueName": "dmg", "formula": "damage",
                                                                   "color": [1, 0, 0]}},
                  {"uniqueID": "s-inline", "stat": {"uniqueName": "inline", "formula": {"formula": "this[value]"}}}],
        "attributes": [{"uniqueID": "a-hp", "attribute": {"uniqueName": "health", "stat": "s-str", "percent": 0.5}}],
        "statusEffects": [{"uniqueID": "e-burn", "statusEffect": {"uniqueName": "burn", "type": "Negative",
                           "hasDuration": true, "duration": 10, "maxStack": 3}}]})");
    platform::ContentErrors errors;
    platform::ContentReader reader(json, "database_stats.json", errors);
    DatabaseStats db;
    EXPECT_TRUE(db.Read(reader));
    EXPECT_TRUE(errors.Empty());
    // An assertion and not an expectation, because the lines below index into the list and must
    // not run if it is short.
    ASSERT_EQ(db.GetStatAssets().size(), 3u);
    EXPECT_EQ(db.GetStatAssets()[0]->stat.title.turkish, "Güç");
    // Compares pointers, so the stat has to share the named formula record and not hold an equal
    // copy of it. The attribute's stat is checked in the same way.
    EXPECT_EQ(db.GetStatAssets()[1]->stat.formula, db.FindFormula("damage"));
    EXPECT_EQ(db.GetStatAssets()[1]->stat.formula->formula.table.maxTier, 10);
    // The JSON gives three components; the fourth, alpha, is filled in as 1.
    EXPECT_EQ(db.GetStatAssets()[1]->stat.color, (platform::Color{1, 0, 0, 1}));
    EXPECT_EQ(db.GetStatAssets()[2]->stat.formula->formula.formula, "this[value]");
    EXPECT_EQ(db.GetAttrAssets()[0]->attribute.stat, db.FindStat("s-str"));
    const auto burn = db.GetStatusEffect("e-burn");
    ASSERT_TRUE(burn);
    EXPECT_EQ(burn->statusEffect.type, StatusEffect::Type::Negative);
    EXPECT_EQ(burn->statusEffect.maxStack, 3);
    EXPECT_EQ(db.GetStatusEffect("E-BURN"), nullptr);  // ordinal comparison
}

// Puts several unrelated faults into one document. A single read must collect them all, so the
// reader may not stop at the first, and Read must return false.
TEST(DatabaseStats, FaultsAreNamedWithTheirPlace) {
    const auto json = nlohmann::json::parse(R"({
        "stats": [{"uniqueID": "s", "stat": {"uniqueName": "a", "formula": "missing", "baseValu": 1}},
                  {"uniqueID": "s"}],
        "attributes": [{"uniqueID": "a", "attribute": {"stat": "nope"}}],
        "statusEffects": [{"uniqueID": "e", "statusEffect": {"type": "Sideways"}}]})");
    platform::ContentErrors errors;
    {
        // The error list is declared outside this block and read after the reader and database are
        // gone, so its texts must not depend on either.
        platform::ContentReader reader(json, "database_stats.json", errors);
        DatabaseStats db;
        EXPECT_FALSE(db.Read(reader));
    }
    std::string all;
    for (const auto& e : errors.All()) all += e.Text() + "\n";
    // Searched in the joined text, so neither the order nor the number of errors matters. The
    // parts cover an unresolved name, the path of a fault, a misspelt key, a repeated uniqueID and
    // an unknown enum value.
    for (const char* part : {"no formula named \"missing\"", "/stats/0/stat", "baseValu", "used twice",
                             "no stat with uniqueID \"nope\"", "/statusEffects/0/statusEffect/type"})
        EXPECT_NE(all.find(part), std::string::npos) << part << " in\n" << all;
}

}  // namespace
