// The stats module's interface components: an attribute as a bar with a
// delayed, smooth transition; a stat as text; the list of active status
// effects with one entry each. They subscribe to their character's Stats
// when first enabled, refresh on its notifications, and unsubscribe when
// destroyed. Widgets left unset are skipped.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/world.h"
#include "platform/framework/selectors.h"
#include "platform/presentation/ui.h"
#include "stats/records.h"
#include "stats/stats.h"

namespace Korvane::Stats {

class AttributeUI : public platform::Component {
public:
    platform::ObjectSelector target{platform::ObjectSelector::Type::Player};
    std::shared_ptr<const AttrAsset> attribute;
    platform::Ref<platform::Image> icon;
    platform::Ref<platform::Graphic> color;
    platform::Ref<platform::Text> title, description, shortName, value;
    std::string valueFormat = "{0}/{1}";     // value, maximum, minimum
    platform::Ref<platform::Image> valueFillImage;
    platform::Ref<platform::SceneObject> valueScaleX, valueScaleY;
    bool smoothTransitionUp = false;
    bool smoothTransitionDown = false;
    float transitionSpeed = 0.25f;  // smoothing time, s
    float transitionDelay = 0.2f;   // s of game time the bar holds after a change

    // Shown state.
    float transitionVelocity = 0.0f;
    float transitionCurrentPercent = 0.0f;
    float transitionTargetPercent = 0.0f;
    double transitionTime = 0.0;
    float previousValue = -99.0f;

    void Refresh();

protected:
    void OnEnable() override;
    void Update() override;
    void OnDestroy() override;

private:
    platform::Ref<Stats> stats;
    platform::EventHandle handle = 0;
    bool enabledOnce = false;
};

class StatUI : public platform::Component {
public:
    platform::ObjectSelector target{platform::ObjectSelector::Type::Player};
    std::shared_ptr<const StatAsset> stat;
    platform::Ref<platform::Image> icon;
    platform::Ref<platform::Graphic> color;
    platform::Ref<platform::Text> title, description, shortName, value;
    platform::Ref<platform::Image> imageFill;

    // Reads the stat from the target's Stats as they are now.
    void Refresh();

protected:
    void OnEnable() override;
    void OnDestroy() override;

private:
    platform::Ref<Stats> stats;  // the one subscribed to
    platform::EventHandle handle = 0;
    bool enabledOnce = false;
};

class StatusEffectUI : public platform::Component {
public:
    platform::Ref<platform::Text> title, description;
    platform::Ref<platform::Image> icon;
    platform::Ref<platform::Graphic> color;
    platform::Ref<platform::Text> stack;

    void Setup(Stats* stats, const std::string& statusEffectID);
    void Refresh();
    const std::string& StatusEffectID() const { return statusEffectID; }

private:
    platform::Ref<Stats> stats;
    std::string statusEffectID;
};

class StatusEffectsUI : public platform::Component {
public:
    enum class Show { All = -1, Positive = 0, Negative = 1, Other = 2 };

    platform::ObjectSelector target{platform::ObjectSelector::Type::Player};
    Show show = Show::All;
    platform::Template statusEffectTemplate;    // one list entry, holding a StatusEffectUI
    platform::Ref<platform::SceneObject> container;

    void Rebuild();
    // The entry shown for an effect id, or null.
    StatusEffectUI* Entry(const std::string& id) const;
    size_t EntryCount() const { return entries.size(); }

protected:
    void OnEnable() override;
    void OnDestroy() override;

private:
    struct Shown {
        platform::Ref<platform::SceneObject> object;
        platform::Ref<StatusEffectUI> ui;
    };
    platform::Ref<Stats> stats;
    platform::EventHandle handle = 0;
    std::map<std::string, Shown> entries;
    std::vector<std::string> order;  // ids in the order their entries were made
    bool enabledOnce = false;
};

}  // namespace Korvane::Stats
