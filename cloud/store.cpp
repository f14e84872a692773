#include "cloud/store.h"

#include "platform/engine/application.h"

namespace cloud {

std::filesystem::path StoreFile() { return platform::DataFolder::Path() / "cloud.db"; }

}  // namespace cloud
