// The status-effect operations of Stats: stacks, removal, timing.
#include <algorithm>

#include "stats/stats.h"

namespace Korvane::Stats {

namespace {

}  // namespace

// Matches the stack by address and moves it from the list to the graveyard. A stack that is
// already gone, say because its own end actions removed it, is no error: nothing happens. The map
// entry stays even when its list becomes empty, so readers must allow for entries without stacks.
void Stats::Erase(std::vector<std::shared_ptr<StatusEffect::Runtime>>& list, const StatusEffect::Runtime* stack) {
    auto it = std::find_if(list.begin(), list.end(), [stack](const auto& s) { return s.get() == stack; });
    if (it == list.end()) return;
    // Kept until the next frame's timing begins: a walk in progress may still hold it.
    graveyard.push_back(std::move(*it));
    list.erase(it);
}

// The list must not be empty, since front() is taken unchecked; both callers test the size first.
// New stacks are pushed at the back, so the front one is the oldest.
void Stats::RemoveOldestStack(RuntimeStefData& entry) {
    // Held here: the end actions may change the list.
    std::shared_ptr<StatusEffect::Runtime> oldest = entry.listStatus.front();
    // An end action that removes the same effect again meets this stack still at the front. Its
    // second OnEnd does nothing and it is erased there, after which the Erase below finds nothing
    // to do.
    oldest->OnEnd(&Owner());
    Erase(entry.listStatus, oldest.get());
}

void Stats::AddStatusEffect(const std::shared_ptr<const StatusEffectAsset>& statusEffect, bool informCallbacks) {
    if (!statusEffect) return;
    RequireInit(false);
    const StatusEffect& definition = statusEffect->statusEffect;
    RuntimeStefData* entry = stefs->Find(statusEffect->uniqueID);
    if (!entry) entry = &stefs->Insert(statusEffect->uniqueID, RuntimeStefData{{}, statusEffect});

    // A maxStack of 0 or less counts as 1. With maxStack 3 and three stacks present, the oldest is
    // ended first and the new one brings the count back to three.
    const size_t limit = static_cast<size_t>(std::max(1, definition.maxStack));
    if (entry->listStatus.size() >= limit) {
        const uint64_t before = generation;
        RemoveOldestStack(*entry);
        onChangeStef.Raise(EventArgs{definition.uniqueName, Operation::Remove});
        // The end actions and listeners that have just run may have changed generation. The old
        // entry is then not used again, and the new stack goes into an entry of the present map.
        if (generation != before) entry = &stefs->Insert(statusEffect->uniqueID, RuntimeStefData{{}, statusEffect});
    }
    auto stack = std::make_shared<StatusEffect::Runtime>(definition, Owner(), Now());
    // Listed before its start actions run, so they can already find or remove the stack; the local
    // shared pointer keeps it alive if they do.
    entry->listStatus.push_back(stack);
    stack->OnStart(&Owner());
    if (informCallbacks) onChangeStef.Raise(EventArgs{definition.uniqueName, Operation::Add});
}

void Stats::RemoveStatusEffect(const std::shared_ptr<const StatusEffectAsset>& statusEffect, bool informCallbacks) {
    if (!statusEffect) return;
    RequireInit(false);
    RuntimeStefData* entry = stefs->Find(statusEffect->uniqueID);
    if (!entry || entry->listStatus.empty()) return;
    RemoveOldestStack(*entry);
    if (informCallbacks) onChangeStef.Raise(EventArgs{statusEffect->statusEffect.uniqueName, Operation::Remove});
}

// Ends the stacks of each effect of the given type. Entries are collected first, because end
// actions may add to the map while it would still be walked. Listeners are told last, once per
// effect and not once per stack.
void Stats::RemoveStatusEffect(StatusEffect::Type statusEffectType, bool informCallbacks) {
    RequireInit(false);
    struct Collected {
        RuntimeStefData* entry;
        std::string uniqueName;
    };
    std::vector<Collected> collected;
    for (auto& [id, entry] : *stefs)
        if (entry.statusEffect->statusEffect.type == statusEffectType)
            collected.push_back({&entry, entry.statusEffect->statusEffect.uniqueName});
    const uint64_t before = generation;
    for (const Collected& c : collected) {
        // The stacks present now; stacks that end actions add are left alone,
        // so an effect that re-applies itself on ending cannot loop for ever.
        auto stacks = c.entry->listStatus;
        for (const auto& stack : stacks) {
            stack->OnEnd(&Owner());
            Erase(c.entry->listStatus, stack.get());
        }
        // Once generation has changed, the remaining entry pointers are not followed. The
        // notifications below need only the copied names.
        if (generation != before) break;
    }
    if (!informCallbacks) return;
    for (const Collected& c : collected) onChangeStef.Raise(EventArgs{c.uniqueName, Operation::Remove});
}

bool Stats::HasStatusEffect(const std::shared_ptr<const StatusEffectAsset>& statusEffect, int amount) {
    if (!statusEffect) return false;
    RequireInit(false);
    const RuntimeStefData* entry = stefs->Find(statusEffect->uniqueID);
    // Compared as signed numbers: a negative amount would otherwise turn into a huge unsigned one
    // and the test would fail.
    return entry && static_cast<int64_t>(entry->listStatus.size()) >= amount;
}

std::vector<std::string> Stats::GetStatusEffects() {
    RequireInit(false);
    std::vector<std::string> ids;
    // Entries outlive their last stack, so those with an empty list are passed over.
    for (const auto& [id, entry] : *stefs)
        if (!entry.listStatus.empty()) ids.push_back(id);
    return ids;
}

std::vector<std::string> Stats::GetStatusEffects(StatusEffect::Type type) {
    RequireInit(false);
    std::vector<std::string> ids;
    for (const auto& [id, entry] : *stefs)
        if (!entry.listStatus.empty() && entry.statusEffect->statusEffect.type == type) ids.push_back(id);
    return ids;
}

// Also answers for an effect whose stacks have all ended, since its entry stays. An id without an
// entry gives an empty string, as it does for the description and the icon.
std::string Stats::GetStatusEffectTitle(std::string_view id) {
    RequireInit(false);
    const RuntimeStefData* entry = stefs->Find(id);
    return entry ? entry->statusEffect->statusEffect.title.Get() : std::string();
}

std::string Stats::GetStatusEffectDescription(std::string_view id) {
    RequireInit(false);
    const RuntimeStefData* entry = stefs->Find(id);
    return entry ? entry->statusEffect->statusEffect.description.Get() : std::string();
}

std::string Stats::GetStatusEffectIcon(std::string_view id) {
    RequireInit(false);
    const RuntimeStefData* entry = stefs->Find(id);
    return entry ? entry->statusEffect->statusEffect.icon : std::string();
}

platform::Color Stats::GetStatusEffectColor(std::string_view id) {
    RequireInit(false);
    const RuntimeStefData* entry = stefs->Find(id);
    return entry ? entry->statusEffect->statusEffect.color : kDefaultColor;
}

int Stats::GetStatusEffectStack(std::string_view id) {
    RequireInit(false);
    const RuntimeStefData* entry = stefs->Find(id);
    return entry ? static_cast<int>(entry->listStatus.size()) : 0;
}

// Works in two passes. The first ends stacks past their duration and updates the rest; the second
// takes the ended ones off their lists and raises one Remove per effect, however many of its
// stacks expired. In between, ended stacks still count in the lists. Actions and listeners may
// change generation; the walk then stops at once, as its map reference and indices belong to the
// earlier state.
void Stats::Update() {
    retired.clear();  // no operation is running now
    graveyard.clear();
    if (!initialised) return;
    const uint64_t before = generation;
    RuntimeMap<RuntimeStefData>& map = *stefs;
    const double now = Now();
    struct Expired {
        size_t entry;
        std::vector<StatusEffect::Runtime*> stacks;
    };
    std::vector<Expired> expired;
    std::vector<StatusEffect::Runtime*>& stacks = timingScratch;
    // Effects added by the actions run here are timed in this frame too.
    for (size_t i = 0; i < map.size(); ++i) {
        RuntimeStefData& entry = map.At(i).second;
        const StatusEffect& definition = entry.statusEffect->statusEffect;
        // The stacks as they are now; ones the actions remove stay alive in the graveyard.
        stacks.clear();
        for (const auto& stack : entry.listStatus) stacks.push_back(stack.get());
        size_t ended = 0;
        if (definition.hasDuration) {
            // Stacks stand oldest first, so the loop can stop at the first one still in time. The
            // limit itself is not yet past: a stack started at 5 with duration 10 is kept at 15
            // and ended just after.
            while (ended < stacks.size() && now > stacks[ended]->time + definition.duration) {
                stacks[ended]->OnEnd(&Owner());
                ++ended;
                if (generation != before) return;
            }
        }
        for (size_t k = ended; k < stacks.size(); ++k) {
            // Also reached for stacks that an action removed during this walk; they have ended, so
            // OnUpdate ignores them.
            stacks[k]->OnUpdate(&Owner());
            if (generation != before) return;
        }
        // Copied out because the scratch buffer is refilled for the next entry.
        if (ended > 0) expired.push_back({i, std::vector(stacks.begin(), stacks.begin() + static_cast<long>(ended))});
    }
    for (const Expired& e : expired) {
        RuntimeStefData& entry = map.At(e.entry).second;
        for (StatusEffect::Runtime* stack : e.stacks) Erase(entry.listStatus, stack);
        onChangeStef.Raise(EventArgs{entry.statusEffect->statusEffect.uniqueName, Operation::Remove});
        if (generation != before) return;
    }
}

}  // namespace Korvane::Stats
