// varkun cloud serve: the shared cloud back end. And --cloud ws://HOST:PORT on
// every command: the game talks to that server instead of the embedded store.
#include <iostream>

#include "app/commands.h"
#include "cloud/backend.h"
#include "platform/services/remote_services.h"
#include "server/serve.h"

namespace app {
namespace {

server::ServeOptions serveOptions;
std::string cloudUrl;
cloud::Backend server;  // the cloud server's services once --cloud is given

int Serve() { return server::ServeMain(serveOptions); }

// Points the game's managers at a cloud server (before any of them runs).
void UseCloud(const std::string& url) {
    if (url.empty()) return;
    std::string host, port, target;
    if (std::string why = platform::ParseWebSocketUrl(url, host, port, target); !why.empty()) {
        std::cerr << "varkun: --cloud: " << why << "\n";
        exitStatus.status = 2;
        return;
    }
    platform::RemoteOptions options;
    options.url = url;
    options.queue = &platform::MainThreadQueue::Main();
    // Account completions go through the frame loop's queue too.
    options.authQueue = &platform::MainThreadQueue::Main();
    platform::RemoteServices remote = platform::ConnectRemote(options);
    server.database = remote.tree;
    server.auth = remote.auth;
    cloud::Install(server);
}

}  // namespace

const cloud::Backend* CloudServer() { return server.database ? &server : nullptr; }

void AddCloudCommands(CLI::App& program) {
    program.add_option("--cloud", cloudUrl, "use the cloud server at ws://HOST:PORT instead of the embedded store")
        ->envname("VARKUN_CLOUD");
    program.parse_complete_callback([] { UseCloud(cloudUrl); });

    CLI::App* cloud = program.add_subcommand("cloud", "the shared cloud back end (operators)");
    cloud->require_subcommand(1);
    CLI::App* serve = cloud->add_subcommand("serve", "serve the tree database and the accounts over WebSocket");
    serve->add_option("--listen", serveOptions.listen, "ADDRESS:PORT to listen on (default 127.0.0.1:8470)");
    serve->add_option("--store", serveOptions.store,
                      "sqlite:FILE (one machine) or postgresql:CONNINFO (any number of servers on one database)");
    serve->add_option("--rules", serveOptions.rulesFile, "access rules file (default: the game's rules)");
    serve->add_option("--admin-token-file", serveOptions.adminTokenFile,
                      "file holding the admin page's token (default: VARKUN_ADMIN_TOKEN; none: no admin page)");
    serve->add_option("--admin-files", serveOptions.adminFiles, "folder of the admin page (default: server/admin)");
    serve->add_option("--threads", serveOptions.threads, "network threads (default 4)");
    serve->callback([] { exitStatus.status = Serve(); });

    CLI::App* rules = cloud->add_subcommand("rules", "print the game's default access rules as a rules file");
    rules->callback([] { std::cout << server::DefaultRulesText(); });
}

}  // namespace app
