// Where the embedded cloud keeps its data on this machine.
#pragma once

#include <filesystem>

namespace cloud {

// "cloud.db" in the data folder: the embedded tree database and the accounts.
std::filesystem::path StoreFile();

}  // namespace cloud
