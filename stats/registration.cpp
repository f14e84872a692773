// Authored content for the stats bindings: every type registered by name,
// assets named by uniqueID (formulas by name or written inline).
#include "platform/framework/registry.h"
#include "stats/bindings.h"
#include "stats/ui.h"

namespace Korvane::Stats {

namespace {

using platform::ContentReader;
using platform::EnumNames;

// Turns an id from content into an asset, using the caller's `find`. A missing key, a null or a
// value that cannot be read as text leaves `out` as it was, which for a new binding is its
// default. Only an id that matches nothing adds the error below, so code using the binding must be
// ready for an asset that was never set.
template <class T, class Find>
void ReadAsset(ContentReader& r, const char* key, std::shared_ptr<const T>& out, Find find, const char* what) {
    if (!r.Has(key)) return;
    ContentReader c = r.Child(key);
    if (c.Value().is_null()) return;
    std::string id;
    if (!c.Read(id)) return;
    // The database is asked for only once an id has been read, so content that names no asset does
    // not trigger its loading from here.
    out = find(DatabaseStats::Load(), id);
    if (!out) c.Error(std::string("no ") + what + " with uniqueID \"" + id + "\" in the stats database");
}

// Content refers to the uniqueID, not to the uniqueName used in formulas. The last argument only
// words the error, for example: no stat with uniqueID "s-str" in the stats database.
void ReadStat(ContentReader& r, const char* key, std::shared_ptr<const StatAsset>& out) {
    ReadAsset(r, key, out, [](const DatabaseStats& db, const std::string& id) { return db.FindStat(id); }, "stat");
}
void ReadAttr(ContentReader& r, const char* key, std::shared_ptr<const AttrAsset>& out) {
    ReadAsset(r, key, out, [](const DatabaseStats& db, const std::string& id) { return db.FindAttr(id); },
              "attribute");
}
void ReadEffect(ContentReader& r, const char* key, std::shared_ptr<const StatusEffectAsset>& out) {
    ReadAsset(r, key, out, [](const DatabaseStats& db, const std::string& id) { return db.GetStatusEffect(id); },
              "status effect");
}
// Follows the rule for a stat's own formula: a string names an entry of the database, an object is
// an inline formula. To have no formula, leave the key out, because a null is not a string and so
// reaches ReadFormulaAsset, which asks for a text or an object.
void ReadFormula(ContentReader& r, const char* key, std::shared_ptr<const FormulaAsset>& out) {
    if (!r.Has(key)) return;
    ContentReader c = r.Child(key);
    if (c.Value().is_string()) {
        std::string name;
        c.Read(name);
        out = DatabaseStats::Load().FindFormula(name);
        if (!out) c.Error("no formula named \"" + name + "\" in the stats database");
        return;
    }
    // The inline formula gets its own asset, shared with nothing in the database and owned through
    // `out`. It is assigned only if it was read completely.
    auto made = std::make_shared<FormulaAsset>();
    if (ReadFormulaAsset(c, *made)) out = made;
}

// The strings in these tables are the words content may use. A new enumerator needs an entry in
// its table before content can select it, and a renamed string makes existing entries unreadable.
const EnumNames<ChangeOperation> kChangeOperations{{{"Set", ChangeOperation::Set},
                                                    {"Add", ChangeOperation::Add},
                                                    {"Subtract", ChangeOperation::Subtract},
                                                    {"Multiply", ChangeOperation::Multiply},
                                                    {"Divide", ChangeOperation::Divide}}};
const EnumNames<ValueType> kValueTypes{{{"Value", ValueType::Value}, {"Formula", ValueType::Formula}}};
const EnumNames<EffectType> kEffectTypes{{{"Contant", EffectType::Contant}, {"Percent", EffectType::Percent}}};
const EnumNames<ActionStatModifier::Op> kModifierOps{
    {{"Add", ActionStatModifier::Op::Add}, {"Remove", ActionStatModifier::Op::Remove}}};
const EnumNames<ActionStatusEffect::Op> kEffectOps{{{"Add", ActionStatusEffect::Op::Add},
                                                    {"Remove", ActionStatusEffect::Op::Remove},
                                                    {"RemoveAll", ActionStatusEffect::Op::RemoveAll},
                                                    {"RemovePositives", ActionStatusEffect::Op::RemovePositives},
                                                    {"RemoveNegatives", ActionStatusEffect::Op::RemoveNegatives},
                                                    {"RemoveOthers", ActionStatusEffect::Op::RemoveOthers}}};
const EnumNames<Compare> kCompares{{{"Greater", Compare::Greater},
                                    {"Less", Compare::Less},
                                    {"Equal", Compare::Equal},
                                    {"Different", Compare::Different},
                                    {"GreaterOrEqual", Compare::GreaterOrEqual},
                                    {"LessOrEqual", Compare::LessOrEqual}}};
const EnumNames<AttrCompare> kAttrCompares{{{"ValueIsGreaterOrEqual", AttrCompare::ValueIsGreaterOrEqual},
                                            {"ValueIsLessOrEqual", AttrCompare::ValueIsLessOrEqual},
                                            {"PercentIsGreaterOrEqual", AttrCompare::PercentIsGreaterOrEqual},
                                            {"PercentIsLessOrEqual", AttrCompare::PercentIsLessOrEqual}}};
const EnumNames<ConditionStatusEffect::Has> kHas{{{"HasStatusEffect", ConditionStatusEffect::Has::HasStatusEffect},
                                                  {"DoesNotHave", ConditionStatusEffect::Has::DoesNotHave}}};
const EnumNames<Detect> kDetects{
    {{"OnChange", Detect::OnChange}, {"OnIncrease", Detect::OnIncrease}, {"OnDecrease", Detect::OnDecrease}}};

// {"stat": id, "type": "Contant" | "Percent", "value": number}
void ReadModifier(ContentReader& r, const char* key, StatModifier& out) {
    // Without the key the modifier keeps its defaults, including a null stat.
    // Stats::AddStatModifier and RemoveStatModifier both log that case and change nothing.
    if (!r.Has(key)) return;
    ContentReader c = r.Child(key);
    if (!c.IsObject()) {
        c.Expected("{\"stat\": ..., \"type\": ..., \"value\": ...}");
        return;
    }
    // The three parts are read independently into `out`, so a modifier that gives only a stat
    // stays of type Contant with value 0 and has no effect on the sum.
    ReadStat(c, "stat", out.stat);
    c.Field("type", out.type, kEffectTypes);
    c.Field("value", out.value);
}

// Works for any action that has these members under these names; no common base is required.
// Amount and formula are both read whatever valueType says, so choosing between them is left to
// the action.
template <class A>
void ReadChange(A& a, ContentReader& r) {
    r.Field("target", a.target);
    r.Field("opponent", a.opponent);
    r.Field("operation", a.operation, kChangeOperations);
    r.Field("valueType", a.valueType, kValueTypes);
    r.Field("amount", a.amount);
    ReadFormula(r, "formula", a.formula);
}

}  // namespace

// Links each type name used in content to a function that fills an instance from JSON. It has to
// run before content that uses these names is read. A key that is absent leaves the member at its
// default.
void RegisterStatsTypes() {
    // A second call returns at once, so several set-up paths may call this without registering a
    // name twice. The flag has no lock, so calls must not overlap on different threads.
    static bool done = false;
    if (done) return;
    done = true;
    auto& actions = platform::Registry::Actions();
    auto& conditions = platform::Registry::Conditions();
    auto& triggers = platform::Registry::Triggers();

    // ReadChange handles the part shared with ActionChangeStat, so only the asset that is changed
    // is read separately. A key added for both actions belongs in ReadChange.
    actions.Register<ActionChangeAttribute>("ActionChangeAttribute", [](ActionChangeAttribute& a, ContentReader& r) {
        ReadChange(a, r);
        ReadAttr(r, "attribute", a.attribute);
    });
    actions.Register<ActionChangeStat>("ActionChangeStat", [](ActionChangeStat& a, ContentReader& r) {
        ReadChange(a, r);
        ReadStat(r, "stat", a.stat);
    });
    // The modifier is a nested object because modifiers have no database entry to name.
    // Stats::RemoveStatModifier compares content, so an entry meant to undo an earlier one must
    // repeat its stat, type and value.
    actions.Register<ActionStatModifier>("ActionStatModifier", [](ActionStatModifier& a, ContentReader& r) {
        r.Field("target", a.target);
        r.Field("operation", a.operation, kModifierOps);
        ReadModifier(r, "statModifier", a.statModifier);
    });
    // ReadEffect reports nothing when its key is absent, so an entry may leave the effect out
    // whatever its operation is.
    actions.Register<ActionStatusEffect>("ActionStatusEffect", [](ActionStatusEffect& a, ContentReader& r) {
        r.Field("target", a.target);
        r.Field("operation", a.operation, kEffectOps);
        ReadEffect(r, "statusEffect", a.statusEffect);
    });
    actions.Register<ActionSyncAttrVariable>("ActionSyncAttrVariable", [](ActionSyncAttrVariable& a, ContentReader& r) {
        r.Field("target", a.target);
        ReadAttr(r, "attribute", a.attribute);
        r.Field("variable", a.variable);
    });
    actions.Register<ActionSyncStatVariable>("ActionSyncStatVariable", [](ActionSyncStatVariable& a, ContentReader& r) {
        r.Field("target", a.target);
        ReadStat(r, "stat", a.stat);
        r.Field("variable", a.variable);
    });
    actions.Register<ActionChangeStatUI>("ActionChangeStatUI", [](ActionChangeStatUI& a, ContentReader& r) {
        if (r.Has("statUI")) {
            ContentReader c = r.Child("statUI");
            platform::Ref<platform::SceneObject> object;
            // The component is looked up while content is read and not when the action runs, so
            // the named object must already carry its StatUI. An empty reference and an object
            // without that component end in the same error.
            if (c.ReadObjectName(object)) {
                a.statUI = object ? object->GetComponent<StatUI>() : nullptr;
                if (!a.statUI) c.Expected("the name of an object with a StatUI");
            }
        }
        r.Field("stats", a.stats);
        ReadStat(r, "stat", a.stat);
    });
    actions.Register<ActionDebugAttribute>("ActionDebugAttribute", [](ActionDebugAttribute& a, ContentReader& r) {
        r.Field("target", a.target);
        ReadAttr(r, "attribute", a.attribute);
    });
    actions.Register<ActionDebugStat>("ActionDebugStat", [](ActionDebugStat& a, ContentReader& r) {
        r.Field("target", a.target);
        ReadStat(r, "stat", a.stat);
    });
    actions.Register<ActionDebugFormula>("ActionDebugFormula", [](ActionDebugFormula& a, ContentReader& r) {
        ReadFormula(r, "formula", a.formula);
        r.Field("initialValue", a.initialValue);
        r.Field("origin", a.origin);
        r.Field("target", a.target);
    });

    // Both `value` and `percent` are read regardless of the chosen comparison, so giving the one
    // that the comparison ignores is not reported here.
    conditions.Register<ConditionAttr>("ConditionAttr", [](ConditionAttr& c, ContentReader& r) {
        r.Field("target", c.target);
        ReadAttr(r, "attribute", c.attribute);
        r.Field("compare", c.compare, kAttrCompares);
        r.Field("value", c.value);
        r.Field("percent", c.percent);
    });
    conditions.Register<ConditionStat>("ConditionStat", [](ConditionStat& c, ContentReader& r) {
        r.Field("target", c.target);
        ReadStat(r, "stat", c.stat);
        r.Field("compare", c.compare, kCompares);
        r.Field("value", c.value);
    });
    conditions.Register<ConditionFormula>("ConditionFormula", [](ConditionFormula& c, ContentReader& r) {
        ReadFormula(r, "formula", c.formula);
        r.Field("target", c.target);
        r.Field("other", c.other);
        r.Field("compare", c.compare, kCompares);
        r.Field("value", c.value);
    });
    // Here the key "condition" takes one of the words in kHas, not a comparison. minAmount is
    // stored as read, with no range check at this point.
    conditions.Register<ConditionStatusEffect>("ConditionStatusEffect", [](ConditionStatusEffect& c, ContentReader& r) {
        r.Field("target", c.target);
        r.Field("condition", c.condition, kHas);
        ReadEffect(r, "statusEffect", c.statusEffect);
        r.Field("minAmount", c.minAmount);
    });

    // The three triggers share the words in kDetects. An absent asset key is accepted without an
    // error here too, leaving the pointer unset.
    triggers.Register<IgniterAttrChange>("IgniterAttrChange", [](IgniterAttrChange& t, ContentReader& r) {
        r.Field("target", t.target);
        ReadAttr(r, "attribute", t.attribute);
        r.Field("detect", t.detect, kDetects);
    });
    triggers.Register<IgniterStatChange>("IgniterStatChange", [](IgniterStatChange& t, ContentReader& r) {
        r.Field("target", t.target);
        ReadStat(r, "stat", t.stat);
        r.Field("detect", t.detect, kDetects);
    });
    triggers.Register<IgniterStefChange>("IgniterStefChange", [](IgniterStefChange& t, ContentReader& r) {
        r.Field("target", t.target);
        ReadEffect(r, "statusEffect", t.statusEffect);
        r.Field("detect", t.detect, kDetects);
    });
}

}  // namespace Korvane::Stats
