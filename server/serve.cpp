/*
 * Turns the serve options into a running server and blocks until SIGINT or SIGTERM arrives.
 * ServeMain validates the options and reads the admin token before it opens a store, then loads
 * the rules, starts the server and, on PostgreSQL, attaches a notifier. Failures are printed to
 * stderr and give a nonzero exit code. The helpers split the listen address, read the token file
 * and turn log entries into JSON lines.
 */
#include "server/serve.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <ctime>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "server/accounts.h"
#include "server/pg_store.h"
#include "server/server.h"

#ifndef VARKUN_ADMIN_FILES
#define VARKUN_ADMIN_FILES "server/admin"
#endif
#ifndef VARKUN_INSTALLED_ADMIN_FILES
#define VARKUN_INSTALLED_ADMIN_FILES "../share/varkun/admin"
#endif

namespace server {
namespace {

// Splits at the last colon, so an IPv6 address keeps its own: "[::1]:8470" gives "::1" and 8470.
// An empty address or port is refused, while port 0 is accepted. The outputs count only when this
// returns true, since address may already be changed on failure.
bool SplitListen(const std::string& listen, std::string& address, uint16_t& port) {
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon + 1 >= listen.size()) return false;
    address = listen.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
    const std::string digits = listen.substr(colon + 1);
    // At most five digits reach std::stoul, so it cannot throw or overflow; 99999 gets through
    // here and is stopped by the 65535 check.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long value = std::stoul(digits);
    if (value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return !address.empty();
}

// The admin page: installed beside the program's data, else the sources' copy.
std::filesystem::path DefaultAdminFiles() {
    // The error_code overloads keep a missing /proc or directory from throwing; either one leads
    // to the fallback.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Relative to the executable, not the working directory: a program in /usr/bin yields
        // /usr/bin/../share/varkun/admin, normalized to /usr/share/varkun/admin.
        const std::filesystem::path installed = self.parent_path() / VARKUN_INSTALLED_ADMIN_FILES;
        if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal();
    }
    return VARKUN_ADMIN_FILES;
}

void JsonLogLine(const platform::LogEntry& e) {
    std::cerr << JsonLogText(e, std::chrono::system_clock::now()) << std::endl;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

// Opens the file once and makes every check on that descriptor, so the file examined is the one
// read. The token is returned raw, and ServeMain trims it. On failure error is filled and token
// stays as it was.
bool ReadAdminTokenFile(const std::string& file, std::string& token, std::string& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot read the admin token file " + file + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        error = "cannot read the admin token file " + file + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "the admin token file " + file + " is not a regular file";
        ok = false;
    } else if ((st.st_mode & 077) != 0) {
        // Like a private key: a token others can read (or change) is no secret.
        char mode[8];
        // The mask 077 covers the group and other bits: 0600 and 0400 pass, 0640 is refused. Four
        // octal digits and the terminator fit in the buffer.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = "the admin token file " + file + " is open to other users (mode " + mode +
                "); refusing it. Make it private: chmod 600 " + file;
        ok = false;
    }
    std::string text;
    char buffer[1024];
    // Reads until end of file, retrying when a signal interrupts. The limit is tested before
    // appending, so exactly 4096 bytes are accepted and one more is refused.
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read the admin token file " + file + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(n) > 4096) {
            error = "the admin token file " + file + " is larger than 4096 bytes";
            ok = false;
        } else {
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (ok) token = std::move(text);
    return ok;
}

// Takes the time as an argument, so the result depends only on its inputs. The level's numeric
// value indexes kLevels, so the names must stay in the enum's order.
std::string JsonLogText(const platform::LogEntry& e, std::chrono::system_clock::time_point when) {
    static const char* kLevels[] = {"info", "warning", "error"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    // Compact output escapes newlines inside the message, which keeps each entry on one line.
    const nlohmann::json line = {{"time", stamp}, {"level", kLevels[static_cast<int>(e.level)]}, {"message", e.text}};
    // A message that is not UTF-8 is still one line: its bad bytes replaced.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string DefaultRulesText() { return AccessRules::GameDefaultsJson().dump(2) + "\n"; }

// Returns 2 for a bad log format, 1 for any other failed check or start, and 0 after a signalled
// stop.
int ServeMain(const ServeOptions& o) {
    if (o.logFormat != "text" && o.logFormat != "json") {
        std::cerr << "varkun cloud serve: --log-format takes text or json\n";
        return 2;
    }
    // Set only when the JSON sink is installed, so RestoreSink acts on every return path but
    // leaves text logging alone. Being declared before the stores and the server, it is destroyed
    // after them, and their teardown still logs as JSON.
    std::optional<platform::Log::Sink> previousSink;
    if (o.logFormat == "json") previousSink = platform::Log::SetSink(JsonLogLine);
    struct RestoreSink {
        std::optional<platform::Log::Sink>& previous;
        ~RestoreSink() {
            if (previous) platform::Log::SetSink(*previous);
        }
    } restore{previousSink};
    ServerOptions options;
    if (!SplitListen(o.listen, options.address, options.port)) {
        std::cerr << "varkun cloud serve: --listen takes ADDRESS:PORT, e.g. 127.0.0.1:8470\n";
        return 1;
    }
    options.threads = o.threads;
    options.tlsCertFile = o.tlsCertFile;
    options.tlsKeyFile = o.tlsKeyFile;
    options.signInLimits = o.signInLimits;
    // Widened before multiplying: 40000 minutes is 2400000000 ms, too large for a 32-bit int.
    options.signInLimits.windowMs = int64_t{o.signInWindowMinutes} * 60 * 1000;
    options.signInLimits.cooldownMs = int64_t{o.signInCooldownMinutes} * 60 * 1000;
    options.signInLimits.accountCooldownMs = int64_t{o.accountCooldownSeconds} * 1000;
    options.signInLimits.signUpWindowMs = int64_t{o.signUpWindowMinutes} * 60 * 1000;
    const SignInLimits& l = options.signInLimits;
    if (l.perPair < 1 || l.perPeer < 1 || l.perAccount < 1 || l.signUpsPerPeer < 1 || o.signInWindowMinutes < 1 ||
        o.signInCooldownMinutes < 1 || o.accountCooldownSeconds < 1 || o.signUpWindowMinutes < 1 || o.hashWorkers < 1) {
        std::cerr << "varkun cloud serve: the sign-in limits and minutes must be at least 1\n";
        return 1;
    }
    if (o.tlsCertFile.empty() != o.tlsKeyFile.empty()) {
        std::cerr << "varkun cloud serve: --tls-cert and --tls-key go together\n";
        return 1;
    }

    // The admin token first: a refused one leaves the store untouched.
    if (!o.adminTokenFile.empty()) {
        // A named file takes precedence; the environment variable is consulted only when no file
        // is given.
        std::string token, why;
        if (!ReadAdminTokenFile(o.adminTokenFile, token, why)) {
            std::cerr << "varkun cloud serve: " << why << "\n";
            return 1;
        }
        options.adminToken = Trimmed(std::move(token));
    } else if (const char* env = std::getenv("VARKUN_ADMIN_TOKEN")) {
        options.adminToken = Trimmed(env);
    }
    // Measured after trimming, in bytes. An empty token skips this check.
    if (!options.adminToken.empty() && options.adminToken.size() < 16) {
        std::cerr << "varkun cloud serve: the admin token must have at least 16 characters\n";
        return 1;
    }

    AccountOptions accountOptions;
    if (o.minimumHashCost) accountOptions.MinimumCost();
    accountOptions.hashing = std::make_shared<HashSlots>(o.hashWorkers);
    std::string error;
    std::shared_ptr<PgPool> pool;
    std::string origin;
    // rfind with position 0 is a prefix test, and substr(11) drops "postgresql:".
    if (o.store.rfind("postgresql:", 0) == 0) {
        // Two connections more than the threads, with at least one thread assumed: 4 threads give
        // 6, and 0 gives 3.
        pool = std::make_shared<PgPool>(o.store.substr(11), static_cast<size_t>(std::max(1, o.threads)) + 2);
        error = pool->Prepare();
        if (error.empty()) {
            // Made anew at each start and given to both the tree store and the notifier below,
            // which must carry the same value.
            origin = NewSessionToken().substr(0, 16);
            auto tree = std::make_shared<PgTreeStore>(pool);
            tree->origin = origin;
            options.tree = tree;
            options.accounts = std::make_shared<PgAccounts>(pool, accountOptions);
        }
    } else if (o.store.rfind("sqlite:", 0) == 0) {
        const std::string file = o.store.substr(7);
        if (file.empty()) {
            std::cerr << "varkun cloud serve: --store sqlite:FILE needs a file\n";
            return 1;
        }
        options.tree = OpenSqliteTree(file, error);
        // Accounts use the same file and are opened only once the tree is, so error still
        // describes the first failure.
        if (options.tree) options.accounts = SqliteAccounts::Open(file, accountOptions, error);
    } else {
        error = "--store takes sqlite:FILE or postgresql:CONNINFO";
    }
    // Catches every store failure above, including an unknown prefix, because each leaves a
    // pointer null.
    if (!options.tree || !options.accounts) {
        std::cerr << "varkun cloud serve: " << error << "\n";
        return 1;
    }

    if (!o.rulesFile.empty()) {
        auto rules = AccessRules::Load(o.rulesFile, error);
        if (!rules) {
            std::cerr << "varkun cloud serve: " << error << "\n";
            return 1;
        }
        options.rules = std::make_shared<AccessRules>(std::move(*rules));
    }

    options.adminFiles = o.adminFiles.empty() ? DefaultAdminFiles() : std::filesystem::path(o.adminFiles);

    // Options are moved from here and must not be used afterwards.
    auto server = Server::Start(std::move(options), error);
    if (!server) {
        std::cerr << "varkun cloud serve: " << error << "\n";
        return 1;
    }
    // Other processes on the same database: their writes reach this one's listeners.
    std::unique_ptr<PgNotifier> notifier;
    if (pool) {
        // The callback holds a plain pointer, so the notifier must go before the server does.
        Server* raw = server.get();
        notifier = std::make_unique<PgNotifier>(pool->ConnInfo(), origin,
                                                [raw](const platform::TreePath& p) { raw->Changed(p); });
    }
    // Prints the port from the server, since --listen may ask for port 0, and the address as
    // typed, with any brackets. The flush lets a program reading a pipe see the line at once.
    std::cout << "varkun cloud serve: listening on " << (server->Tls() ? "wss://" : "ws://")
              << o.listen.substr(0, o.listen.rfind(':')) << ":" << server->Port() << std::endl;

    boost::asio::io_context signals;
    boost::asio::signal_set set(signals, SIGINT, SIGTERM);
    // The handler is empty because the wait is this context's only work: once a signal completes
    // it, run() returns.
    set.async_wait([](const boost::system::error_code&, int) {});
    signals.run();
    std::cout << "varkun cloud serve: stopping" << std::endl;
    // Ends the notifier first, so no change from another process is passed to a server that is
    // stopping.
    notifier.reset();
    server->Stop();
    return 0;
}

}  // namespace server
