/*
 * Feeds the poise and defense gauges of one character. The first enable and each frame's update
 * lead to Refresh, which looks up the melee component, keeps it, and passes each gauge's value and
 * maximum to Show.
 */
#include "melee/character_melee_ui.h"

#include "melee/bindings.h"
#include "platform/engine/number_format.h"

namespace Korvane::Melee {

namespace {
// The pattern "0.00" in the device's number format.
std::string Format(float value) { return platform::DeviceFixed(value, 2); }

// A value of 2.5 against a maximum of 5 fills half the image.
void Show(const platform::Ref<platform::Image>& image, const platform::Ref<platform::Text>& current,
          const platform::Ref<platform::Text>& maximum, float value, float max) {
    // A maximum of 0 shows an empty fill rather than dividing by it.
    if (platform::Image* i = image.Get()) i->SetFillAmount(max != 0.0f ? value / max : 0.0f);
    if (platform::Text* t = current.Get()) t->text = Format(value);
    if (platform::Text* t = maximum.Get()) t->text = Format(max);
}
}  // namespace

void CharacterMeleeUI::OnEnable() {
    // Only the first enable refreshes at once; later ones wait for the next Update.
    if (refreshedOnce) return;
    refreshedOnce = true;
    Refresh();
}

void CharacterMeleeUI::Update() { Refresh(); }

void CharacterMeleeUI::Refresh() {
    // Retried on every refresh until the lookup succeeds; until then the elements stay untouched.
    if (!melee) {
        melee = ResolveMelee(character, &Owner());
        if (!melee) return;
    }
    CharacterMelee& m = *melee;
    Show(poiseImageFill, poiseTextCurrentValue, poiseTextMaxValue, m.Poise(), m.MaxPoiseValue());
    Show(defenseImageFill, defenseTextCurrentValue, defenseTextMaxValue, m.Defense(), m.MaxDefenseValue());
}

}  // namespace Korvane::Melee
