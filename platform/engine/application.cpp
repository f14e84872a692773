/*
 * Holds the process-wide settings that depend on the host: the data folder, network reachability,
 * the interface language and the URLs asked for. An explicitly set folder or language wins over
 * the one derived from the environment. The state is plain globals without locking.
 */
#include "platform/engine/application.h"

#include <cstdlib>
#include <optional>

#include "platform/engine/log.h"

namespace platform {
namespace {

std::filesystem::path& Root() {
    // Built on first use, so it is ready even if called during static initialisation.
    static std::filesystem::path root;
    return root;
}

std::filesystem::path DefaultRoot() {
    // A variable that is set but empty counts as unset, here and in the steps below.
    if (const char* dir = std::getenv("VARKUN_DATA_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "varkun";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "varkun";
    return std::filesystem::current_path() / "varkun-data";
}

NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
std::optional<SystemLanguage> chosenLanguage;
std::vector<std::string> openedUrls;

}  // namespace

namespace DataFolder {
// The default is worked out again on each call, and setting an empty root returns to it.
std::filesystem::path Location() { return Root().empty() ? DefaultRoot() : Root(); }
std::filesystem::path Path() {
    std::filesystem::path p = Location();
    std::error_code ec;
    // An existing folder is no error. On failure the path is still returned, with only a log entry
    // to tell.
    std::filesystem::create_directories(p, ec);
    if (ec) Log::Error("cannot create the data folder " + p.string() + ": " + ec.message());
    return p;
}
void SetRoot(const std::filesystem::path& root) { Root() = root; }
}  // namespace DataFolder

namespace Application {
NetworkReachability InternetReachability() { return reachability; }
void SetInternetReachability(NetworkReachability value) { reachability = value; }

SystemLanguage LanguageFromLocale(const std::string& locale) {
    if (locale.empty() || locale == "C" || locale == "POSIX") return SystemLanguage::Unknown;
    // The first two letters decide: "de_AT.UTF-8" gives "de".
    const std::string code = locale.substr(0, 2);
    if (code == "tr") return SystemLanguage::Turkish;
    if (code == "en") return SystemLanguage::English;
    if (code == "de") return SystemLanguage::German;
    if (code == "fr") return SystemLanguage::French;
    if (code == "es") return SystemLanguage::Spanish;
    if (code == "ru") return SystemLanguage::Russian;
    return SystemLanguage::Other;
}

SystemLanguage GetSystemLanguage() {
    if (chosenLanguage) return *chosenLanguage;
    // The first non-empty variable decides, even when it maps to Unknown.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return LanguageFromLocale(v);
    return SystemLanguage::Unknown;
}
void SetSystemLanguage(SystemLanguage value) { chosenLanguage = value; }
void ResetSystemLanguage() { chosenLanguage.reset(); }

void OpenURL(const std::string& url) {
    // The request is only recorded and logged; no browser is started.
    openedUrls.push_back(url);
    Log::Info("open url: " + url);
}
const std::vector<std::string>& OpenedUrls() { return openedUrls; }
void ClearOpenedUrls() { openedUrls.clear(); }
}  // namespace Application

}  // namespace platform
