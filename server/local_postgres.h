// A private PostgreSQL in a folder: initdb and pg_ctl, reachable only through
// a unix socket in that folder, run as the postgres user when started by root.
// For the tests, the benchmarks and trying the server out.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace server {

class LocalPostgres {
public:
    // Null with `why` filled when PostgreSQL cannot be started here (for
    // instance when its programs are not installed).
    static std::unique_ptr<LocalPostgres> Start(std::string& why);
    ~LocalPostgres();

    std::string ConnInfo(const std::string& database = "postgres") const;
    // A new empty database (its name is made here); its connection text, or "" on failure.
    std::string NewDatabase();
    bool StopServer();
    bool StartServer();

private:
    LocalPostgres() = default;
    int Run(std::vector<std::string> args);
    std::filesystem::path bin, dir;
    std::string asUser;
    bool running = false;
};

}  // namespace server
