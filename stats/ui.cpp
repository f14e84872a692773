/*
 * Shows a character's attributes, stats and status effects in widgets. On first enable each
 * top-level component finds the Stats of its target, subscribes to the matching change event and
 * draws once; later notifications redraw it, and OnDestroy drops the subscription. The attribute
 * bar splits its work: Refresh writes texts and sets the target, and Update moves the fill towards
 * it every frame. List entries hold no subscription of their own and are created, refreshed and
 * destroyed by the list's Rebuild.
 */
#include "stats/ui.h"

#include <algorithm>
#include <cmath>
#include <fmt/args.h>
#include <fmt/format.h>

#include "platform/character/interpolation.h"
#include "platform/engine/log.h"
#include "platform/engine/number_format.h"

namespace Korvane::Stats {

namespace {

// Gives null both when the selector finds no object and when that object holds no Stats; callers
// then show nothing.
Stats* StatsOf(const platform::ObjectSelector& selector, platform::SceneObject& self) {
    platform::SceneObject* object = selector.Get(&self);
    return object ? object->GetComponentInChildren<Stats>(true) : nullptr;
}

void SetText(const platform::Ref<platform::Text>& widget, const std::string& text) {
    if (platform::Text* t = widget.Get()) t->text = text;
}

// A number as a display writes it: its shortest text, in the device's format.
std::string Shown(float value) { return platform::DeviceNumber(FormatInvariant(value)); }

// A composite format such as "{0}/{1}" with the numbers as displays write them.
std::string Composite(const std::string& format, float a, float b, float c) {
    // The format is only known at run time, so a bad one throws here instead of failing to
    // compile. The numbers are passed as text already, which makes "{0:.1f}" as unusable as "{3}";
    // either is logged and the raw format is shown.
    try {
        return fmt::format(fmt::runtime(format), Shown(a), Shown(b), Shown(c));
    } catch (const fmt::format_error& error) {
        platform::Log::Error("AttributeUI: value format \"" + format + "\" is not usable: " + error.what());
        return format;
    }
}

}  // namespace

// --- AttributeUI -----------------------------------------------------------------

void AttributeUI::OnEnable() {
    if (enabledOnce) return;
    // Set before the lookup, so the first enable is the only attempt to subscribe, and later
    // enables cannot add a second handler.
    enabledOnce = true;
    Stats* found = attribute ? StatsOf(target, Owner()) : nullptr;
    if (!found) return;
    stats = found;
    // The handler captures this, so it must be removed before the component goes away; OnDestroy
    // does that.
    handle = found->AddOnChangeAttr([this](const EventArgs&) { Refresh(); });
    Refresh();
}

void AttributeUI::OnDestroy() {
    // The reference is empty if no Stats was ever found, and then there is nothing to remove.
    if (Stats* s = stats.Get()) s->RemoveOnChangeAttr(handle);
}

void AttributeUI::Refresh() {
    Stats* s = stats.Get();
    if (!s || !attribute) return;
    const Attribute& definition = attribute->attribute;
    if (platform::Image* i = icon.Get()) i->sprite = definition.icon;
    if (platform::Graphic* g = color.Get()) g->color = definition.color;
    SetText(title, definition.title.Get());
    SetText(description, definition.description.Get());
    SetText(shortName, definition.shortName);

    const float v = s->GetAttrValue(definition.uniqueName);
    float max = 0.0f;
    // The maximum may come from a formula that cannot be read. It then stays 0 and the rest of the
    // display is still written, rather than the exception leaving the event handler.
    try {
        max = s->GetAttrMaxValue(definition.uniqueName);
    } catch (const FormulaFormatError& error) {
        platform::Log::Error(std::string("AttributeUI: ") + error.what());
    }
    const float min = definition.minValue;
    SetText(value, Composite(valueFormat, v, max, min));

    // The share of the range, e.g. 75 between 0 and 100 gives 0.75; an empty range gives 0 instead
    // of dividing by zero.
    const float p = max == min ? 0.0f : std::clamp((v - min) / (max - min), 0.0f, 1.0f);
    // Only a real change of value restarts the hold, so refreshes caused by other attributes leave
    // a running glide alone. The initial -99 makes an ordinary first value count as a change.
    if (std::fabs(previousValue - v) > 0.01f) {
        transitionTargetPercent = p;
        // The new glide starts from rest instead of inheriting the speed of the one it replaces.
        transitionVelocity = 0.0f;
        previousValue = v;
        transitionTime = GetWorld().GameTime();
    }
    // A direction without smoothing jumps here at once. A smoothed one keeps its old position, and
    // Update moves it after the delay.
    if ((transitionCurrentPercent < p && !smoothTransitionUp) || (transitionCurrentPercent > p && !smoothTransitionDown))
        transitionCurrentPercent = p;
}

void AttributeUI::Update() {
    const double now = GetWorld().GameTime();
    // During the hold the goal is the current position, so the bar stands still. With a delay of
    // 0.2, a change at t = 1 starts to move on the first frame after 1.2.
    const float goal = now - transitionTime > transitionDelay ? transitionTargetPercent : transitionCurrentPercent;
    transitionCurrentPercent =
        platform::SmoothDamp(transitionCurrentPercent, goal, transitionVelocity, transitionSpeed,
                             platform::kUnlimitedSpeed, static_cast<float>(GetWorld().DeltaTime()));
    if (platform::Image* fill = valueFillImage.Get()) fill->SetFillAmount(transitionCurrentPercent);
    if (platform::SceneObject* x = valueScaleX.Get()) {
        // The scale is read back first so that only one axis changes and the others keep their
        // values.
        glm::vec3 scale = x->LocalScale();
        scale.x = transitionCurrentPercent;
        x->SetLocalScale(scale);
    }
    if (platform::SceneObject* y = valueScaleY.Get()) {
        glm::vec3 scale = y->LocalScale();
        scale.y = transitionCurrentPercent;
        y->SetLocalScale(scale);
    }
}

// --- StatUI ----------------------------------------------------------------------

void StatUI::OnEnable() {
    if (enabledOnce) return;
    enabledOnce = true;
    Stats* found = stat ? StatsOf(target, Owner()) : nullptr;
    if (!found) return;
    stats = found;
    handle = found->AddOnChangeStat([this](const EventArgs&) { Refresh(); });
    Refresh();
}

void StatUI::OnDestroy() {
    if (Stats* s = stats.Get()) s->RemoveOnChangeStat(handle);
}

void StatUI::Refresh() {
    // Looked up afresh each time, so what is shown can come from a different Stats than the one
    // subscribed to.
    Stats* s = StatsOf(target, Owner());
    if (!s || !stat) return;
    const Stat& definition = stat->stat;
    if (platform::Image* i = icon.Get()) i->sprite = definition.icon;
    if (platform::Graphic* g = color.Get()) g->color = definition.color;
    SetText(title, definition.title.Get());
    SetText(description, definition.description.Get());
    SetText(shortName, definition.shortName);
    float v = 0.0f;
    // A formula that cannot be read is logged and shown as 0.
    try {
        v = s->GetStat(definition.uniqueName);
    } catch (const FormulaFormatError& error) {
        platform::Log::Error(std::string("StatUI: ") + error.what());
    }
    SetText(value, Shown(v));
    // The stat's own value is the fill amount; it is not divided by a maximum.
    if (platform::Image* fill = imageFill.Get()) fill->SetFillAmount(v);
}

// --- status effects ------------------------------------------------------------------

void StatusEffectUI::Setup(Stats* s, const std::string& id) {
    stats = s;
    statusEffectID = id;
    Refresh();
}

// Called by Setup and then by the list's Rebuild; does nothing until Setup has supplied a Stats.
void StatusEffectUI::Refresh() {
    Stats* s = stats.Get();
    if (!s) return;
    SetText(title, s->GetStatusEffectTitle(statusEffectID));
    SetText(description, s->GetStatusEffectDescription(statusEffectID));
    if (platform::Image* i = icon.Get()) i->sprite = s->GetStatusEffectIcon(statusEffectID);
    if (platform::Graphic* g = color.Get()) g->color = s->GetStatusEffectColor(statusEffectID);
    SetText(stack, std::to_string(s->GetStatusEffectStack(statusEffectID)));
}

void StatusEffectsUI::OnEnable() {
    if (enabledOnce) return;
    enabledOnce = true;
    Stats* found = StatsOf(target, Owner());
    if (!found) return;
    stats = found;
    handle = found->AddOnChangeStef([this](const EventArgs&) { Rebuild(); });
    Rebuild();
}

void StatusEffectsUI::OnDestroy() {
    if (Stats* s = stats.Get()) s->RemoveOnChangeStef(handle);
}

// Null can also mean that the entry exists but its StatusEffectUI is missing or gone.
StatusEffectUI* StatusEffectsUI::Entry(const std::string& id) const {
    auto it = entries.find(id);
    return it == entries.end() ? nullptr : it->second.ui.Get();
}

void StatusEffectsUI::Rebuild() {
    Stats* s = stats.Get();
    if (!s) return;
    // The cast relies on Show and StatusEffect::Type using the same numbers; All is -1 and matches
    // no type, so it is handled first.
    const std::vector<std::string> active =
        show == Show::All ? s->GetStatusEffects() : s->GetStatusEffects(static_cast<StatusEffect::Type>(show));
    // Starts as everything shown, and each id still active is struck off. With curse and bleed
    // shown and bleed and mark active, mark is created and curse is left over for removal.
    std::vector<std::string> stale = order;
    for (const std::string& id : active) {
        auto it = entries.find(id);
        if (it != entries.end()) {
            if (StatusEffectUI* ui = it->second.ui.Get()) ui->Refresh();
            stale.erase(std::remove(stale.begin(), stale.end(), id), stale.end());
            continue;
        }
        if (!statusEffectTemplate) {
            platform::Log::Error("StatusEffectsUI: no entry template set");
            return;
        }
        platform::SceneObject& made = GetWorld().Instantiate(statusEffectTemplate, container.Get());
        StatusEffectUI* ui = made.GetComponentInChildren<StatusEffectUI>(true);
        if (!ui) platform::Log::Error("StatusEffectsUI: the entry template holds no StatusEffectUI");
        // Recorded even without a StatusEffectUI, so that the next rebuild does not create the
        // object again and it can still be destroyed later.
        entries[id] = Shown{&made, ui};
        order.push_back(id);
        if (ui) ui->Setup(s, id);
    }
    // Walks a separate copy, newest entry first, so erasing from order does not disturb the loop.
    for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
        auto entry = entries.find(*it);
        if (entry != entries.end()) {
            // The object may already be gone; the bookkeeping is cleared either way.
            if (platform::SceneObject* object = entry->second.object.Get()) GetWorld().Destroy(*object);
            entries.erase(entry);
        }
        order.erase(std::remove(order.begin(), order.end(), *it), order.end());
    }
}

}  // namespace Korvane::Stats
