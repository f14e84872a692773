// The start of one game session in a process that may play several (the menu driver, tests).
#pragma once

#include "cloud/backend.h"

namespace game {

// Installs `backend` and gives the session fresh game managers, as a new run of the program has: the account and
// store managers, the login manager and the global variables of the last session are forgotten.
void StartSession(cloud::Backend backend);
// The same for a test: the embedded account service (where `backend` has none) hashes passwords at the lowest cost.
void StartTestSession(cloud::Backend backend = {});

}  // namespace game
