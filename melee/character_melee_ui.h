// Shows a character's poise and defense: image fills and "0.00" texts of the
// current and maximum values, refreshed when the component first becomes
// live and then every frame. Unset elements are skipped.
#pragma once

#include "melee/character_melee.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/framework/selectors.h"
#include "platform/presentation/ui.h"

namespace Korvane::Melee {

class CharacterMeleeUI : public platform::Component {
public:
    platform::CharacterSelector character;  // default: the player
    platform::Ref<platform::Image> poiseImageFill, defenseImageFill;
    platform::Ref<platform::Text> poiseTextCurrentValue, poiseTextMaxValue;
    platform::Ref<platform::Text> defenseTextCurrentValue, defenseTextMaxValue;

    CharacterMelee* Melee() const { return melee.Get(); }
    void Refresh();

protected:
    void OnEnable() override;
    void Update() override;

private:
    platform::Ref<CharacterMelee> melee;  // cached once found
    bool refreshedOnce = false;
};

}  // namespace Korvane::Melee
