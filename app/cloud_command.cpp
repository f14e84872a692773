// varkun cloud serve: the shared cloud back end. And --cloud ws://HOST:PORT (or
// wss://) on every command: the game talks to that server instead of the
// embedded store, keeping its session in the data folder across runs.
#include <iostream>

#include "app/commands.h"
#include "app/startup_checks.h"
#include "cloud/backend.h"
#include "game/profile/profile_file.h"
#include "platform/engine/application.h"
#include "platform/services/account_records.h"
#include "platform/services/file_credential_store.h"
#include "platform/services/remote_services.h"
#include "platform/services/write_journal.h"
#include "server/serve.h"

namespace app {
namespace {

server::ServeOptions serveOptions;
std::string cloudUrl;
cloud::Backend server;  // the cloud server's services once --cloud is given

int Serve() { return server::ServeMain(serveOptions); }

// The data folder the command will use: its --data, when given, is taken now,
// since the session and the password are read before the command starts.
void TakeDataFolder(const CLI::App& program) {
    for (const CLI::App* command = &program;;) {
        const std::vector<CLI::App*> chosen = command->get_subcommands();
        if (chosen.empty()) return;
        command = chosen.front();
        const CLI::Option* data = command->get_option_no_throw("--data");
        if (data && data->count() > 0) {
            UseDataFolder(data->as<std::string>());
            return;
        }
    }
}

// The game's own account, as its sign-in screen would send it: the login name
// in the profile file and the password in protected storage.
std::optional<std::pair<std::string, std::string>> StoredPassword(const std::filesystem::path& folder) {
    std::optional<SaveKull> record = profile::Load(folder, nullptr);
    if (!record || !record->savedEmail || record->savedEmail->empty()) return std::nullopt;
    std::optional<std::string> password = platform::FileCredentialStore(folder / platform::kCredentialFileName).Load();
    if (!password || password->empty()) return std::nullopt;
    auto credentials = std::make_pair(*record->savedEmail + cloud::AccountDomainSuffix(), *password + cloud::PasswordSuffix());
    platform::accounts::Wipe(*password);
    return credentials;
}

// Points the game's managers at a cloud server (before any of them runs).
void UseCloud(const std::string& url) {
    if (url.empty()) return;
    const std::filesystem::path folder = platform::DataFolder::Path();
    platform::RemoteOptions options;
    options.url = url;
    options.queue = &platform::MainThreadQueue::Main();
    // Account completions come on the connection's thread, as the embedded
    // service's come on its worker (the game hands them to the main thread).
    options.authQueue = nullptr;
    // Each frame gets the answers to the calls made before it, as with the embedded store.
    options.answerWaitMs = 5000;
    options.sessionFile = folder / platform::kSessionFileName;
    options.passwordSignIn = [folder] { return StoredPassword(folder); };
    options.journalFile = platform::WriteJournal::FileFor(folder, url);
    platform::RemoteServices remote = platform::ConnectRemote(options);
    server.database = remote.tree;
    server.auth = remote.auth;
    cloud::Install(server);
}

}  // namespace

const cloud::Backend* CloudServer() { return server.database ? &server : nullptr; }

RunServices::~RunServices() {
    // The connection's last answers are posted to the main-thread queue, and
    // its journal says what it keeps: both while the run's state still lives.
    server = cloud::Backend{};
    cloud::Uninstall();
}

void AddCloudCommands(CLI::App& program) {
    program.add_option("--cloud", cloudUrl,
                       "use the cloud server at ws://HOST:PORT or wss://HOST:PORT instead of the embedded store")
        ->envname("VARKUN_CLOUD");
    program.parse_complete_callback([&program] {
        // Before any command runs: a bad address or an unusable data folder ends the program here.
        int status = CheckCloudAddress(cloudUrl);
        if (status == 0) {
            TakeDataFolder(program);
            status = CheckDataFolder(program, cloudUrl.empty());
        }
        if (status != 0) throw CLI::RuntimeError(status);
        UseCloud(cloudUrl);
    });

    CLI::App* cloud = program.add_subcommand("cloud", "the shared cloud back end (operators)");
    cloud->require_subcommand(1);
    CLI::App* serve = cloud->add_subcommand("serve", "serve the tree database and the accounts over WebSocket");
    serve->add_option("--listen", serveOptions.listen, "ADDRESS:PORT to listen on (default 127.0.0.1:8470)");
    serve->add_option("--store", serveOptions.store,
                      "sqlite:FILE (one machine) or postgresql:CONNINFO (any number of servers on one database)");
    serve->add_option("--rules", serveOptions.rulesFile, "access rules file (default: the game's rules)");
    serve->add_option("--admin-token-file", serveOptions.adminTokenFile,
                      "file holding the admin page's token (default: VARKUN_ADMIN_TOKEN; none: no admin page)");
    serve->add_option("--admin-files", serveOptions.adminFiles, "folder of the admin page (default: the one installed with the program)");
    serve->add_option("--threads", serveOptions.threads, "network threads (default 4)");
    serve->add_option("--log-format", serveOptions.logFormat,
                      "log lines on standard error: text (default) or json, one object a line")
        ->check(CLI::IsMember({"text", "json"}));
    serve->add_option("--tls-cert", serveOptions.tlsCertFile, "PEM certificate chain: serve wss:// and https://");
    serve->add_option("--tls-key", serveOptions.tlsKeyFile, "PEM private key of --tls-cert");
    serve->add_option("--max-failed-sign-ins", serveOptions.signInLimits.perPair,
                      "failed sign-ins of one account from one address before their cool-down (default 5)");
    serve->add_option("--max-failed-sign-ins-per-address", serveOptions.signInLimits.perPeer,
                      "failed sign-ins from one address before its cool-down (default 20)");
    serve->add_option("--max-failed-sign-ins-per-account", serveOptions.signInLimits.perAccount,
                      "failed sign-ins of one account from every address before its short cool-down (default 100)");
    serve->add_option("--account-cooldown", serveOptions.accountCooldownSeconds,
                      "seconds the account-wide cool-down lasts; a player signed in already is not held (default 60)");
    serve->add_option("--max-sign-ups-per-address", serveOptions.signInLimits.signUpsPerPeer,
                      "new accounts from one address within the sign-up window (default 10)");
    serve->add_option("--sign-up-window", serveOptions.signUpWindowMinutes,
                      "minutes over which new accounts are counted (default 60)");
    serve->add_option("--hash-workers", serveOptions.hashWorkers,
                      "password hashes at a time, each up to 64 MiB (default 2)");
    serve->add_option("--sign-in-window", serveOptions.signInWindowMinutes,
                      "minutes over which failed sign-ins are counted (default 15)");
    serve->add_option("--sign-in-cooldown", serveOptions.signInCooldownMinutes,
                      "minutes a cool-down lasts, the password unchecked (default 15)");
    SetExitCodes(*serve, {{0, "stopped by SIGINT or SIGTERM"}, {1, "the server could not start (its message says why)"}});
    serve->callback([] { exitStatus.status = Serve(); });

    CLI::App* rules = cloud->add_subcommand("rules", "print the game's default access rules as a rules file");
    SetExitCodes(*rules, {{0, "the rules were printed"}});
    rules->callback([] { std::cout << server::DefaultRulesText(); });
}

}  // namespace app
