/*
 * Keeps the stored settings as one JSON object in memory, filled from disk by the first call that
 * needs it. Getters look a key up through Find, which also checks its type tag; changes are made
 * to the object and then Store writes the whole of it. All of these reach the object through Data,
 * so a change made right after Reload starts from what is on disk.
 */
#include "platform/engine/settings.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "platform/engine/application.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"

namespace platform::Settings {
namespace {

constexpr size_t kMaximumFileBytes = 4u << 20;

// {"key": {"s": "text"} | {"i": 5} | {"f": 0.5}, ...}
std::optional<nlohmann::json> loaded;

std::filesystem::path FilePath() { return DataFolder::Path() / "settings.json"; }

// Accepts exactly one tag with a value to match. A whole number under "f" passes, so {"f": 2} is
// kept, while {"i": 2.0} is dropped.
bool WellFormed(const nlohmann::json& entry) {
    if (!entry.is_object() || entry.size() != 1) return false;
    if (entry.contains("s")) return entry["s"].is_string();
    if (entry.contains("i")) return entry["i"].is_number_integer();
    if (entry.contains("f")) return entry["f"].is_number();
    return false;
}

nlohmann::json& Data() {
    if (loaded) return *loaded;
    // Set before the file is read, so a missing or unreadable file leaves an empty object and is
    // not tried again until Reload.
    loaded = nlohmann::json::object();
    const std::filesystem::path path = FilePath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return *loaded;
    auto text = ReadFile(path, kMaximumFileBytes);
    // With exceptions off, a parse failure gives a discarded value; that, the null used when
    // nothing was read, and a top-level array all fail the is_object test below.
    nlohmann::json parsed = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (!parsed.is_object()) {
        // Keep the unreadable file beside the new one rather than overwrite it.
        std::filesystem::path aside = path;
        aside += ".unreadable";
        std::filesystem::rename(path, aside, ec);
        Log::Warning("stored settings " + path.string() + " are unreadable; starting empty (kept as " +
                     aside.string() + ")");
        return *loaded;
    }
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (WellFormed(it.value()))
            (*loaded)[it.key()] = it.value();
        else
            Log::Warning("stored setting \"" + it.key() + "\" has an unknown shape; ignored");
    }
    return *loaded;
}

bool Store() {
    FileResult r = WriteFileAtomic(FilePath(), Data().dump());
    if (!r) Log::Error("stored settings could not be written: " + r.error);
    return r.ok;
}

// The pointer leads into loaded, so use it before the next change or Reload.
const nlohmann::json* Find(const std::string& key, const char* type) {
    nlohmann::json& d = Data();
    auto it = d.find(key);
    if (it == d.end() || !it->contains(type)) return nullptr;
    return &(*it)[type];
}

}  // namespace

bool HasKey(const std::string& key) { return Data().contains(key); }

std::string GetString(const std::string& key, const std::string& fallback) {
    const nlohmann::json* v = Find(key, "s");
    return v ? v->get<std::string>() : fallback;
}

int GetInt(const std::string& key, int fallback) {
    const nlohmann::json* v = Find(key, "i");
    if (!v) return fallback;
    // Read wide and checked before narrowing: 3000000000 gives the fallback instead of a wrapped
    // number.
    const long long n = v->get<long long>();
    return n < INT32_MIN || n > INT32_MAX ? fallback : static_cast<int>(n);
}

float GetFloat(const std::string& key, float fallback) {
    const nlohmann::json* v = Find(key, "f");
    return v ? v->get<float>() : fallback;
}

bool SetString(const std::string& key, const std::string& value) {
    Data()[key] = {{"s", value}};
    return Store();
}
bool SetInt(const std::string& key, int value) {
    Data()[key] = {{"i", value}};
    return Store();
}
bool SetFloat(const std::string& key, float value) {
    Data()[key] = {{"f", value}};
    return Store();
}
bool DeleteKey(const std::string& key) {
    // An absent key counts as success and causes no write.
    if (!Data().erase(key)) return true;
    return Store();
}
bool DeleteAll() {
    Data() = nlohmann::json::object();
    return Store();
}

void Reload() { loaded.reset(); }

}  // namespace platform::Settings
