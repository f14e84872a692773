// The project database loader: each module keeps one database asset (its
// catalogue, its definitions, its settings), loaded once on first use and
// shared read-only afterwards.
//
// A database type names its file and reads itself from authored JSON:
//   struct DatabaseInventory {
//       static constexpr const char* kFile = "database_inventory.json";
//       bool Read(platform::ContentReader& reader);  // false on errors
//       ...
//   };
//   const DatabaseInventory& db = platform::DatabaseLoader::Load<DatabaseInventory>();
//
// The file is looked for in the content folder. A missing or faulty file is
// logged with every error (file, path inside it, what was expected) and the
// database is then the type's default-constructed value, so callers go on
// with empty data. Provide() installs a database directly (tests, tools).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "platform/framework/content.h"

namespace platform {

class DatabaseLoader {
public:
    static void SetContentFolder(std::filesystem::path folder);
    static const std::filesystem::path& ContentFolder();

    template <class T>
    static T& Load() {
        auto& slot = Slots()[std::type_index(typeid(T))];
        if (!slot) {
            auto made = std::make_shared<T>();
            if (!ReadInto(T::kFile, [&](ContentReader& reader) { return made->Read(reader); }))
                made = std::make_shared<T>();  // no half-read databases
            slot = made;
        }
        return *static_cast<T*>(slot.get());
    }
    template <class T>
    static void Provide(T database) {
        Slots()[std::type_index(typeid(T))] = std::make_shared<T>(std::move(database));
    }
    static void ForgetAll();  // the next Load reads the files again

private:
    static std::unordered_map<std::type_index, std::shared_ptr<void>>& Slots();
    static bool ReadInto(const char* file, const std::function<bool(ContentReader&)>& read);
};

}  // namespace platform
