// Every module's script types (actions, conditions, triggers) become known to
// the framework's registry before any content is read.
#include "app/commands.h"
#include "combat/homing_projectile.h"
#include "game/actions.h"
#include "inventory/bindings.h"
#include "melee/bindings.h"
#include "platform/character/dash.h"
#include "stats/bindings.h"

namespace app {

void RegisterScriptTypes() {
    platform::RegisterCharacterTypes();
    Korvane::Core::RegisterGameActions();
    Korvane::Stats::RegisterStatsTypes();
    Korvane::Melee::RegisterMeleeTypes();
    Korvane::Inventory::RegisterInventoryTypes();
    Brastoke::Combat::RegisterCombatTypes();
}

}  // namespace app
