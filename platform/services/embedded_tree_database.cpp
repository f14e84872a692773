/*
 * Stores a tree of JSON values in one SQLite table with a row per leaf, and rebuilds nodes from
 * those rows on reading. A write is flattened into leaves, then old rows are deleted and new ones
 * inserted inside one transaction; a read runs in its own transaction and puts the rows back into
 * nested objects. After a committed write, listeners whose path overlaps it are read again, while
 * a repeating task on the queue polls for changes through the store's data version. Public calls
 * take the mutex and the helpers expect it held, so a helper must not lock it again. Results,
 * errors and events reach callers through tasks posted to the queue, which run without the mutex
 * held.
 */
#include "platform/services/embedded_tree_database.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/engine/log.h"
#include "platform/services/sqlite_store.h"

namespace platform {

// One stored leaf: its parent's path and its key, and for the ordering index
// the grandparent's path and the parent's key (absent under the root).
struct detail::TreeLeaf {
    // For the value 5 at "games/g1/score", parent is "games/g1", name is "score", grandparent is
    // "games" and parentName is "g1".
    std::string parent;
    std::string name;
    // Tells a missing grandparent from the root, whose path is the empty string: the leaf
    // "g1/score" has a grandparent, "", while the leaf "score" has none.
    bool hasGrandparent = false;
    std::string grandparent;
    std::string parentName;
    // Borrowed from the JSON passed to Flatten, so that JSON must outlive the leaf list.
    const nlohmann::json* value = nullptr;
};

namespace {

using nlohmann::json;

// The primary key without a rowid keeps rows sorted by parent, so a node's children, and the range
// of everything deeper, lie side by side. The index starts with the two columns an ordered query
// fixes, then the value it sorts by and the child key it returns, so the index alone can answer
// it. The value column has no declared type, so SQLite keeps what was bound: the number 5 and the
// text "5" stay different.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS tree_leaves("
    " parent TEXT NOT NULL, name TEXT NOT NULL, gparent TEXT, pname TEXT, value NOT NULL,"
    " PRIMARY KEY(parent, name)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS tree_leaves_order ON tree_leaves(gparent, name, value, pname);";

const char kInsert[] = "INSERT OR REPLACE INTO tree_leaves(parent, name, gparent, pname, value) VALUES(?1, ?2, ?3, ?4, ?5)";
const char kDeleteLeaf[] = "DELETE FROM tree_leaves WHERE parent = ?1 AND name = ?2";
const char kDeleteChildren[] = "DELETE FROM tree_leaves WHERE parent = ?1";
// The range is half open, from LowerBound up to but not including UpperBound. It covers rows two
// or more levels below the node; its direct leaves have the node itself as parent and need the
// separate children statement.
const char kDeleteDeeper[] = "DELETE FROM tree_leaves WHERE parent >= ?1 AND parent < ?2";
const char kDeleteAll[] = "DELETE FROM tree_leaves";
const char kGetLeaf[] = "SELECT value FROM tree_leaves WHERE parent = ?1 AND name = ?2";
const char kGetChildren[] = "SELECT parent, name, value FROM tree_leaves WHERE parent = ?1";
const char kGetDeeper[] = "SELECT parent, name, value FROM tree_leaves WHERE parent >= ?1 AND parent < ?2";
const char kGetAll[] = "SELECT parent, name, value FROM tree_leaves";
// Equal values are ordered by child key, so the limit cuts at the same place each time. The
// ordered subtree queries must use this same order, or the key list and the values read would
// differ.
const char kOrderFirst[] =
    "SELECT pname FROM tree_leaves WHERE gparent = ?1 AND name = ?2 ORDER BY value ASC, pname ASC LIMIT ?3";
// Takes rows from the high end, so they arrive backwards and ReadOrdered reverses them.
const char kOrderLast[] =
    "SELECT pname FROM tree_leaves WHERE gparent = ?1 AND name = ?2 ORDER BY value DESC, pname DESC LIMIT ?3";

// The subtrees of the children an ordered query keeps: leaves right below each
// child, then deeper ones. ?4 is the queried node's path followed by "/" ("" at the root).
#define VARKUN_TOP(direction)                                                                            \
    "SELECT t.parent, t.name, t.value FROM (SELECT pname FROM tree_leaves WHERE gparent = ?1 AND name = ?2" \
    " ORDER BY value " direction ", pname " direction " LIMIT ?3) AS top CROSS JOIN tree_leaves t ON "
// The parameter ?4 joined with the child key gives the child's path, such as "games/" and "g1" for
// "games/g1". CROSS JOIN makes SQLite keep the chosen children as the outer loop, so the leaves
// are looked up by primary key for those children rather than by scanning the table.
const char kTopFirstChildren[] = VARKUN_TOP("ASC") "t.parent = ?4 || top.pname";
const char kTopLastChildren[] = VARKUN_TOP("DESC") "t.parent = ?4 || top.pname";
// The same bounds as LowerBound and UpperBound, built in SQL. For "g1" under "games" the range
// runs from "games/g1/" up to "games/g10", so the sibling "g10" stays out: its path equals the
// excluded upper end and its deeper rows sort after it.
const char kTopFirstDeeper[] = VARKUN_TOP("ASC") "t.parent >= ?4 || top.pname || '/' AND t.parent < ?4 || top.pname || '0'";
const char kTopLastDeeper[] = VARKUN_TOP("DESC") "t.parent >= ?4 || top.pname || '/' AND t.parent < ?4 || top.pname || '0'";
#undef VARKUN_TOP

std::string Quoted(const TreePath& path) { return "\"" + path.Text() + "\""; }

// Wall-clock milliseconds since the Unix epoch, used when no clock is given. Stored timestamps
// follow changes to the system time, so they may step backwards.
int64_t SystemMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Keys of every descendant row of `path` lie in [path + "/", path + "0"):
// "0" is the character after "/", and no key holds "/".
std::string LowerBound(const TreePath& path) { return path.Text() + "/"; }
// Excluded from the range. For path "a", a row with parent "a/b" falls between "a/" and "a0",
// while one with parent "a-b" sorts before "a/" and is left out.
std::string UpperBound(const TreePath& path) { return path.Text() + "0"; }

// Joins the first `count` keys, which must not exceed the number of keys. A count of 0 gives the
// empty string, the path of the root.
std::string Join(const std::vector<std::string_view>& keys, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out.append(keys[i]);
    }
    return out;
}

// Flattens `value` stored at `keys` into leaves, checking every key and value.
std::string Flatten(std::vector<std::string_view>& keys, const json& value,
                    std::vector<detail::TreeLeaf>& out);

// Flatten handles null and objects before calling this, so here they would be refused like
// booleans and arrays. Returns an empty string when the value can be stored.
std::string LeafError(const std::vector<std::string_view>& keys, const json& value) {
    const std::string where = "\"" + Join(keys, keys.size()) + "\"";
    switch (value.type()) {
        case json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            if (s.size() > kMaxStringBytes)
                return "text at " + where + " is longer than " + std::to_string(kMaxStringBytes) + " bytes";
            if (!IsUtf8(s)) return "text at " + where + " is not UTF-8";
            return {};
        }
        case json::value_t::number_integer:
            return {};
        // SQLite integers are signed 64-bit, so 9223372036854775807 is the largest accepted.
        // BindValue relies on this check when it reads the number as int64_t.
        case json::value_t::number_unsigned:
            if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return "number at " + where + " does not fit 64 bits";
            return {};
        // JSON has no form for NaN or infinity, and SQLite turns a bound NaN into NULL, which the
        // value column forbids.
        case json::value_t::number_float:
            if (!std::isfinite(value.get<double>())) return "number at " + where + " is not finite";
            return {};
        default:
            return "value at " + where + " is not a string, a number or an object of children";
    }
}

}  // namespace

namespace {

// Walks the value depth first, using `keys` as a stack that holds the path of the current node.
// With keys "a" and the value {"b": {"c": 1}, "d": null}, it adds one leaf with parent "a/b" and
// name "c". On an error `out` may already hold some leaves, so the caller must not write them.
std::string Flatten(std::vector<std::string_view>& keys, const json& value,
                    std::vector<detail::TreeLeaf>& out) {
    // Null adds no leaf, so replacing a node with null only deletes what was there. Removal is
    // built on this.
    if (value.is_null()) return {};
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (std::string why = KeyError(it.key()); !why.empty())
                return "invalid key under \"" + Join(keys, keys.size()) + "\": " + why;
            // Checked before the key is pushed, which also bounds the recursion, however deep the
            // given JSON is.
            if (keys.size() >= kMaxPathDepth)
                return "value deeper than " + std::to_string(kMaxPathDepth) + " keys";
            // The stack holds views of key text owned by the JSON object, which stays in place
            // during the walk.
            keys.push_back(it.key());
            std::string error = Flatten(keys, *it, out);
            // Popped before the error is looked at, so the caller gets its stack back unchanged on
            // failure too.
            keys.pop_back();
            if (!error.empty()) return error;
        }
        return {};
    }
    // A leaf row needs a name, and the root has none.
    if (keys.empty()) return "the root holds children only, not a value";
    if (std::string why = LeafError(keys, value); !why.empty()) return why;
    if (out.size() >= kMaxLeavesPerWrite)
        return "write of more than " + std::to_string(kMaxLeavesPerWrite) + " values";
    detail::TreeLeaf leaf;
    leaf.parent = Join(keys, keys.size() - 1);
    leaf.name = std::string(keys.back());
    // A leaf right under the root keeps no grandparent and is stored with NULL there. An equality
    // test on NULL never matches, so an ordered query of the root does not take it for a child's
    // ordering leaf.
    if (keys.size() >= 2) {
        leaf.hasGrandparent = true;
        leaf.grandparent = Join(keys, keys.size() - 2);
        leaf.parentName = std::string(keys[keys.size() - 2]);
    }
    leaf.value = &value;
    out.push_back(std::move(leaf));
    return {};
}

// Expects a value that passed LeafError: whatever is not text or a float is bound as a signed
// integer.
void BindValue(sqlite::Statement& s, int index, const json& value) {
    if (value.is_string()) {
        s.Bind(index, std::string_view(value.get_ref<const std::string&>()));
    } else if (value.is_number_float()) {
        s.BindDouble(index, value.get<double>());
    } else {
        s.Bind(index, value.get<int64_t>());
    }
}

// The column as a leaf value; false for types this store never writes.
bool ColumnValue(const sqlite::Statement& s, int column, json& out) {
    switch (s.ColumnType(column)) {
        case SQLITE_INTEGER:
            out = s.ColumnInt64(column);
            return true;
        case SQLITE_FLOAT:
            out = s.ColumnDouble(column);
            return true;
        case SQLITE_TEXT:
            // Copied because SQLite's column text is only valid until the statement is stepped or
            // reset.
            out = std::string(s.ColumnText(column));
            return true;
        default:
            return false;
    }
}

// Places a leaf row below `base` (the read node's path) into `out`.
void PlaceRow(std::string_view base, std::string_view parent, std::string_view name, json value, json& out) {
    // What remains of the row's parent path below the node being read. With base "a" and parent
    // "a/b/c" it becomes "b/c"; when the parent is the base itself it stays empty. The root's base
    // is empty and has no slash to skip.
    std::string_view relative;
    if (parent.size() > base.size()) relative = parent.substr(base.empty() ? 0 : base.size() + 1);
    json* at = &out;
    while (!relative.empty()) {
        const size_t slash = relative.find('/');
        const std::string key(relative.substr(0, slash));
        if (!at->is_object()) *at = json::object();  // a leaf shadowed by children: the children win
        // Creates the missing levels on the way down, so rows may come in any order.
        at = &(*at)[key];
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    }
    if (!at->is_object()) *at = json::object();
    json& slot = (*at)[std::string(name)];
    // An object already here was built from deeper rows and is kept. Together with the replacement
    // of leaves above, children win over a leaf at the same place whichever row comes first.
    if (!slot.is_object()) slot = std::move(value);
}

}  // namespace

// The object has to be owned by a shared_ptr, since Refresh and SchedulePump take weak pointers to
// it. It is returned even when opening failed; the connection is then null and openError says why.
std::shared_ptr<EmbeddedTreeDatabase> EmbeddedTreeDatabase::Open(EmbeddedTreeOptions options) {
    std::shared_ptr<EmbeddedTreeDatabase> db(new EmbeddedTreeDatabase(std::move(options)));
    return db;
}

// Works on a local connection and moves it into the member only after the setup steps succeed. A
// failing step drops the local one, which skips the later steps and leaves its message in `error`.
EmbeddedTreeDatabase::EmbeddedTreeDatabase(EmbeddedTreeOptions opts) : options(std::move(opts)) {
    if (options.queue == nullptr) options.queue = &MainThreadQueue::Main();
    if (!options.clock) options.clock = SystemMillis;
    if (options.file.empty()) {
        openError = "tree database: no store file given";
        return;
    }
    std::string error;
    auto c = sqlite::Connection::Open(options.file, options.busyTimeoutMs, error);
    if (c && !c->Exec(kSchema, error)) c.reset();
    if (c && !options.autoCheckpoint && !c->Exec("PRAGMA wal_autocheckpoint=0", error)) c.reset();
    if (c && options.maxStoreBytes > 0) {
        sqlite::Statement* pageSize = c->Prepare("PRAGMA page_size", error);
        if (pageSize != nullptr && pageSize->Step() == SQLITE_ROW) {
            // Rounds the byte limit down to whole pages, with at least one: 1000000 bytes with
            // 4096-byte pages gives 244 pages. The inner maximum guards the division against a
            // page size of 0.
            const int64_t pages = std::max<int64_t>(1, options.maxStoreBytes / std::max<int64_t>(1, pageSize->ColumnInt64(0)));
            // Ends the page size query before the next statement changes a setting on the same
            // connection.
            pageSize->Reset();
            // The page count is our own number, not outside text.
            const std::string sql = "PRAGMA max_page_count=" + std::to_string(pages);
            if (!c->Exec(sql.c_str(), error)) c.reset();
        } else {
            if (error.empty()) error = c->Error();
            c.reset();
        }
    }
    // The starting point for Pump, which refreshes listeners only when a later version differs
    // from this one.
    if (c && !c->DataVersion(dataVersion, error)) c.reset();
    if (!c) {
        openError = "tree database unavailable: " + error;
        return;
    }
    // Must come before StartWith, which reads and writes through the member.
    connection = std::move(c);
    if (!options.initialTree.is_null()) StartWith(options.initialTree);
}

// Fills the store only when it holds no leaf at all, so values from an earlier run are kept. A
// failure is logged and the store stays open. It runs inside the constructor, where no weak
// pointer can be taken yet, so it calls Write directly rather than a public method that would
// refresh listeners.
void EmbeddedTreeDatabase::StartWith(const json& tree) {
    std::string error;
    sqlite::Statement* any = connection->Prepare("SELECT 1 FROM tree_leaves LIMIT 1", error);
    if (any == nullptr) {
        Log::Warning("tree database: " + error);
        return;
    }
    const int step = any->Step();
    // Ends the read before Write begins its transaction on the same connection.
    any->Reset();
    if (step == SQLITE_ROW) return;
    if (step != SQLITE_DONE) {
        Log::Warning("tree database: " + connection->Error());
        return;
    }
    // Two programs making one store at once write the same values: harmless.
    if (std::string why = Write(TreePath(), WriteKind::Merge, tree); !why.empty())
        Log::Warning("tree database: the new store's settings were not written: " + why);
}

EmbeddedTreeDatabase::~EmbeddedTreeDatabase() = default;

// Returns the first reason the path cannot be used, or an empty string. The connection is tested
// first because the later check dereferences it.
std::string EmbeddedTreeDatabase::CheckOpen(const TreePath& path) const {
    if (!connection) return openError;
    if (!path.Valid()) return path.Error();
    if (connection->Moved())
        return "store " + options.file.string() + ": the file was removed or replaced while in use";
    return {};
}

void EmbeddedTreeDatabase::CheckReadiness(ReadinessCallback done) {
    std::lock_guard<std::mutex> lock(mutex);
    const bool open = connection != nullptr;
    std::string error = openError;
    // The task holds copies and not the database, so the answer still arrives if the database is
    // destroyed first.
    options.queue->Post([open, error = std::move(error), done = std::move(done)]() {
        if (!open) Log::Error(error);
        if (done) done(open ? Readiness::Available : Readiness::Unavailable);
    });
}

// ---------------------------------------------------------------- writes

std::string EmbeddedTreeDatabase::ReplaceNode(const TreePath& path, const json& value, std::vector<Leaf>& scratch) {
    // Runs inside the caller's transaction, since it deletes the old node and inserts the new one
    // as separate statements. `scratch` is cleared on entry, so a Merge can reuse its memory from
    // child to child.
    sqlite::Connection& c = *connection;
    std::string error;
    scratch.clear();
    std::vector<std::string_view> keys(path.Keys().begin(), path.Keys().end());
    // Comes before the deletes, so an invalid value is refused while the stored node is still
    // untouched.
    if (std::string why = Flatten(keys, value, scratch); !why.empty()) return why;

    if (path.IsRoot()) {
        sqlite::Statement* all = c.Prepare(kDeleteAll, error);
        if (all == nullptr) return error;
        if (all->Step() != SQLITE_DONE) return c.Error();
    } else {
        sqlite::Statement* leaf = c.Prepare(kDeleteLeaf, error);
        if (leaf == nullptr) return error;
        // A node's rows are found in three places. For "a/b" they are the leaf "b" under parent
        // "a", the leaves whose parent is "a/b", and those whose parent lies below "a/b/".
        if (leaf->Bind(1, path.Parent().Text()).Bind(2, path.Key()).Step() != SQLITE_DONE) return c.Error();
        sqlite::Statement* children = c.Prepare(kDeleteChildren, error);
        if (children == nullptr) return error;
        if (children->Bind(1, path.Text()).Step() != SQLITE_DONE) return c.Error();
        sqlite::Statement* deeper = c.Prepare(kDeleteDeeper, error);
        if (deeper == nullptr) return error;
        if (deeper->Bind(1, LowerBound(path)).Bind(2, UpperBound(path)).Step() != SQLITE_DONE) return c.Error();
    }
    sqlite::Statement* insert = c.Prepare(kInsert, error);
    if (insert == nullptr) return error;
    for (const Leaf& leaf : scratch) {
        // SQLite refuses to bind a statement that has been stepped until it is reset, so the reset
        // comes first in each round.
        insert->Reset().Bind(1, leaf.parent).Bind(2, leaf.name);
        if (leaf.hasGrandparent) {
            insert->Bind(3, leaf.grandparent).Bind(4, leaf.parentName);
        } else {
            // Bindings survive a reset, so both columns are set to NULL explicitly rather than
            // keeping the previous leaf's text.
            insert->BindNull(3).BindNull(4);
        }
        BindValue(*insert, 5, *leaf.value);
        if (insert->Step() != SQLITE_DONE) return c.Error();
    }
    insert->Reset();
    return {};
}

// One write in its own transaction. An error from Apply returns before Commit, so a Merge that
// fails at its third child does not keep the first two.
std::string EmbeddedTreeDatabase::Write(const TreePath& path, WriteKind kind, const json& value) {
    if (kind == WriteKind::Merge && !value.is_object()) return "update needs an object of children";
    std::string error;
    sqlite::Transaction txn(*connection, true, error);
    if (!txn.Begun()) return error;
    if (std::string why = Apply(path, kind, value); !why.empty()) return why;
    if (!txn.Commit(error)) return error;
    return {};
}

// Opens no transaction itself: Write wraps it in one, and ApplyBatch runs it inside a savepoint.
std::string EmbeddedTreeDatabase::Apply(const TreePath& path, WriteKind kind, const json& value) {
    if (kind == WriteKind::Merge && !value.is_object()) return "update needs an object of children";
    std::string error;
    // A leaf at the node or above it gives way to the children written below it.
    const bool addsBelow = kind == WriteKind::Replace
                               ? !value.is_null()
                               : std::any_of(value.begin(), value.end(), [](const json& v) { return !v.is_null(); });
    if (addsBelow) {
        sqlite::Statement* leaf = connection->Prepare(kDeleteLeaf, error);
        if (leaf == nullptr) return error;
        // A Replace starts at the parent because ReplaceNode deletes the node's own leaf, while a
        // Merge starts at the node, which is about to get children. Setting "a/b/c" therefore
        // deletes leaves stored at "a/b" and "a".
        TreePath at = kind == WriteKind::Replace ? path.Parent() : path;
        while (!at.IsRoot()) {
            if (leaf->Reset().Bind(1, at.Parent().Text()).Bind(2, at.Key()).Step() != SQLITE_DONE)
                return connection->Error();
            at = at.Parent();
        }
        leaf->Reset();
    }

    std::vector<Leaf> scratch;
    if (kind == WriteKind::Replace) {
        if (std::string why = ReplaceNode(path, value, scratch); !why.empty()) return why;
    } else {
        // Each named child is replaced whole, and children not named stay as they are. Merging
        // {"x": 1, "y": null} sets x and removes y.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (std::string why = KeyError(it.key()); !why.empty()) return "invalid child key: " + why;
            const TreePath child = path.Child(it.key());
            if (!child.Valid()) return child.Error();
            if (std::string why = ReplaceNode(child, *it, scratch); !why.empty()) return why;
        }
    }
    return {};
}

// For statements whose rows do not matter. The statement is reset so that it does not stay active
// and block a later commit or release.
std::string EmbeddedTreeDatabase::Run(const char* sql) {
    std::string error;
    sqlite::Statement* s = connection->Prepare(sql, error);
    if (s == nullptr) return error;
    const int rc = s->Step();
    s->Reset();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? std::string() : connection->Error();
}

// Runs the writes in order in one transaction, each in its own savepoint, so one refused write can
// be undone while the others stay. Outcomes go into each write's `error` and `unmet`; nothing is
// posted for the batch itself.
void EmbeddedTreeDatabase::ApplyBatch(std::span<TreeBatchWrite> writes) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string open = CheckOpen(TreePath());  // the file, once for the batch
    for (TreeBatchWrite& w : writes) {
        w.error = !open.empty() ? open : w.path.Valid() ? std::string() : w.path.Error();
        w.unmet = false;
    }
    // A failure that ends the whole transaction (SQLite rolls back by itself
    // after some errors, a full disk among them) drops that write and starts
    // again with the others; each round drops one, so this ends.
    std::vector<bool> done(writes.size());
    // Marks writes that already have an error, so the rounds below pass over them. The same flags
    // later mark the writes dropped along the way.
    for (size_t i = 0; i < writes.size(); ++i) done[i] = !writes[i].error.empty();
    for (;;) {
        std::string error;
        sqlite::Transaction txn(*connection, true, error);
        if (!txn.Begun()) {
            for (size_t i = 0; i < writes.size(); ++i)
                if (!done[i]) writes[i].error = error;
            return;
        }
        bool again = false;
        for (size_t i = 0; i < writes.size() && !again; ++i) {
            if (done[i]) continue;
            TreeBatchWrite& w = writes[i];
            if (std::string why = Run("SAVEPOINT batch_write"); !why.empty()) {
                w.error = why;
                // Without a savepoint this write could not be undone alone, so it is dropped and a
                // new round starts.
                done[i] = again = true;
                break;
            }
            std::string why;
            // Read in the same transaction as the write, so the value cannot change between check
            // and write. Earlier writes of this batch are already visible here.
            for (const auto& [at, expected] : w.expect) {
                json stored;
                why = at.Valid() ? ReadNode(at, stored) : at.Error();
                // An absent node reads as null, so an expected null means that nothing may be
                // stored there. Numbers compare by value, so 5 equals 5.0.
                if (why.empty() && stored != expected) {
                    w.unmet = true;
                    why = "the value at " + Quoted(at) + " changed";
                }
                if (!why.empty()) break;
            }
            if (why.empty()) {
                switch (w.kind) {
                    case TreeBatchWrite::Kind::Set:
                        why = w.value ? Apply(w.path, WriteKind::Replace, *w.value) : "no value to set";
                        break;
                    case TreeBatchWrite::Kind::Timestamp:
                        // The clock is read in each round, so a repeated round stores a newer
                        // time.
                        why = Apply(w.path, WriteKind::Replace, json(options.clock()));
                        break;
                    case TreeBatchWrite::Kind::Update:
                        why = w.value ? Apply(w.path, WriteKind::Merge, *w.value) : "update needs an object of children";
                        break;
                    case TreeBatchWrite::Kind::Remove:
                        why = Apply(w.path, WriteKind::Replace, json());
                        break;
                }
            }
            if (why.empty()) {
                why = Run("RELEASE batch_write");
            } else if (sqlite3_get_autocommit(connection->Handle()) == 0) {
                // ROLLBACK TO undoes the changes but leaves the savepoint in place, so it has to
                // be released as well.
                if (std::string undo = Run("ROLLBACK TO batch_write"); undo.empty()) undo = Run("RELEASE batch_write");
            }
            if (!why.empty()) {
                w.error = why;
                done[i] = true;
                // The transaction is gone: what the earlier writes did went with it.
                if (sqlite3_get_autocommit(connection->Handle()) != 0) again = true;
            }
        }
        // With writes A, B and C, if B ends the transaction then only B is marked done, and the
        // next round applies A again and then C.
        if (again) continue;
        // A failed commit loses the whole round, so the writes not yet marked done get its error
        // and no listener is refreshed.
        if (!txn.Commit(error)) {
            for (size_t i = 0; i < writes.size(); ++i)
                if (!done[i]) writes[i].error = error;
            return;
        }
        break;
    }
    // Comes after the loop, when the transaction object is gone, because Refresh opens a read
    // transaction on the same connection.
    for (TreeBatchWrite& w : writes)
        if (w.error.empty()) HearWrite(w.path);
}

// The completion is posted before the listeners are refreshed, so it is queued ahead of the events
// this write causes. With no callback, a failure is logged instead of being lost.
void EmbeddedTreeDatabase::AfterWrite(const TreePath& path, const std::string& error, WriteCallback done) {
    const TaskResult result = error.empty() ? TaskResult::Ok() : TaskResult::Fault(error);
    if (done) {
        options.queue->Post([result, done = std::move(done)]() { done(result); });
    } else if (!error.empty()) {
        options.queue->Post([text = "tree database: write to \"" + path.Text() + "\" failed: " + error]() {
            Log::Warning(text);
        });
    }
    if (!error.empty()) return;
    HearWrite(path);
}

// Paths are compared both ways: a write at "a/b" changes what a listener on "a" sees, and a write
// at "a" can change or remove what one on "a/b" sees. A listener whose value turns out the same
// gets no event.
void EmbeddedTreeDatabase::HearWrite(const TreePath& path) {
    for (auto& [handle, listener] : listeners) {
        if (listener.path.Contains(path) || path.Contains(listener.path)) Refresh(handle, listener);
    }
}

void EmbeddedTreeDatabase::Set(const TreePath& path, const json& value, WriteCallback done) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string error = CheckOpen(path);
    if (error.empty()) error = Write(path, WriteKind::Replace, value);
    AfterWrite(path, error, std::move(done));
}

// Stores the time from this process's clock option as an ordinary integer, fixed when the call is
// made.
void EmbeddedTreeDatabase::SetServerTimestamp(const TreePath& path, WriteCallback done) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string error = CheckOpen(path);
    if (error.empty()) error = Write(path, WriteKind::Replace, json(options.clock()));
    AfterWrite(path, error, std::move(done));
}

void EmbeddedTreeDatabase::Update(const TreePath& path, const json& children, WriteCallback done) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string error = CheckOpen(path);
    if (error.empty()) error = Write(path, WriteKind::Merge, children);
    AfterWrite(path, error, std::move(done));
}

void EmbeddedTreeDatabase::Remove(const TreePath& path, WriteCallback done) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string error = CheckOpen(path);
    // Null has no leaves, so this only deletes. Removing a node that does not exist succeeds,
    // because a DELETE that matches no row is not an error.
    if (error.empty()) error = Write(path, WriteKind::Replace, json());
    AfterWrite(path, error, std::move(done));
}

// ----------------------------------------------------------------- reads

std::string EmbeddedTreeDatabase::ReadNode(const TreePath& path, json& out) {
    sqlite::Connection& c = *connection;
    std::string error;
    out = json();
    if (!path.IsRoot()) {
        sqlite::Statement* leaf = c.Prepare(kGetLeaf, error);
        if (leaf == nullptr) return error;
        leaf->Bind(1, path.Parent().Text()).Bind(2, path.Key());
        const int rc = leaf->Step();
        // A leaf at the path ends the read, since Apply and ReplaceNode keep a node from being
        // both a leaf and a parent.
        if (rc == SQLITE_ROW) {
            ColumnValue(*leaf, 0, out);
            leaf->Reset();
            return {};
        }
        leaf->Reset();
        if (rc != SQLITE_DONE) return c.Error();
    }
    // Shared by the queries below, so the limit counts the direct leaves and the deeper ones
    // together.
    size_t count = 0;
    if (path.IsRoot()) {
        sqlite::Statement* all = c.Prepare(kGetAll, error);
        return all ? ReadRows(path, *all, count, out) : error;
    }
    sqlite::Statement* children = c.Prepare(kGetChildren, error);
    if (children == nullptr) return error;
    children->Bind(1, path.Text());
    if (std::string why = ReadRows(path, *children, count, out); !why.empty()) return why;
    sqlite::Statement* deeper = c.Prepare(kGetDeeper, error);
    if (deeper == nullptr) return error;
    deeper->Bind(1, LowerBound(path)).Bind(2, UpperBound(path));
    return ReadRows(path, *deeper, count, out);
}

// Steps an already bound statement to its end and adds its rows to what `out` holds. On an error
// `out` becomes null, so no half-read node is passed on.
std::string EmbeddedTreeDatabase::ReadRows(const TreePath& path, sqlite::Statement& rows, size_t& count, json& out) {
    int rc;
    while ((rc = rows.Step()) == SQLITE_ROW) {
        // Exactly kMaxLeavesPerRead rows are accepted; the next one fails the read rather than
        // cutting it short.
        if (++count > kMaxLeavesPerRead) {
            rows.Reset();
            out = json();
            return "node " + Quoted(path) + " holds more than " + std::to_string(kMaxLeavesPerRead) +
                   " values, too many to read at once";
        }
        json value;
        // A row with an unexpected column type is left out of the result, though it has been
        // counted.
        if (!ColumnValue(rows, 2, value)) continue;
        PlaceRow(path.Text(), rows.ColumnText(0), rows.ColumnText(1), std::move(value), out);
    }
    rows.Reset();
    if (rc != SQLITE_DONE) {
        out = json();
        return connection->Error();
    }
    return {};
}

// Finds the ordered child keys first, then reads the subtrees of those children. The keys go back
// separately in `order` because a JSON object sorts its members by key and cannot carry the
// query's order. Children without the ordering leaf do not appear.
std::string EmbeddedTreeDatabase::ReadOrdered(const TreePath& path, const QueryOptions& query, json& out,
                                              std::vector<std::string>& order) {
    if (std::string why = KeyError(query.orderByChild); !why.empty()) return "invalid ordering child: " + why;
    // Without a requested limit the read limit is used, since a result with more children than
    // that would exceed it anyway.
    int64_t limit = static_cast<int64_t>(kMaxLeavesPerRead);
    if (query.limit != QueryOptions::Limit::None) {
        if (query.count < 1 || query.count > kMaxQueryLimit)
            return "query limit must be 1 to " + std::to_string(kMaxQueryLimit);
        limit = static_cast<int64_t>(query.count);
    }
    const bool last = query.limit == QueryOptions::Limit::Last;
    sqlite::Connection& c = *connection;
    std::string error;
    sqlite::Statement* s = c.Prepare(last ? kOrderLast : kOrderFirst, error);
    if (s == nullptr) return error;
    s->Bind(1, path.Text()).Bind(2, query.orderByChild).Bind(3, limit);
    int rc;
    while ((rc = s->Step()) == SQLITE_ROW) order.emplace_back(s->ColumnText(0));
    s->Reset();
    if (rc != SQLITE_DONE) return c.Error();
    // With values 1 to 5 and the last 2 wanted, the query gives 5 then 4, and this turns them into
    // 4 then 5, ascending as for a first query.
    if (last) std::reverse(order.begin(), order.end());
    // With no matching child, `out` stays as the caller passed it, which is null in Get.
    if (order.empty()) return {};

    // The kept children hold the ordering leaf, so they are nodes: read what lies below them.
    const std::string prefix = path.IsRoot() ? std::string() : path.Text() + "/";
    size_t count = 0;
    out = json::object();
    // Both statements choose the top children again in SQL, so they must run in the same
    // transaction as the key query to choose the same ones.
    for (const char* sql : {last ? kTopLastChildren : kTopFirstChildren, last ? kTopLastDeeper : kTopFirstDeeper}) {
        sqlite::Statement* rows = c.Prepare(sql, error);
        if (rows == nullptr) return error;
        rows->Bind(1, path.Text()).Bind(2, query.orderByChild).Bind(3, limit).Bind(4, prefix);
        if (std::string why = ReadRows(path, *rows, count, out); !why.empty()) return why;
    }
    return {};
}

void EmbeddedTreeDatabase::Get(const TreePath& path, const QueryOptions& query, ReadCallback done) {
    std::lock_guard<std::mutex> lock(mutex);
    ReadResult result;
    std::string error = CheckOpen(path);
    json value;
    std::vector<std::string> order;
    if (error.empty()) {
        // One read transaction covers the several queries, so a write from another connection
        // cannot show up halfway through the node.
        sqlite::Transaction txn(*connection, false, error);
        if (txn.Begun()) {
            if (query.orderByChild.empty()) {
                // A limit needs an order to count in, so a limited query without an ordering child
                // is refused.
                error = query.limit == QueryOptions::Limit::None ? ReadNode(path, value)
                                                              : "a limited query needs an ordering child";
            } else {
                error = ReadOrdered(path, query, value, order);
            }
            if (error.empty()) txn.Commit(error);
        }
    }
    if (!error.empty()) {
        result.status = TaskStatus::Faulted;
        result.error = "read of " + Quoted(path) + " failed: " + error;
    } else if (query.orderByChild.empty()) {
        result.snapshot = DataSnapshot(std::string(path.Key()), std::move(value));
    } else {
        result.snapshot = DataSnapshot(std::string(path.Key()), std::move(value), std::move(order));
    }
    // The task owns the result and does not touch the database, so a read is answered even if the
    // database is destroyed before the queue runs.
    options.queue->Post([result = std::move(result), done = std::move(done)]() {
        if (done) done(result);
    });
}

// ------------------------------------------------------------- listeners

void EmbeddedTreeDatabase::Refresh(ListenerHandle handle, Listener& listener) {
    json value;
    std::string error = CheckOpen(listener.path);
    if (error.empty()) {
        sqlite::Transaction txn(*connection, false, error);
        if (txn.Begun()) {
            error = ReadNode(listener.path, value);
            if (error.empty()) txn.Commit(error);
        }
    }
    ValueEvent event;
    if (!error.empty()) {
        // A lasting fault is reported once and not at each poll; a different message is reported
        // again.
        if (listener.delivered && listener.lastError == error) return;
        listener.lastError = error;
        event.error = "listener on " + Quoted(listener.path) + ": " + error;
    } else {
        // The lastError test makes a recovery count as news: after an error, the value is sent
        // even if it equals the last one sent.
        if (listener.delivered && listener.lastError.empty() && listener.last == value) return;
        listener.lastError.clear();
        // Copied before the value is moved into the snapshot, as the next refresh compares against
        // it.
        listener.last = value;
        event.snapshot = DataSnapshot(std::string(listener.path.Key()), std::move(value));
    }
    listener.delivered = true;
    // A weak pointer lets the database be destroyed while events are still queued; those events
    // are then dropped.
    std::weak_ptr<TreeDatabase> weak = weak_from_this();
    options.queue->Post([weak, handle, event = std::move(event)]() {
        auto self = std::static_pointer_cast<EmbeddedTreeDatabase>(weak.lock());
        if (!self) return;
        ValueListener callback;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            auto it = self->listeners.find(handle);
            // A listener removed after the event was posted gets nothing.
            if (it == self->listeners.end()) return;
            // Copied so that the call can be made after the lock is released. The callback may
            // then call the database, or remove itself, without deadlock.
            callback = it->second.callback;
        }
        if (callback) callback(event);
    });
}

ListenerHandle EmbeddedTreeDatabase::AddValueListener(const TreePath& path, ValueListener listener) {
    std::lock_guard<std::mutex> lock(mutex);
    const ListenerHandle handle = ++lastHandle;
    auto& entry = listeners[handle];
    entry.path = path;
    entry.callback = std::move(listener);
    // Nothing has been delivered to a new listener yet, so this posts a first event even when the
    // node is absent or the read fails.
    Refresh(handle, entry);
    SchedulePump();
    return handle;
}

// Events still queued for the handle find no entry and are dropped. A callback already copied out
// by a running task may still be called once.
void EmbeddedTreeDatabase::RemoveValueListener(ListenerHandle handle) {
    std::lock_guard<std::mutex> lock(mutex);
    listeners.erase(handle);
}

// Picks up changes that did not come through HearWrite. An unchanged data version ends the poll
// without reading a node; a changed one refreshes all listeners, since it does not tell which
// paths changed.
void EmbeddedTreeDatabase::Pump() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!connection || listeners.empty()) return;
    int64_t version = 0;
    std::string error;
    const bool ok = connection->DataVersion(version, error);
    if (ok && version == dataVersion) return;
    // Stored before the refresh, so a change made during it shows as a new version at the next
    // poll.
    if (ok) dataVersion = version;
    // On a failed poll the refresh reads fail too and the listeners hear the error.
    for (auto& [handle, listener] : listeners) Refresh(handle, listener);
}

// Call with the mutex held. The flag keeps at most one poll queued, however many listeners are
// added.
void EmbeddedTreeDatabase::SchedulePump() {
    if (pumpScheduled) return;
    pumpScheduled = true;
    std::weak_ptr<TreeDatabase> weak = weak_from_this();
    // Work posted while the queue drains runs at its next drain: one poll a frame.
    options.queue->Post([weak]() {
        auto self = std::static_pointer_cast<EmbeddedTreeDatabase>(weak.lock());
        if (!self) return;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            // Cleared before the poll, so that this task, or a listener added meanwhile, can queue
            // the next one.
            self->pumpScheduled = false;
        }
        // Pump takes the mutex itself, so it is called between the two locked sections.
        self->Pump();
        std::lock_guard<std::mutex> lock(self->mutex);
        // Polling stops when the last listener is gone, and AddValueListener starts it again.
        if (!self->listeners.empty()) self->SchedulePump();
    });
}

}  // namespace platform
