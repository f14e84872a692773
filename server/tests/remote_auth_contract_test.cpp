// The authentication service's contract tests, run against the remote client
// talking to a server on the embedded store.
#include "../../platform/services/tests/auth_service_test.cpp"

#include <map>
#include <mutex>

#include "test_server.h"

namespace platform {
namespace {

std::unique_ptr<AuthService> MakeRemoteAuth(const std::filesystem::path& folder, const std::string&) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<server::testing::TestServer>> servers;
    static MainThreadQueue unused;
    std::lock_guard lock(mutex);
    auto& s = servers[folder.string()];
    if (!s)
        s = server::testing::TestServer::Start(folder / "server.db",
                                               std::make_shared<server::AccessRules>(server::AccessRules::Open()));
    auto client = RemoteClient::Connect(s->Options(unused));
    return std::make_unique<RemoteAuthService>(client);
}

INSTANTIATE_TEST_SUITE_P(Remote, AuthContract,
                         ::testing::Values(AuthFactory{"Remote", MakeRemoteAuth, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
