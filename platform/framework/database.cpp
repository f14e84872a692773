/*
 * Holds the content folder and the cache of loaded databases as function-local statics, and reads
 * a database file for Load, turning any collected error into a failed load.
 */
#include "platform/framework/database.h"

#include "platform/engine/log.h"

namespace platform {
namespace {
std::filesystem::path& Folder() {
    static std::filesystem::path folder = "content";
    return folder;
}
}  // namespace

void DatabaseLoader::SetContentFolder(std::filesystem::path folder) { Folder() = std::move(folder); }
const std::filesystem::path& DatabaseLoader::ContentFolder() { return Folder(); }

std::unordered_map<std::type_index, std::shared_ptr<void>>& DatabaseLoader::Slots() {
    static std::unordered_map<std::type_index, std::shared_ptr<void>> slots;
    return slots;
}

// Destroys the cached databases, so references returned by Load must not be used afterwards.
void DatabaseLoader::ForgetAll() { Slots().clear(); }

bool DatabaseLoader::ReadInto(const char* file, const std::function<bool(ContentReader&)>& read) {
    ContentErrors errors;
    const std::filesystem::path path = Folder() / file;
    bool ok = false;
    if (auto json = Content::ParseFile(path, errors)) {
        // Must be destroyed before errors is checked below: its destructor adds the unknown
        // fields, which fail the load too.
        ContentReader reader(*json, path.string(), errors);
        ok = read(reader);
    }
    if (!errors.Empty()) {
        errors.LogAll();
        ok = false;
    }
    if (!ok) Log::Error("the database " + path.string() + " could not be loaded; using empty data");
    return ok;
}

}  // namespace platform
