// The Stats component: a character's stats (base value, optional formula,
// modifiers), attributes (current values between a minimum and one stat's
// value) and status effects, built from the project's stats database.
//
// Stats and attributes are addressed by uniqueName, stored by uniqueID;
// status effects by uniqueID. Every public operation first initialises the
// run-time data when it does not exist yet. Values are never cached: every
// GetStat evaluates the stat's formula afresh.
//
// Notifications are raised synchronously inside the writes, after the data
// and the internal hooks have changed, and only with informCallbacks:
//   Set/Add/MultiplyStatBase   onChangeStat(name, Change), onChangeAttr("", Change)
//   Set/Add/MultiplyAttrValue  onChangeAttr("", Change), onChangeAttr(name, Change)
//   AddStatModifier            onChangeStat(uniqueName, Add), onChangeAttr("", Add)
//   RemoveStatModifier         onChangeStat(uniqueName, Remove), onChangeAttr("", Remove)
// A stat's internal hook fires on every base or modifier write of it and
// re-clamps the attributes it bounds (down only: a raised maximum leaves them).
//
// Save data "stats:<global id>" holds base values, attribute values and the
// elapsed time of every status-effect stack. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/framework/save_system.h"
#include "stats/records.h"
#include "stats/status_effect_runtime.h"

namespace Korvane::Stats {

// FNV-1a: names are short, and this is cheaper than the library's hash on them.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const {
        uint64_t hash = 14695981039346656037ull;
        for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return static_cast<size_t>(hash);
    }
};
using NameTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// A flat, open-addressed index from name to record, for the look-up every
// stat read and every formula clause makes. Rebuilt, never edited.
template <class V>
class NameIndex {
public:
    void Build(const std::vector<std::pair<std::string, V*>>& entries) {
        size_t size = 8;
        while (size < entries.size() * 2) size *= 2;
        slots.assign(size, Slot{});
        mask = size - 1;
        for (const auto& [name, value] : entries) {
            const uint64_t tail = TailOf(name);
            const uint64_t hash = Hash(name, tail);
            size_t i = hash & mask;
            while (slots[i].value) i = (i + 1) & mask;
            slots[i] = Slot{name, hash, tail, value};
        }
    }
    [[gnu::always_inline]] V* Find(std::string_view name) const {
        if (slots.empty()) return nullptr;
        const uint64_t tail = TailOf(name);
        const uint64_t hash = Hash(name, tail);
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (!slot.value) return nullptr;
            if (slot.hash == hash && slot.tail == tail && Same(slot.name, name)) return slot.value;
        }
    }

private:
    // The bytes after the last whole eight, in one word (see Tail).
    static uint64_t TailOf(std::string_view text) {
        const size_t whole = text.size() & ~size_t{7};
        return Tail(text.data() + whole, text.size() - whole);
    }
    // Eight bytes at a time, mixed with a multiply: names are short.
    static uint64_t Hash(std::string_view text, uint64_t tail) {
        uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
        for (size_t i = 0; i + 8 <= text.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        }
        hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return hash ^ (hash >> 29);
    }
    // The last 0..7 bytes in one word, with fixed-size loads: 4..7 bytes as
    // two overlapping halves, 1..3 as their first, middle and last byte.
    static uint64_t Tail(const char* q, size_t rest) {
        if (rest >= 4) {
            uint32_t low, high;
            std::memcpy(&low, q, 4);
            std::memcpy(&high, q + rest - 4, 4);
            return low | (static_cast<uint64_t>(high) << 32);
        }
        if (rest == 0) return 0;
        return static_cast<uint64_t>(static_cast<unsigned char>(q[0])) |
               static_cast<uint64_t>(static_cast<unsigned char>(q[rest / 2])) << 8 |
               static_cast<uint64_t>(static_cast<unsigned char>(q[rest - 1])) << 16;
    }
    // With equal tails (compared by the caller, and covering every byte of
    // theirs once the sizes agree): the whole words, eight bytes at a time.
    static bool Same(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i + 8 <= a.size(); i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) return false;
        }
        return true;
    }
    struct Slot {
        std::string name;
        uint64_t hash = 0;
        uint64_t tail = 0;
        V* value = nullptr;
    };
    std::vector<Slot> slots;
    size_t mask = 0;
};

// A map from uniqueID that enumerates in insertion order and keeps its
// values in place (entries are only ever added).
template <class V>
class RuntimeMap {
public:
    V* Find(std::string_view id) {
        auto it = index.find(id);
        return it == index.end() ? nullptr : &entries[it->second].second;
    }
    const V* Find(std::string_view id) const {
        auto it = index.find(id);
        return it == index.end() ? nullptr : &entries[it->second].second;
    }
    V& Insert(const std::string& id, V value) {
        if (V* existing = Find(id)) return *existing = std::move(value);
        index.emplace(id, entries.size());
        entries.emplace_back(id, std::move(value));
        return entries.back().second;
    }
    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    auto begin() { return entries.begin(); }
    auto end() { return entries.end(); }
    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }
    std::pair<std::string, V>& At(size_t i) { return entries[i]; }

private:
    std::deque<std::pair<std::string, V>> entries;
    std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> index;
};

struct RuntimeStatData {
    int index = 0;  // position in the database list
    float baseValue = 0.0f;
    std::shared_ptr<const FormulaAsset> formula;
    std::shared_ptr<const StatAsset> statAsset;
    platform::Event<> onChange;                // internal hook
    std::vector<StatModifier> statsModifiers;  // constants before percents
    bool evaluating = false;                   // its formula is being calculated (cycle guard)
};

struct RuntimeAttrData {
    int index = 0;
    float value = 0.0f;
    std::shared_ptr<const StatAsset> statAsset;  // the bounding stat
    std::shared_ptr<const AttrAsset> attrAsset;
    platform::Event<> onChange;  // internal hook
};

struct RuntimeStefData {
    std::vector<std::shared_ptr<StatusEffect::Runtime>> listStatus;  // oldest first
    std::shared_ptr<const StatusEffectAsset> statusEffect;
};

class Stats : public platform::Component, public platform::ISaveable {
public:
    // Designer fields.
    bool saveStats = true;                        // take part in the save system
    std::vector<OverrideStatData> statsOverrides;  // applied at initialisation, in order

    using Callback = std::function<void(const EventArgs&)>;

    // Reading. `target` is the other character formulas may read (may be null).
    float GetStat(std::string_view stat, Stats* target = nullptr);  // 0 when not found
    // A stat's run-time record, for readers that look a name up once and read
    // it often (formula clauses): valid while IndexGeneration() stays the same.
    RuntimeStatData* FindStat(std::string_view stat) { return LookupStat(stat); }
    float GetStat(RuntimeStatData& stat, Stats* target = nullptr) { return Evaluate(stat, target); }
    // Changes whenever the run-time data is built again; unique across all
    // stats components of the run, so a record found on another one never matches.
    uint64_t IndexGeneration() const { return indexGeneration; }
    float GetAttrValue(std::string_view attribute, Stats* target = nullptr);
    float GetAttrMaxValue(std::string_view attribute, Stats* target = nullptr);
    // Current value over maximum (the minimum is not taken into account); 0 for a maximum of 0.
    float GetAttrValuePercent(std::string_view attribute, Stats* target = nullptr);

    // Definition fields; empty texts (and the default colour) when not found.
    std::string GetStatTitle(std::string_view stat);
    std::string GetStatShortName(std::string_view stat);
    std::string GetStatDescription(std::string_view stat);
    std::string GetStatIcon(std::string_view stat);
    platform::Color GetStatColor(std::string_view stat);
    std::string GetAttrTitle(std::string_view attribute);
    std::string GetAttrShortName(std::string_view attribute);
    std::string GetAttrDescription(std::string_view attribute);
    std::string GetAttrIcon(std::string_view attribute);
    platform::Color GetAttrColor(std::string_view attribute);

    const RuntimeMap<RuntimeStatData>& runtimeStatsData();
    const RuntimeMap<RuntimeAttrData>& runtimeAttrsData();
    const RuntimeMap<RuntimeStefData>& runtimeStefsData();

    // Writing; names as for the getters.
    void SetStatBase(std::string_view stat, float value, bool informCallbacks);
    void AddStatBase(std::string_view stat, float value, bool informCallbacks);
    void MultiplyStatBase(std::string_view stat, float value, bool informCallbacks);
    // Then clamped to [minValue, the bounding stat's value].
    void SetAttrValue(std::string_view attribute, float value, bool informCallbacks);
    void AddAttrValue(std::string_view attribute, float value, bool informCallbacks);
    void MultiplyAttrValue(std::string_view attribute, float value, bool informCallbacks);
    void AddStatModifier(const StatModifier& statModifier, bool informCallbacks);
    // Removes the first modifier of the same stat and type with an approximately equal value.
    void RemoveStatModifier(const StatModifier& statModifier, bool informCallbacks);

    // Status effects (by asset; the invoker of their action lists is this object).
    void AddStatusEffect(const std::shared_ptr<const StatusEffectAsset>& statusEffect, bool informCallbacks);
    void RemoveStatusEffect(const std::shared_ptr<const StatusEffectAsset>& statusEffect, bool informCallbacks);  // oldest stack
    void RemoveStatusEffect(StatusEffect::Type statusEffectType, bool informCallbacks);  // every stack of that type
    bool HasStatusEffect(const std::shared_ptr<const StatusEffectAsset>& statusEffect, int amount);
    std::vector<std::string> GetStatusEffects();                         // ids with at least one stack
    std::vector<std::string> GetStatusEffects(StatusEffect::Type type);
    std::string GetStatusEffectTitle(std::string_view id);
    std::string GetStatusEffectDescription(std::string_view id);
    std::string GetStatusEffectIcon(std::string_view id);
    platform::Color GetStatusEffectColor(std::string_view id);  // (0.5, 0.5, 0.5, 1) without an entry
    int GetStatusEffectStack(std::string_view id);

    // Subscriptions; removing what is not subscribed does nothing.
    platform::EventHandle AddOnChangeStat(Callback callback) { return onChangeStat.Add(std::move(callback)); }
    void RemoveOnChangeStat(platform::EventHandle handle) { onChangeStat.Remove(handle); }
    platform::EventHandle AddOnChangeAttr(Callback callback) { return onChangeAttr.Add(std::move(callback)); }
    void RemoveOnChangeAttr(platform::EventHandle handle) { onChangeAttr.Remove(handle); }
    platform::EventHandle AddOnChangeStef(Callback callback) { return onChangeStef.Add(std::move(callback)); }
    void RemoveOnChangeStef(platform::EventHandle handle) { onChangeStef.Remove(handle); }

    // Save system.
    std::string GetUniqueName() override;  // "stats:<global id>"
    std::string GetSaveDataType() override { return SerialData::kType; }
    std::optional<nlohmann::json> GetSaveData() override { return GetSerialData().ToJson(); }
    void ResetData() override { RequireInit(true); }
    void OnLoad(const platform::SaveData* data) override;
    SerialData GetSerialData();
    void OnLoad(const SerialData& data);

    // Builds the run-time data unless it exists (always with forceInit).
    void RequireInit(bool forceInit) {
        if (forceInit || !initialised) Initialise();
    }

protected:
    void Awake() override;
    void OnEnable() override;
    void Update() override;  // status-effect timing
    void OnDestroy() override;

private:
    void Initialise();
    RuntimeStatData* LookupStat(std::string_view name);
    [[gnu::noinline]] RuntimeStatData* LookupStatInTables(std::string_view name);
    RuntimeAttrData* LookupAttr(std::string_view name);
    float Evaluate(RuntimeStatData& data, Stats* target);
    [[gnu::noinline]] static float ReadsItself(const RuntimeStatData& data);
    void WriteStatBase(std::string_view stat, bool informCallbacks, const std::function<float(float)>& change);
    void WriteAttr(std::string_view attribute, bool informCallbacks, const std::function<float(float)>& change);
    void Reclamp(const std::string& attrId);
    void RemoveOldestStack(RuntimeStefData& entry);
    void Erase(std::vector<std::shared_ptr<StatusEffect::Runtime>>& list, const StatusEffect::Runtime* stack);
    double Now() const;

    platform::Event<const EventArgs&> onChangeStat, onChangeAttr, onChangeStef;

    NameTable STATS_TLB, ATTRS_TLB;
    // Name straight to run-time record, for every name both tables resolve
    // (rebuilt with the maps); misses take the two look-ups and their errors.
    NameIndex<RuntimeStatData> statByName;
    NameIndex<RuntimeAttrData> attrByName;
    bool statsTableBuilt = false, attrsTableBuilt = false;
    bool initialised = false;
    uint64_t indexGeneration = 0;
    uint64_t generation = 0;  // bumped by every (re)initialisation
    std::unique_ptr<RuntimeMap<RuntimeStatData>> stats;
    std::unique_ptr<RuntimeMap<RuntimeAttrData>> attrs;
    std::unique_ptr<RuntimeMap<RuntimeStefData>> stefs;
    // Maps replaced by a re-initialisation, kept until no operation can still
    // be walking them (a callback may reset the component mid-operation).
    struct Retired {
        std::unique_ptr<RuntimeMap<RuntimeStatData>> stats;
        std::unique_ptr<RuntimeMap<RuntimeAttrData>> attrs;
        std::unique_ptr<RuntimeMap<RuntimeStefData>> stefs;
    };
    std::vector<Retired> retired;
    std::vector<std::shared_ptr<StatusEffect::Runtime>> graveyard;  // removed stacks, freed by the next timing
    std::vector<StatusEffect::Runtime*> timingScratch;
    bool registeredForSaving = false;
    bool enabledOnce = false;
};

}  // namespace Korvane::Stats
