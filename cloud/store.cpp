/*
 * Derives the path from the data folder at each call; StoreOptions() takes its file from
 * StoreFile(), so both name the same cloud.db.
 */
#include "cloud/store.h"

#include "platform/engine/application.h"

namespace cloud {

std::filesystem::path StoreFile() { return platform::DataFolder::Path() / "cloud.db"; }

}  // namespace cloud

namespace cloud {

platform::EmbeddedTreeOptions StoreOptions() {
    platform::EmbeddedTreeOptions options;
    options.file = StoreFile();
    options.initialTree = {{"Varkun", {{"Settings", {{"Versiyon", kBuildVersion}}}}}};
    return options;
}

}  // namespace cloud
