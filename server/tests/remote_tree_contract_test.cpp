// The tree database's contract tests, run against the remote client talking
// to a server on the embedded store.
#include "../../platform/services/tests/tree_database_test.cpp"

#include <map>
#include <mutex>

#include "server/local_postgres.h"
#include "test_server.h"

namespace platform {
namespace {

// One server per test folder, kept until the test program ends (its clients
// may outlive the fixture's folder by a little; the store file is then gone
// from the folder, which the server does not mind).
std::shared_ptr<TreeDatabase> MakeRemote(const std::filesystem::path& folder, MainThreadQueue& queue) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<server::testing::TestServer>> servers;
    std::lock_guard lock(mutex);
    auto& s = servers[folder.string()];
    if (!s)
        s = server::testing::TestServer::Start(folder / "server.db",
                                               std::make_shared<server::AccessRules>(server::AccessRules::Open()));
    return ConnectRemote(s->Options(queue)).tree;
}

// The same over PostgreSQL: one database server for the program, one database per test folder.
std::shared_ptr<TreeDatabase> MakeRemotePostgres(const std::filesystem::path& folder, MainThreadQueue& queue) {
    static std::mutex mutex;
    static std::string why;
    static std::unique_ptr<server::LocalPostgres> pg = server::LocalPostgres::Start(why);
    static std::map<std::string, std::unique_ptr<server::testing::TestServer>> servers;
    std::lock_guard lock(mutex);
    if (!pg) {
        ADD_FAILURE() << why;
        RemoteOptions nowhere;
        nowhere.url = "ws://127.0.0.1:1";
        nowhere.queue = &queue;
        return ConnectRemote(nowhere).tree;
    }
    auto& s = servers[folder.string()];
    if (!s)
        s = server::testing::TestServer::StartPostgres(pg->NewDatabase(),
                                                       std::make_shared<server::AccessRules>(server::AccessRules::Open()));
    return ConnectRemote(s->Options(queue)).tree;
}

std::vector<NamedFactory> PostgresFactories() {
    if (std::filesystem::exists("/usr/lib/postgresql")) return {NamedFactory{"RemotePostgres", MakeRemotePostgres}};
    std::fprintf(stderr, "PostgreSQL is not installed: the PostgreSQL contract tests are skipped\n");
    return {};
}

INSTANTIATE_TEST_SUITE_P(RemotePostgres, TreeDatabaseContract, ::testing::ValuesIn(PostgresFactories()),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Remote, TreeDatabaseContract, ::testing::Values(NamedFactory{"Remote", MakeRemote}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
