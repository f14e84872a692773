// `varkun cloud serve`: runs the cloud server until it is interrupted.
#pragma once

#include <string>

#include "server/sign_in_limits.h"

namespace server {

struct ServeOptions {
    std::string listen = "127.0.0.1:8470";        // ADDRESS:PORT
    std::string store = "sqlite:varkun-cloud.db";  // sqlite:FILE or postgresql:CONNINFO
    std::string rulesFile;                         // empty: the game's default rules
    std::string adminTokenFile;                    // empty: VARKUN_ADMIN_TOKEN, else no admin page
    std::string adminFiles;                        // empty: the page shipped with the sources
    int threads = 4;
    std::string tlsCertFile, tlsKeyFile;           // both: wss:// and https://
    SignInLimits signInLimits;
    int signInWindowMinutes = 15, signInCooldownMinutes = 15;
    int accountCooldownSeconds = 60;
    int signUpWindowMinutes = 60;
    int hashWorkers = 2;  // password hashes at a time
    bool minimumHashCost = false;                  // cheapest password hashes (tests only)
};

// Prints what went wrong to standard error and returns 1 when it cannot start;
// otherwise serves until SIGINT or SIGTERM and returns 0.
int ServeMain(const ServeOptions& options);

// The game's default rules as a rules file.
std::string DefaultRulesText();

}  // namespace server
