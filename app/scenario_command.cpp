// varkun scenario FILE: a tester's scenario of timed inputs and expected events.
#include <iostream>

#include "app/commands.h"

namespace app {

void AddScenarioCommand(CLI::App&) {}

}  // namespace app
