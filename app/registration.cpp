// Every module's script types (actions, conditions, triggers) become known to
// the framework's registry before any content is read.
#include "app/commands.h"
#include "autoplay/game.h"

namespace app {

void RegisterScriptTypes() { autoplay::RegisterScriptTypes(); }

}  // namespace app
