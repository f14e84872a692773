// Where the embedded cloud keeps its data on this machine.
#pragma once

#include <filesystem>

#include "platform/services/embedded_tree_database.h"

namespace cloud {

// The version text this build carries; the main menu compares the cloud's
// expected version (Varkun/Settings/Versiyon) with it.
inline constexpr const char* kBuildVersion = "1.0";

// "cloud.db" in the data folder: the embedded tree database and the accounts.
std::filesystem::path StoreFile();

// How the embedded tree database on this machine is opened: StoreFile(), and
// a new store starts with this build's version as the expected one (its
// operator is the machine's player, who sets a newer one to announce it).
platform::EmbeddedTreeOptions StoreOptions();

}  // namespace cloud
