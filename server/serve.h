// `varkun cloud serve`: runs the cloud server until it is interrupted.
#pragma once

#include <chrono>
#include <string>

#include "platform/engine/log.h"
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
    std::string logFormat = "text";                // "text": [level] message; "json": one object a line
};

// Prints what went wrong to standard error and returns 1 when it cannot start;
// otherwise serves until SIGINT or SIGTERM and returns 0.
int ServeMain(const ServeOptions& options);

// The contents of the admin token file; false with `error` filled when it
// cannot be read or is open to other users (any group or others permission).
bool ReadAdminTokenFile(const std::string& file, std::string& token, std::string& error);

// A log line as --log-format json writes it: {"level", "message", "time"}
// (UTC, milliseconds), on one line whatever the message holds.
std::string JsonLogText(const platform::LogEntry& entry, std::chrono::system_clock::time_point when);

// The game's default rules as a rules file.
std::string DefaultRulesText();

}  // namespace server
