// The application's surroundings: the persistent data folder, network
// reachability, the system language and opening web addresses.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };

enum class SystemLanguage { Unknown = 0, English = 1, Turkish = 2, German = 3, French = 4, Spanish = 5, Russian = 6, Other = 7 };

namespace DataFolder {
// The per-application persistent data folder: the root the program set, else
// the setting VARKUN_DATA_DIR (environment), else $XDG_DATA_HOME/varkun, else
// ~/.local/share/varkun. Created when first asked for.
std::filesystem::path Path();
// The same folder, without creating it.
std::filesystem::path Location();
void SetRoot(const std::filesystem::path& root);  // empty: back to the default
}  // namespace DataFolder

namespace Application {
NetworkReachability InternetReachability();           // default: reachable via local area network
void SetInternetReachability(NetworkReachability value);

// From LC_ALL, LC_MESSAGES or LANG ("tr_TR.UTF-8" is Turkish) until set.
SystemLanguage GetSystemLanguage();
void SetSystemLanguage(SystemLanguage value);
void ResetSystemLanguage();  // back to the environment
SystemLanguage LanguageFromLocale(const std::string& locale);

// Headless: the address is recorded and logged, nothing is launched.
void OpenURL(const std::string& url);
const std::vector<std::string>& OpenedUrls();
void ClearOpenedUrls();
}  // namespace Application

}  // namespace platform
