// What every command checks before it starts: the cloud address and the data
// folder. A check that fails prints one line and ends the program before
// anything is created, written, signed up or connected.
#include "app/startup_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <regex>

#include "cloud/store.h"
#include "platform/engine/application.h"
#include "platform/services/embedded_tree_database.h"
#include "platform/services/remote_client.h"

namespace app {
namespace {

int Refuse(const std::string& line, int status) {
    std::cerr << "varkun: " << line << "\n";
    return status;
}

// The leaf subcommand chosen on the command line, and the names leading to it.
const CLI::App* Chosen(const CLI::App& program, std::string& path) {
    const CLI::App* command = &program;
    for (;;) {
        const std::vector<CLI::App*> chosen = command->get_subcommands();
        if (chosen.empty()) return command;
        command = chosen.front();
        path += (path.empty() ? "" : " ") + command->get_name();
    }
}

// Temporary files of the crash-safe writers ("<name>.tmp<digits>") left by a
// process that died between writing and renaming: older than a minute, no
// writer of a running process still owns them.
void RemoveLeftovers(const std::filesystem::path& folder) {
    static const std::regex temporary(".+\\.tmp[0-9]+");
    const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code entryError;
        if (!entry.is_regular_file(entryError) || !std::regex_match(entry.path().filename().string(), temporary)) continue;
        if (entry.last_write_time(entryError) < cutoff && !entryError) std::filesystem::remove(entry.path(), entryError);
    }
}

// Writes and removes a small file: a read-only folder or a full disk shows now, not halfway through a start.
std::string ProbeWrite(const std::filesystem::path& folder) {
    std::filesystem::path probe = folder / (".probe.tmp" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::strerror(errno);
    const std::string block(4096, '\0');
    std::string why;
    for (size_t done = 0; done < block.size() && why.empty();) {
        const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            why = std::strerror(n == 0 ? ENOSPC : errno);
        }
    }
    if (::close(fd) != 0 && why.empty()) why = std::strerror(errno);
    ::unlink(probe.c_str());
    return why;
}

}  // namespace

int CheckCloudAddress(const std::string& url) {
    if (url.empty()) return 0;
    platform::WebSocketUrl parts;
    if (std::string why = platform::ParseWebSocketUrl(url, parts); !why.empty())
        return Refuse("--cloud (or VARKUN_CLOUD): " + why, 2);
    return 0;
}

int CheckDataFolder(const CLI::App& program, bool embedded) {
    std::string path;
    const CLI::App* command = Chosen(program, path);
    if (command->get_option_no_throw("--data") == nullptr) return 0;  // the command keeps nothing
    const bool readOnly = path == "tree get";
    const std::filesystem::path folder = platform::DataFolder::Location();
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return Refuse("cannot use the data folder " + folder.string() + ": " + ec.message(), 1);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
        return Refuse("the data folder " + folder.string() + " is not a folder", 1);
    if (!std::filesystem::exists(status)) {
        if (readOnly) return Refuse("no data folder at " + folder.string() + ": nothing is stored there", 1);
        std::filesystem::create_directories(folder, ec);
        if (ec) return Refuse("cannot create the data folder " + folder.string() + ": " + ec.message(), 1);
    }
    if (!readOnly) {
        if (std::string why = ProbeWrite(folder); !why.empty())
            return Refuse("the data folder " + folder.string() + " cannot be written: " + why, 1);
        RemoveLeftovers(folder);
    }
    if (!embedded) return 0;
    const std::filesystem::path store = cloud::StoreFile();
    if (!std::filesystem::exists(store, ec)) {
        if (readOnly) return Refuse("no cloud store at " + store.string() + ": nothing is stored there", 1);
        return 0;  // made by the command
    }
    // Open it as the command will: a damaged or foreign file is refused before
    // anything is written, and it is left as it is.
    platform::EmbeddedTreeOptions options;
    options.file = store;
    auto db = platform::EmbeddedTreeDatabase::Open(options);
    if (!db->IsOpen()) return Refuse(db->OpenError() + " (the file is left as it is)", 1);
    return 0;
}

}  // namespace app
