#include "server/serve.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdlib>
#include <iostream>

#include "platform/engine/files.h"
#include "server/accounts.h"
#include "server/pg_store.h"
#include "server/server.h"

#ifndef VARKUN_ADMIN_FILES
#define VARKUN_ADMIN_FILES "server/admin"
#endif

namespace server {
namespace {

bool SplitListen(const std::string& listen, std::string& address, uint16_t& port) {
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon + 1 >= listen.size()) return false;
    address = listen.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
    const std::string digits = listen.substr(colon + 1);
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long value = std::stoul(digits);
    if (value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return !address.empty();
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

std::string DefaultRulesText() { return AccessRules::GameDefaultsJson().dump(2) + "\n"; }

int ServeMain(const ServeOptions& o) {
    ServerOptions options;
    if (!SplitListen(o.listen, options.address, options.port)) {
        std::cerr << "varkun cloud serve: --listen takes ADDRESS:PORT, e.g. 127.0.0.1:8470\n";
        return 1;
    }
    options.threads = o.threads;
    options.tlsCertFile = o.tlsCertFile;
    options.tlsKeyFile = o.tlsKeyFile;
    options.signInLimits = o.signInLimits;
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

    AccountOptions accountOptions;
    if (o.minimumHashCost) accountOptions.MinimumCost();
    accountOptions.hashing = std::make_shared<HashSlots>(o.hashWorkers);
    std::string error;
    std::shared_ptr<PgPool> pool;
    std::string origin;
    if (o.store.rfind("postgresql:", 0) == 0) {
        pool = std::make_shared<PgPool>(o.store.substr(11), static_cast<size_t>(std::max(1, o.threads)) + 2);
        error = pool->Prepare();
        if (error.empty()) {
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
        if (options.tree) options.accounts = SqliteAccounts::Open(file, accountOptions, error);
    } else {
        error = "--store takes sqlite:FILE or postgresql:CONNINFO";
    }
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

    if (!o.adminTokenFile.empty()) {
        std::optional<std::string> token = platform::ReadFile(o.adminTokenFile, 4096);
        if (!token) {
            std::cerr << "varkun cloud serve: cannot read the admin token file " << o.adminTokenFile << "\n";
            return 1;
        }
        options.adminToken = Trimmed(*token);
    } else if (const char* env = std::getenv("VARKUN_ADMIN_TOKEN")) {
        options.adminToken = Trimmed(env);
    }
    if (!options.adminToken.empty() && options.adminToken.size() < 16) {
        std::cerr << "varkun cloud serve: the admin token must have at least 16 characters\n";
        return 1;
    }
    options.adminFiles = o.adminFiles.empty() ? std::string(VARKUN_ADMIN_FILES) : o.adminFiles;

    auto server = Server::Start(std::move(options), error);
    if (!server) {
        std::cerr << "varkun cloud serve: " << error << "\n";
        return 1;
    }
    // Other processes on the same database: their writes reach this one's listeners.
    std::unique_ptr<PgNotifier> notifier;
    if (pool) {
        Server* raw = server.get();
        notifier = std::make_unique<PgNotifier>(pool->ConnInfo(), origin,
                                                [raw](const platform::TreePath& p) { raw->Changed(p); });
    }
    std::cout << "varkun cloud serve: listening on " << (server->Tls() ? "wss://" : "ws://")
              << o.listen.substr(0, o.listen.rfind(':')) << ":" << server->Port() << std::endl;

    boost::asio::io_context signals;
    boost::asio::signal_set set(signals, SIGINT, SIGTERM);
    set.async_wait([](const boost::system::error_code&, int) {});
    signals.run();
    std::cout << "varkun cloud serve: stopping" << std::endl;
    notifier.reset();
    server->Stop();
    return 0;
}

}  // namespace server
