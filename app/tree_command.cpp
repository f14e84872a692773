// varkun tree get PATH / varkun tree set PATH JSON: the operators' view of the
// embedded tree database (or, with --cloud, of a cloud server's tree as the
// data folder's signed-in player sees it).
#include <iostream>

#include "app/commands.h"
#include "cloud/backend.h"
#include "cloud/store.h"
#include "platform/engine/dispatch.h"
#include "platform/services/embedded_tree_database.h"

namespace app {
namespace {

// Both subcommands share one instance of this. The parser fills it before the chosen callback
// reads it, and json stays empty for get.
struct TreeOptions {
    std::string dataDir;
    std::string path;
    std::string json;
};

// Runs the queued answers until `done` or the queue stays empty.
void Settle(const bool& done) {
    // An answer may queue more work, so the queue is drained repeatedly. The cap of 1000 rounds
    // keeps a queue that refills itself from holding the command forever, and the caller must
    // still test done afterwards.
    for (int i = 0; i < 1000 && !done; ++i)
        if (platform::MainThreadQueue::Main().Drain() == 0 && !done) break;
}

// With a cloud server its database is returned and dataDir is not used. Otherwise the data folder
// is chosen before the store's options are asked for. Null means the failure has already been
// printed, so callers just return 1.
std::shared_ptr<platform::TreeDatabase> OpenStore(const std::string& dataDir) {
    if (const cloud::Backend* server = CloudServer()) return server->database;
    UseDataFolder(dataDir);
    platform::EmbeddedTreeOptions options = cloud::StoreOptions();
    auto db = platform::EmbeddedTreeDatabase::Open(options);
    if (!db->IsOpen()) {
        std::cerr << "varkun: cannot open the cloud store " << options.file << ": " << db->OpenError() << "\n";
        return nullptr;
    }
    return db;
}

int Get(const TreeOptions& o) {
    auto db = OpenStore(o.dataDir);
    if (!db) return 1;
    bool done = false;
    int status = 0;
    // The callback writes to this function's locals by reference. It sets done even for a failed
    // read, because a failure is an answer too and ends the wait in Settle; status tells the two
    // apart.
    db->GetReference(o.path).GetValue([&](const platform::ReadResult& r) {
        done = true;
        if (!r.Succeeded()) {
            std::cerr << "varkun: read of " << o.path << " failed: " << r.error << "\n";
            status = 1;
            return;
        }
        std::cout << r.snapshot.Value().dump(2) << "\n";
    });
    Settle(done);
    // status starts at 0, so an unanswered read has to be turned into 1 here or it would pass for
    // success.
    return done ? status : 1;
}

int Set(const TreeOptions& o) {
    // The false argument makes the parser return a discarded value instead of throwing. Parsing
    // comes before the store is opened, so bad input such as a bare word ends with 2 and touches
    // no data.
    nlohmann::json value = nlohmann::json::parse(o.json, nullptr, false);
    if (value.is_discarded()) {
        std::cerr << "varkun: the value is not JSON: " << o.json << "\n";
        return 2;
    }
    auto db = OpenStore(o.dataDir);
    if (!db) return 1;
    bool done = false;
    int status = 0;
    db->GetReference(o.path).SetValue(value, [&](const platform::TaskResult& r) {
        done = true;
        if (!r.Succeeded()) {
            std::cerr << "varkun: write of " << o.path << " failed: " << r.error << "\n";
            status = 1;
        }
    });
    Settle(done);
    // No answer differs from a refused write: the callback never ran, so r.error does not exist
    // and the outcome is unknown.
    if (!done) std::cerr << "varkun: the cloud server has not acknowledged the write of " << o.path << "\n";
    return done ? status : 1;
}

}  // namespace

void AddTreeCommands(CLI::App& program) {
    // Static because the parser keeps references to these fields and the callbacks run after this
    // function has returned. Both subcommands can bind to the same path since each run picks just
    // one of them.
    static TreeOptions options;
    CLI::App* tree = program.add_subcommand("tree", "read and write the embedded cloud tree (operators)");
    tree->require_subcommand(1);
    CLI::App* get = tree->add_subcommand("get", "print the node at PATH and its subtree as JSON");
    get->add_option("path", options.path, "slash-separated path, e.g. Varkun/Settings/Versiyon")->required();
    AddDataOption(*get, options.dataDir);
    SetExitCodes(*get, {{0, "the node was printed"}, {1, "the store could not be opened or read"}});
    // A callback returns nothing, so the result travels through exitStatus, which Run hands back
    // after parsing.
    get->callback([] { exitStatus.status = Get(options); });
    CLI::App* set = tree->add_subcommand("set", "replace the node at PATH with a JSON value");
    set->add_option("path", options.path, "slash-separated path")->required();
    set->add_option("json", options.json, "the value, e.g. '\"1.2\"' or 42 or '{\"Powerx\": 1200}'")->required();
    AddDataOption(*set, options.dataDir);
    SetExitCodes(*set, {{0, "the node was written"}, {1, "the store could not be opened or written"},
                        {2, "the value is not JSON (or another usage error)"}});
    set->callback([] { exitStatus.status = Set(options); });
}

}  // namespace app
