// Checks made before any command runs. Each returns 0 when the command may
// go on, else the exit status, after printing one line to standard error.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace app {

// --cloud (or VARKUN_CLOUD): empty, ws:// or wss://; anything else is 2.
int CheckCloudAddress(const std::string& url);

// The data folder of the chosen command (when it takes --data), which must be
// set already: a folder, writable (nothing is created for `tree get`), and
// with `embedded` a cloud store that opens. Removes the crash-safe writers'
// temporary files left there over a minute ago.
int CheckDataFolder(const CLI::App& program, bool embedded);

}  // namespace app
