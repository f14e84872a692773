/*
 * Keeps the tree, the accounts and the sessions in PostgreSQL and passes news of tree changes
 * between server processes. The tree is stored one row per leaf: a write flattens its JSON into
 * rows, clears what they replace, inserts them and sends a notification in the same transaction,
 * and a read puts the rows back together as JSON. Stores and accounts borrow connections from
 * PgPool, whose Prepare must have created the tables first. PgNotifier listens on a connection of
 * its own and hands on the paths that other origins changed.
 */
#include "server/pg_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/engine/log.h"
#include "platform/services/embedded_auth_service.h"
#include "platform/services/embedded_tree_database.h"

namespace server {
namespace {

using nlohmann::json;
using platform::TreePath;
namespace wire = platform::wire;
using platform::accounts::kBadEmail;
using platform::accounts::kEmailTaken;
using platform::accounts::kWrongCredentials;

// A leaf's row is keyed by its parent's path and its own key; `value` is its JSON text, while
// `kind`, `num` and `str` exist for sorting. For Varkun/Power/u1/Powerx the parent is
// "Varkun/Power/u1", gparent "Varkun/Power" and pname "u1", which lets an ordered read find the
// children of Varkun/Power by their Powerx. The "C" collation compares bytes, which the subtree
// ranges below depend on. IF NOT EXISTS leaves an existing table as it is, so a column added here
// does not reach old databases.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS varkun_tree("
    " parent text COLLATE \"C\" NOT NULL, name text COLLATE \"C\" NOT NULL,"
    " gparent text COLLATE \"C\", pname text COLLATE \"C\","
    " kind smallint NOT NULL, num double precision, str text COLLATE \"C\", value text NOT NULL,"
    " PRIMARY KEY(parent, name));"
    "CREATE INDEX IF NOT EXISTS varkun_tree_order ON varkun_tree(gparent, name, kind, num, str, pname);"
    "CREATE TABLE IF NOT EXISTS varkun_accounts("
    " id text PRIMARY KEY, email text NOT NULL, email_key text NOT NULL UNIQUE,"
    " password_hash text NOT NULL, created_ms bigint NOT NULL);"
    "CREATE TABLE IF NOT EXISTS varkun_sessions("
    " token_hash text PRIMARY KEY, account_id text NOT NULL, expires_ms bigint NOT NULL);"
    "CREATE INDEX IF NOT EXISTS varkun_sessions_account ON varkun_sessions(account_id);";


struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Runs one statement with text parameters (null pointers are SQL nulls).
Result Run(PGconn* c, const char* sql, const std::vector<const char*>& params = {}) {
    return Result(PQexecParams(c, sql, static_cast<int>(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
}

// A null result, as libpq gives when it cannot even send, has the status of a fatal error and so
// is not Ok.
bool Ok(const Result& r) {
    const auto s = PQresultStatus(r.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// Callers without a result, such as after a failed BEGIN, pass null and get the connection's own
// message. That message also stands in when the result carries no text.
std::string Why(PGconn* c, const Result& r) {
    std::string text = r ? PQresultErrorMessage(r.get()) : PQerrorMessage(c);
    if (text.empty()) text = PQerrorMessage(c);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return "database: " + text;
}

// 23505 is the SQLSTATE for a unique violation. Create and ChangeEmail leave it to the UNIQUE
// email_key to decide between two simultaneous claims, with no lookup beforehand that could be
// outdated.
bool IsUniqueViolation(const Result& r) {
    const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
    return state != nullptr && std::string(state) == "23505";
}

// A SQL null comes out as an empty string; where the difference matters, ask PQgetisnull.
std::string Text(const Result& r, int row, int column) {
    return std::string(PQgetvalue(r.get(), row, column), static_cast<size_t>(PQgetlength(r.get(), row, column)));
}

// A transaction on a leased connection, rolled back unless committed.
class Transaction {
public:
    explicit Transaction(PGconn* c) : c(c) { begun = Ok(Run(c, "BEGIN")); }
    // Declare a Transaction after the Lease it runs on: it is then destroyed first, and the
    // rollback is sent before the connection goes back to the pool.
    ~Transaction() {
        if (begun && !done) Run(c, "ROLLBACK");
    }
    bool Begun() const { return begun; }
    std::string Commit() {
        // Set before the statement, so a failed COMMIT is not followed by a ROLLBACK. PostgreSQL
        // answers COMMIT in an already failed transaction with a rollback that still has an OK
        // status, so callers must leave at the first failed statement and not count on an error
        // here.
        done = true;
        Result r = Run(c, "COMMIT");
        return Ok(r) ? std::string() : Why(c, r);
    }

private:
    PGconn* c;
    bool begun = false, done = false;
};

// Joins only the first `count` keys: a, b, c with 2 gives "a/b", and a count of 0 gives the empty
// text that stands for the root.
std::string Join(const std::vector<std::string>& keys, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += keys[i];
    }
    return out;
}

// Flattens a value stored at `keys` into rows for jsonb_to_recordset.
std::string Flatten(std::vector<std::string>& keys, const json& value, json& rows) {
    // A null makes no row, and neither does an empty object. Since the old rows are cleared
    // anyway, writing either one removes the node.
    if (value.is_null()) return {};
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (keys.size() >= platform::kMaxPathDepth)
                return "value deeper than " + std::to_string(platform::kMaxPathDepth) + " keys";
            keys.push_back(it.key());
            std::string error = Flatten(keys, *it, rows);
            // Popped before the error is looked at, so `keys` is back to its former length on both
            // ways out.
            keys.pop_back();
            if (!error.empty()) return error;
        }
        return {};
    }
    const std::string where = "\"" + Join(keys, keys.size()) + "\"";
    if (keys.empty()) return "the root holds children only, not a value";
    json row;
    if (value.is_string()) {
        if (value.get_ref<const std::string&>().size() > platform::kMaxStringBytes)
            return "text at " + where + " is too long";
        row["kind"] = 1;
        row["str"] = value;
    } else if (value.is_number_unsigned() &&
               value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return "number at " + where + " does not fit 64 bits";
    } else if (value.is_number()) {
        if (!std::isfinite(value.get<double>())) return "number at " + where + " is not finite";
        // Numbers have kind 0 and texts kind 1, so numbers sort before texts. `num` is a double
        // and rounds large integers; reads take the exact number from `value`.
        row["kind"] = 0;
        row["num"] = value.get<double>();
    } else {
        return "value at " + where + " is not a string, a number or an object of children";
    }
    // `rows` is shared by all the changes of one write, so the limit applies to the write as a
    // whole, not to each child of an update.
    if (rows.size() >= platform::kMaxLeavesPerWrite) return "write of too many values";
    row["parent"] = Join(keys, keys.size() - 1);
    row["name"] = keys.back();
    // A top-level leaf has no grandparent, and the absent fields become SQL nulls. With two keys,
    // "a/b", gparent is the empty text and pname is "a", so ordered reads of the root find it.
    if (keys.size() >= 2) {
        row["gparent"] = Join(keys, keys.size() - 2);
        row["pname"] = keys[keys.size() - 2];
    }
    row["value"] = value.dump();
    rows.push_back(std::move(row));
    return {};
}

// A read that met a row it cannot hand out faults, naming the row.
std::string Corrupt(const std::string& why, const std::string& parent, const std::string& name) {
    return "database: " + why + " (at \"" + (parent.empty() ? name : parent + "/" + name) + "\")";
}

const char kDeleteAll[] = "DELETE FROM varkun_tree";
const char kNotify[] = "SELECT pg_notify('varkun_tree', $1)";
// The rows a write replaces, in one statement: the written nodes and their
// ancestors as leaves ($1: [{parent, name}]) and everything below the
// written nodes ($2: [path]).
const char kClearNodes[] =
    "WITH leaves AS (DELETE FROM varkun_tree WHERE (parent, name) IN"
    " (SELECT x.parent, x.name FROM jsonb_to_recordset($1::jsonb) AS x(parent text, name text)))"
    " DELETE FROM varkun_tree t USING jsonb_array_elements_text($2::jsonb) AS b(p)"
    " WHERE t.parent = b.p OR (t.parent >= b.p || '/' AND t.parent < b.p || '0')";
// The new rows and the note to the other server processes, in one statement.
const char kInsertAndNotify[] =
    "WITH rows AS (INSERT INTO varkun_tree(parent, name, gparent, pname, kind, num, str, value)"
    " SELECT parent, name, gparent, pname, kind, num, str, value FROM jsonb_to_recordset($1::jsonb)"
    " AS x(parent text, name text, gparent text, pname text, kind smallint, num double precision, str text, value text)"
    " RETURNING 1) SELECT pg_notify('varkun_tree', $2)";
// clock_timestamp moves on within a transaction, whereas now() would give all the timestamps of a
// batch the moment the batch began.
const char kNowMs[] = "SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint";

// Empties the nodes at `paths` (each leaf, subtree and any leaf above it) in one statement.
std::string Clear(PGconn* c, const std::vector<const std::vector<std::string>*>& paths) {
    // For a/b/c, `leaves` names the rows a, a/b and a/b/c, and `below` names the path a/b/c. The
    // ancestors are included because a node is either a leaf or has children: a value stored at
    // a/b must go once something is written under it.
    json leaves = json::array(), below = json::array();
    for (const std::vector<std::string>* keys : paths) {
        // An empty key list is the root. Emptying it covers whatever else was asked, so the
        // remaining paths need no look.
        if (keys->empty()) {
            Result r = Run(c, kDeleteAll);
            return Ok(r) ? std::string() : Why(c, r);
        }
        for (size_t n = 1; n <= keys->size(); ++n) leaves.push_back({{"parent", Join(*keys, n - 1)}, {"name", (*keys)[n - 1]}});
        // kClearNodes takes the subtree as a range: from "a/b/c/" up to but not including
        // "a/b/c0". "0" is the byte right after "/", so the range holds the deeper parents and
        // leaves out a sibling such as a/b/cd.
        below.push_back(Join(*keys, keys->size()));
    }
    const std::string l = leaves.dump(-1, ' ', false, json::error_handler_t::strict);
    const std::string b = below.dump(-1, ' ', false, json::error_handler_t::strict);
    Result r = Run(c, kClearNodes, {l.c_str(), b.c_str()});
    return Ok(r) ? std::string() : Why(c, r);
}

// The payload is the origin, a space and the path. PgNotifier splits it at the first space, so an
// origin must not contain one, and origin plus space must fit in kMaxNotifyPayload for the loop to
// end. A long a/b/c is shortened to a/b, then a, then the empty path.
std::string NotifyPayload(const std::string& origin, const TreePath& path) {
    std::string text = path.Text();
    // Too long for one notification: the nearest ancestor that fits stands for it.
    while (origin.size() + 1 + text.size() > kMaxNotifyPayload) {
        const size_t slash = text.rfind('/');
        text.resize(slash == std::string::npos ? 0 : slash);
    }
    return origin + " " + text;
}

}  // namespace

// --- the pool -----------------------------------------------------------------

PgPool::PgPool(std::string c, size_t n) : conninfo(std::move(c)), size(std::max<size_t>(1, n)) {}

// Closes the idle connections only; every lease must have come back before the pool is destroyed.
PgPool::~PgPool() {
    for (PGconn* c : idle) PQfinish(c);
}

PgPool::Lease PgPool::Take(std::string& error) {
    PGconn* c = nullptr;
    {
        std::unique_lock lock(mutex);
        // `out` counts the places taken, and idle connections plus `out` never exceed `size`. In a
        // pool of two with both leased, a third caller sleeps here until Return frees a place.
        returned.wait(lock, [&] { return !idle.empty() || out < size; });
        if (!idle.empty()) {
            c = idle.back();
            idle.pop_back();
        }
        // The place is counted before the connection is known to work. Return accepts a null
        // pointer so that such a place can be given back. The lock ends here, so a slow connect
        // does not hold up other callers.
        ++out;
    }
    // An idle connection whose server went away reads as closed: drop it.
    if (c != nullptr) {
        // The zero timeout makes this a local check without a round trip to the server. A quiet,
        // healthy socket has nothing to read and is used as it is.
        pollfd p{PQsocket(c), POLLIN, 0};
        if (PQstatus(c) != CONNECTION_OK || (poll(&p, 1, 0) > 0 && (!PQconsumeInput(c) || PQstatus(c) != CONNECTION_OK))) {
            PQfinish(c);
            c = nullptr;
        }
    }
    if (c == nullptr) {
        c = PQconnectdb(conninfo.c_str());
        // Silences server notices, such as the ones CREATE ... IF NOT EXISTS sends for tables
        // already there, which libpq would print to stderr.
        PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
        if (PQstatus(c) != CONNECTION_OK) {
            error = "database unavailable: " + std::string(PQerrorMessage(c));
            while (!error.empty() && error.back() == '\n') error.pop_back();
            PQfinish(c);
            c = nullptr;
        }
    }
    return Lease(*this, c);
}

// Called after a connection was found dead, since its idle neighbours have probably died with it.
// Leased connections are left alone; Return sorts those out. The closing happens outside the lock.
void PgPool::DropIdle() {
    std::vector<PGconn*> dropped;
    {
        std::lock_guard lock(mutex);
        dropped.swap(idle);
    }
    for (PGconn* c : dropped) PQfinish(c);
}

void PgPool::Return(PGconn* c) {
    {
        std::lock_guard lock(mutex);
        --out;
        if (c != nullptr) {
            // Only a working connection outside a transaction is kept. One still inside a
            // transaction would carry its locks and state into the next caller's work, so it is
            // closed.
            if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) idle.push_back(c);
            else PQfinish(c);
        }
    }
    returned.notify_one();
}

std::string PgPool::Prepare() {
    std::string error;
    Lease c = Take(error);
    if (!c) return error;
    Transaction txn(c.get());
    if (!txn.Begun()) return Why(c.get(), nullptr);
    // Two processes starting at once must not both create the tables.
    Result lock = Run(c.get(), "SELECT pg_advisory_xact_lock(5648234)");
    if (!Ok(lock)) return Why(c.get(), lock);
    // PQexec, because PQexecParams accepts a single statement and kSchema holds several. The
    // advisory lock taken above lasts until the commit, after which a waiting process finds the
    // tables present.
    Result schema(PQexec(c.get(), kSchema));
    if (!Ok(schema)) return Why(c.get(), schema);
    return txn.Commit();
}

// --- the tree -----------------------------------------------------------------

platform::TaskResult PgTreeStore::Write(const wire::Request& w, std::span<const Precondition> expect) {
    if (!w.path.Valid()) return platform::TaskResult::Fault(w.path.Error());
    // A connection that died while idle fails its first statement: once more on a new one.
    for (int attempt = 0;; ++attempt) {
        std::string error;
        PgPool::Lease c = pool->Take(error);
        if (!c) return platform::TaskResult::Fault(error);
        platform::TaskResult r = WriteOn(c.get(), w, expect);
        // Refusals and SQL errors on a live connection are final at once; only a first attempt
        // whose connection broke goes round again.
        if (r.Succeeded() || attempt > 0 || PQstatus(c.get()) == CONNECTION_OK) return r;
        pool->DropIdle();
    }
}

void PgTreeStore::WriteBatch(std::span<BatchedWrite> writes) {
    if (writes.size() > 1) {
        std::string error;
        PgPool::Lease c = pool->Take(error);
        // On false the transaction has already been rolled back and the results set so far are
        // overwritten below. The lease ends with this block, so the single writes can get a
        // connection even from a pool of one.
        if (c && WriteBatchOn(c.get(), writes)) return;
    }
    // One transaction a write, in order: a batch of one, or a batch that met
    // a database error (a lost connection, a deadlock with another server's
    // batch, a full disk) and was rolled back whole.
    for (BatchedWrite& w : writes) w.result = Write(*w.write, w.expect);
}

bool PgTreeStore::WriteBatchOn(PGconn* c, std::span<BatchedWrite> writes) {
    Transaction txn(c);
    if (!txn.Begun()) return false;
    for (BatchedWrite& w : writes) {
        if (!w.write->path.Valid()) {
            w.result = platform::TaskResult::Fault(w.write->path.Error());
            continue;
        }
        // The savepoint confines a refused write. Of three writes where the second meets a changed
        // stored value, the first and third are still committed together.
        if (!Ok(Run(c, "SAVEPOINT one_write"))) return false;
        w.result = WriteOn(c, *w.write, w.expect, false);
        // A write refused before the database said no (a bad value, a stored
        // value that changed) fails alone; a statement the database failed ends the batch.
        if (PQtransactionStatus(c) != PQTRANS_INTRANS) return false;
        // Undoing to the savepoint also frees the locks that Holds took for the refused write.
        if (!w.result.Succeeded() && !Ok(Run(c, "ROLLBACK TO SAVEPOINT one_write"))) return false;
        // ROLLBACK TO keeps the savepoint in place, so it is released after both outcomes;
        // otherwise they would pile up over a batch.
        if (!Ok(Run(c, "RELEASE SAVEPOINT one_write"))) return false;
    }
    // If the commit fails, the results already filled in do not stand: false sends the caller to
    // the one-by-one path.
    return txn.Commit().empty();
}

platform::TaskResult PgTreeStore::WriteOn(PGconn* connection, const wire::Request& w,
                                          std::span<const Precondition> expect, bool own) {

    json value = w.value;
    // The time comes from the database's clock, so several server processes stamp their writes
    // from the same source.
    if (w.op == wire::Op::Timestamp) {
        Result now = Run(connection, kNowMs);
        if (!Ok(now)) return platform::TaskResult::Fault(Why(connection, now));
        value = std::stoll(Text(now, 0, 0));
    }
    // Each change is one (path, value) pair: the node itself, or one child per update entry.
    std::vector<std::pair<std::vector<std::string>, const json*>> changes;
    // `changes` points into `value` and at `none`; both must outlive it, and `value` must not be
    // modified from here on.
    const json none;
    switch (w.op) {
        case wire::Op::Set:
        case wire::Op::Timestamp:
            changes.emplace_back(w.path.Keys(), &value);
            break;
        case wire::Op::Remove:
            // Removal is a write of null: the node is cleared and Flatten adds no rows for it.
            changes.emplace_back(w.path.Keys(), &none);
            break;
        case wire::Op::Update:
            if (!value.is_object()) return platform::TaskResult::Fault("update needs an object of children");
            for (auto it = value.begin(); it != value.end(); ++it) {
                // An update touches only the children it names. {"x": 1, "y": null} at a/b
                // replaces a/b/x, removes a/b/y and leaves a/b/z alone.
                std::vector<std::string> keys = w.path.Keys();
                keys.push_back(it.key());
                changes.emplace_back(std::move(keys), &*it);
            }
            break;
        default:
            return platform::TaskResult::Fault("not a write");
    }
    json rows = json::array();
    for (auto& [keys, v] : changes) {
        if (keys.size() > platform::kMaxPathDepth) return platform::TaskResult::Fault("path too deep");
        // Flatten changes the key list while it descends, and `keys` is still needed for clearing.
        // All values are checked in this loop, before the first change to the tree, so a bad leaf
        // refuses the write as a whole.
        std::vector<std::string> scratch = keys;
        if (std::string why = Flatten(scratch, *v, rows); !why.empty()) return platform::TaskResult::Fault(why);
    }
    // An update with no children succeeds without a transaction and without a notification.
    if (changes.empty()) return platform::TaskResult::Ok();

    // Four statements: begin, clear, insert with the notification, commit
    // (inside a batch's transaction: the clear and the insert).
    std::optional<Transaction> txn;
    if (own) {
        txn.emplace(connection);
        if (!txn->Begun()) return platform::TaskResult::Fault(Why(connection, nullptr));
    }
    // Checked before the clear, which would delete the very rows being compared. In a batch these
    // reads also see the earlier writes of the same transaction.
    for (const Precondition& p : expect) {
        bool holds = false;
        if (std::string why = Holds(connection, p, holds); !why.empty()) return platform::TaskResult::Fault(why);
        if (!holds) return platform::TaskResult::Fault(kStoredValueChanged);
    }
    std::vector<const std::vector<std::string>*> cleared;
    for (const auto& [keys, v] : changes) cleared.push_back(&keys);
    if (std::string why = Clear(connection, cleared); !why.empty()) return platform::TaskResult::Fault(why);
    // One note covers the whole write, even an update of many children. PostgreSQL delivers it at
    // commit, so a write that is rolled back is not announced.
    const std::string note = NotifyPayload(origin, w.path);
    const std::string payload = rows.dump(-1, ' ', false, json::error_handler_t::strict);
    Result n = rows.empty() ? Run(connection, kNotify, {note.c_str()})
                            : Run(connection, kInsertAndNotify, {payload.c_str(), note.c_str()});
    if (!Ok(n)) return platform::TaskResult::Fault(Why(connection, n));
    // Without a transaction of its own the write stays pending here, and WriteBatchOn commits it
    // with the rest.
    if (txn)
        if (std::string why = txn->Commit(); !why.empty()) return platform::TaskResult::Fault(why);
    return platform::TaskResult::Ok();
}

// Whether `expected` holds, read inside the write's transaction and kept so
// until it ends: a leaf's row is locked (any write that changes the leaf
// deletes that row first, so it waits for this transaction, or this read
// waits for it and then finds the row gone); a node with children has rows a
// concurrent write could add beside, so the table is locked against writers.
std::string PgTreeStore::Holds(PGconn* c, const Precondition& expected, bool& holds) {
    // There are three outcomes: an error text when the database failed, otherwise an empty text
    // with `holds` telling whether the value matched.
    holds = false;
    // An expected null, the root and an invalid path do not hold, so a precondition cannot demand
    // that a node be absent.
    if (!expected.path.Valid() || expected.path.IsRoot() || expected.value.is_null()) return {};
    const std::string parent = expected.path.Parent().Text(), name(expected.path.Key());
    if (!expected.value.is_object()) {
        Result r = Run(c, "SELECT value FROM varkun_tree WHERE parent = $1 AND name = $2 FOR UPDATE",
                       {parent.c_str(), name.c_str()});
        if (!Ok(r)) return Why(c, r);
        if (PQntuples(r.get()) != 1) return {};
        json stored;
        // A stored value that cannot be read counts as a mismatch here, not as a database error.
        if (!ReadStoredLeaf(Text(r, 0, 0), stored).empty()) return {};
        holds = stored == expected.value;
        return {};
    }
    // This mode conflicts with the lock that inserts and deletes take, and with itself, while
    // plain reads carry on. It must come before the read, or a child could be added between the
    // two.
    Result lock = Run(c, "LOCK TABLE varkun_tree IN SHARE ROW EXCLUSIVE MODE");
    if (!Ok(lock)) return Why(c, lock);
    // Uses the connection that holds the lock; another one from the pool would not see this
    // transaction's own changes.
    platform::ReadResult read = ReadOn(c, expected.path, {});
    if (!read.Succeeded()) return read.error;
    holds = read.snapshot.Value() == expected.value;
    return {};
}

namespace {

// A node in one statement: the leaf at it ($2: its parent, $3: its key) or
// every leaf below it ($1: its path); one more row than a read may hold,
// besides the leaf, tells a read that is too large.
const char kReadNode[] =
    "SELECT parent, name, value FROM varkun_tree WHERE (parent = $2 AND name = $3)"
    " OR parent = $1 OR (parent >= $1 || '/' AND parent < $1 || '0') LIMIT 1000002";
// The row limits here and in kReadNode must stay above kMaxLeavesPerRead, because ReadOn
// recognises an oversized read by receiving more rows than that.
const char kReadAll[] = "SELECT parent, name, value FROM varkun_tree LIMIT 1000001";
// Picks up to $3 children of $1 by their leaf named $2, then joins all leaves at or below each of
// them; $4 is the path with a trailing slash, or empty for the root. Children without such a leaf
// are left out. The sort columns follow varkun_tree_order, and the direction is applied to each,
// so DESC is the exact reverse of ASC. pname settles ties between equal values.
#define VARKUN_TOP(direction)                                                                                    \
    "SELECT top.pname, t.parent, t.name, t.value FROM (SELECT pname FROM varkun_tree WHERE gparent = $1 AND name = $2" \
    " ORDER BY kind " direction ", num " direction ", str " direction ", pname " direction " LIMIT $3) AS top"       \
    " JOIN varkun_tree t ON (t.parent = $4 || top.pname OR (t.parent >= $4 || top.pname || '/'"                      \
    " AND t.parent < $4 || top.pname || '0'))"
const char kTopFirst[] = VARKUN_TOP("ASC");
const char kTopLast[] = VARKUN_TOP("DESC");
#undef VARKUN_TOP
// Fetches the ordered keys alone: the rows of the join above come back in no promised order. Both
// must sort by the same columns, or the keys and the values would name different children.
const char kOrderFirst[] =
    "SELECT pname FROM varkun_tree WHERE gparent = $1 AND name = $2 ORDER BY kind ASC, num ASC, str ASC, pname ASC LIMIT $3";
const char kOrderLast[] =
    "SELECT pname FROM varkun_tree WHERE gparent = $1 AND name = $2 ORDER BY kind DESC, num DESC, str DESC, pname DESC LIMIT $3";

}  // namespace

// The parser is told not to throw; malformed text gives a discarded value, which is neither text
// nor number and ends in the error below. Booleans, nulls, arrays and objects are refused the same
// way, and `out` is then reset to null.
std::string ReadStoredLeaf(std::string_view text, json& out) {
    out = json::parse(text, nullptr, false);
    const bool leaf = out.is_string() ? platform::IsUtf8(out.get_ref<const std::string&>())
                                      : out.is_number() && std::isfinite(out.get<double>());
    if (leaf) return {};
    out = json();
    return "a stored value is not a text or a finite number";
}

// Puts one leaf into the JSON being built for the node at `base`. With base "a", parent "a/b/c"
// and name "d", the relative path is "b/c" and the value lands at out["b"]["c"]["d"]. The extra 1
// skips the slash after the base; the root has none to skip.
void PlaceStoredLeaf(std::string_view base, std::string_view parent, const std::string& name, json value, json& out) {
    std::string_view relative;
    if (parent.size() > base.size()) relative = parent.substr(base.empty() ? 0 : base.size() + 1);
    json* at = &out;
    while (!relative.empty()) {
        const size_t slash = relative.find('/');
        if (!at->is_object()) *at = json::object();
        at = &(*at)[std::string(relative.substr(0, slash))];
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    }
    if (!at->is_object()) *at = json::object();
    json& slot = (*at)[name];
    // Rows come in no fixed order. An object already here stays, and the walk above turns a plain
    // value in its way into an object, so children win over a leaf at the same place whichever
    // comes first.
    if (!slot.is_object()) slot = std::move(value);
}

// Retries once on a broken connection, as Write does.
platform::ReadResult PgTreeStore::Read(const TreePath& path, const platform::QueryOptions& query) {
    if (!path.Valid()) return {platform::TaskResult::Fault(path.Error()), {}};
    for (int attempt = 0;; ++attempt) {
        std::string error;
        PgPool::Lease c = pool->Take(error);
        if (!c) return {platform::TaskResult::Fault(error), {}};
        platform::ReadResult r = ReadOn(c.get(), path, query);
        if (r.Succeeded() || attempt > 0 || PQstatus(c.get()) == CONNECTION_OK) return r;
        pool->DropIdle();
    }
}

platform::ReadResult PgTreeStore::ReadOn(PGconn* connection, const TreePath& path, const platform::QueryOptions& query) {
    platform::ReadResult out;
    auto fault = [&](std::string why) {
        out.status = platform::TaskStatus::Faulted;
        out.error = std::move(why);
        return out;
    };
    const std::string key(path.Key());

    if (query.orderByChild.empty()) {
        // Stays null when no row matches, so reading an absent node succeeds with a null value.
        json value;
        const std::string base = path.Text();
        const std::string parent = path.IsRoot() ? std::string() : path.Parent().Text();
        Result rows = path.IsRoot() ? Run(connection, kReadAll)
                                    : Run(connection, kReadNode, {base.c_str(), parent.c_str(), key.c_str()});
        if (!Ok(rows)) return fault(Why(connection, rows));
        // A leaf at the node is its value (a write leaves either a leaf there or leaves below).
        for (int i = 0; !path.IsRoot() && i < PQntuples(rows.get()); ++i) {
            // The leaf may be at any position in the result, so the rows are scanned for an exact
            // match of parent and key; the others lie below the node.
            if (Text(rows, i, 0) != parent || Text(rows, i, 1) != key) continue;
            json stored;
            if (std::string why = ReadStoredLeaf(Text(rows, i, 2), stored); !why.empty())
                return fault(Corrupt(why, parent, key));
            out.snapshot = platform::DataSnapshot(key, std::move(stored));
            return out;
        }
        if (PQntuples(rows.get()) > static_cast<int>(platform::kMaxLeavesPerRead))
            return fault("read of more than " + std::to_string(platform::kMaxLeavesPerRead) + " values");
        for (int i = 0; i < PQntuples(rows.get()); ++i) {
            json stored;
            if (std::string why = ReadStoredLeaf(Text(rows, i, 2), stored); !why.empty())
                return fault(Corrupt(why, Text(rows, i, 0), Text(rows, i, 1)));
            PlaceStoredLeaf(base, Text(rows, i, 0), Text(rows, i, 1), std::move(stored), value);
        }
        out.snapshot = platform::DataSnapshot(key, std::move(value));
        return out;
    }

    if (!platform::KeyError(query.orderByChild).empty()) return fault("invalid ordering child");
    const bool limited = query.limit != platform::QueryOptions::Limit::None;
    if (limited && (query.count == 0 || query.count > platform::kMaxQueryLimit)) return fault("invalid query limit");
    const bool last = query.limit == platform::QueryOptions::Limit::Last;
    const std::string gparent = path.Text();
    // Without a limit the number of children is still capped, at kMaxLeavesPerRead.
    const std::string count = std::to_string(limited ? query.count : platform::kMaxLeavesPerRead);
    const std::string prefix = path.IsRoot() ? std::string() : path.Text() + "/";
    Result order = Run(connection, last ? kOrderLast : kOrderFirst, {gparent.c_str(), query.orderByChild.c_str(), count.c_str()});
    if (!Ok(order)) return fault(Why(connection, order));
    std::vector<std::string> keys;
    for (int i = 0; i < PQntuples(order.get()); ++i) keys.push_back(Text(order, i, 0));
    // The query for the last N sorts downwards. With values 1 to 5 and a count of 2 it returns the
    // keys of 5 and 4; reversing gives 4, 5, the ascending order that a first-N read also has.
    if (last) std::reverse(keys.begin(), keys.end());
    json value;
    if (!keys.empty()) {
        Result rows = Run(connection, last ? kTopLast : kTopFirst,
                          {gparent.c_str(), query.orderByChild.c_str(), count.c_str(), prefix.c_str()});
        if (!Ok(rows)) return fault(Why(connection, rows));
        for (int i = 0; i < PQntuples(rows.get()); ++i) {
            json stored;
            if (std::string why = ReadStoredLeaf(Text(rows, i, 3), stored); !why.empty())
                return fault(Corrupt(why, Text(rows, i, 1), Text(rows, i, 2)));
            PlaceStoredLeaf(path.Text(), Text(rows, i, 1), Text(rows, i, 2), std::move(stored), value);
        }
    }
    // The key list travels with the value because a JSON object sorts its members by name and
    // would lose the query's order.
    out.snapshot = platform::DataSnapshot(key, std::move(value), std::move(keys));
    return out;
}

// --- accounts -----------------------------------------------------------------

int64_t PgAccounts::Now() const {
    if (options.clock) return options.clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

AccountAnswer PgAccounts::Create(const std::string& email, std::string& password) {
    AccountAnswer a;
    if (!platform::EmailError(email).empty()) a.error = kBadEmail;
    else a.error = PasswordError(password);
    std::string hash;
    // Hashing is done before a connection is leased, so it does not occupy a place in the pool.
    // The caller's password is then wiped, whether or not it was accepted.
    if (a.Ok() && !HashPassword(password, options, hash)) a.error = "The password could not be hashed: not enough memory.";
    Wipe(password);
    if (!a.Ok()) return a;
    std::string error;
    PgPool::Lease c = pool->Take(error);
    if (!c) return {error, {}};
    a.account = {NewAccountId(), email};
    const std::string key = EmailKey(email), created = std::to_string(Now());
    Result r = Run(c.get(),
                   "INSERT INTO varkun_accounts(id, email, email_key, password_hash, created_ms) VALUES($1, $2, $3, $4, $5)",
                   {a.account.id.c_str(), email.c_str(), key.c_str(), hash.c_str(), created.c_str()});
    if (IsUniqueViolation(r)) return {kEmailTaken, {}};
    if (!Ok(r)) return {Why(c.get(), r), {}};
    return a;
}

AccountAnswer PgAccounts::Verify(const std::string& email, std::string& password) {
    if (!platform::EmailError(email).empty()) {
        Wipe(password);
        return {kBadEmail, {}};
    }
    std::string error;
    PgPool::Lease c = pool->Take(error);
    if (!c) {
        Wipe(password);
        return {error, {}};
    }
    const std::string key = EmailKey(email);
    Result r = Run(c.get(), "SELECT id, email, password_hash FROM varkun_accounts WHERE email_key = $1", {key.c_str()});
    if (!Ok(r)) {
        Wipe(password);
        return {Why(c.get(), r), {}};
    }
    const bool found = PQntuples(r.get()) == 1;
    // Overlong passwords are turned down without being hashed. An unknown email and a wrong
    // password get the same error text, which does not tell the caller which it was.
    const bool ok = found && password.size() <= platform::kMaxPasswordBytes && VerifyPassword(Text(r, 0, 2), password, options);
    Wipe(password);
    if (!ok) return {kWrongCredentials, {}};
    // Gives back the email as stored in the account, which may be spelled differently from the one
    // typed if both have the same key.
    return {{}, {Text(r, 0, 0), Text(r, 0, 1)}};
}

AccountAnswer PgAccounts::Find(const std::string& id) {
    std::string error;
    PgPool::Lease c = pool->Take(error);
    if (!c) return {error, {}};
    Result r = Run(c.get(), "SELECT email FROM varkun_accounts WHERE id = $1", {id.c_str()});
    if (!Ok(r)) return {Why(c.get(), r), {}};
    if (PQntuples(r.get()) != 1) return {kAccountGone, {}};
    return {{}, {id, Text(r, 0, 0)}};
}

AccountAnswer PgAccounts::ChangeEmail(const std::string& id, const std::string& email) {
    if (!platform::EmailError(email).empty()) return {kBadEmail, {}};
    std::string error;
    PgPool::Lease c = pool->Take(error);
    if (!c) return {error, {}};
    const std::string key = EmailKey(email);
    // Both columns change together, since Verify looks accounts up by email_key. A new spelling
    // with the same key does not collide with the account's own row.
    Result r = Run(c.get(), "UPDATE varkun_accounts SET email = $2, email_key = $3 WHERE id = $1",
                   {id.c_str(), email.c_str(), key.c_str()});
    if (IsUniqueViolation(r)) return {kEmailTaken, {}};
    if (!Ok(r)) return {Why(c.get(), r), {}};
    // No row updated means that no account has this id.
    if (std::string(PQcmdTuples(r.get())) == "0") return {kAccountGone, {}};
    return {{}, {id, email}};
}

std::string PgAccounts::ChangePassword(const std::string& id, std::string& password) {
    std::string why = PasswordError(password);
    std::string hash;
    if (why.empty() && !HashPassword(password, options, hash)) why = "The password could not be hashed: not enough memory.";
    Wipe(password);
    if (!why.empty()) return why;
    std::string error;
    PgPool::Lease c = pool->Take(error);
    if (!c) return error;
    Result r = Run(c.get(), "UPDATE varkun_accounts SET password_hash = $2 WHERE id = $1", {id.c_str(), hash.c_str()});
    if (!Ok(r)) return Why(c.get(), r);
    if (std::string(PQcmdTuples(r.get())) == "0") return kAccountGone;
    return {};
}

std::string PgAccounts::Delete(const std::string& id) {
    std::string error;
    PgPool::Lease c = pool->Take(error);
    if (!c) return error;
    // Sessions and account go in one transaction, so a failure between the two deletes leaves both
    // as they were.
    Transaction txn(c.get());
    if (!txn.Begun()) return Why(c.get(), nullptr);
    Result s = Run(c.get(), "DELETE FROM varkun_sessions WHERE account_id = $1", {id.c_str()});
    if (!Ok(s)) return Why(c.get(), s);
    Result a = Run(c.get(), "DELETE FROM varkun_accounts WHERE id = $1", {id.c_str()});
    if (!Ok(a)) return Why(c.get(), a);
    // Returning without a commit rolls back, so the session delete is undone as well.
    if (std::string(PQcmdTuples(a.get())) == "0") return kAccountGone;
    return txn.Commit();
}

SessionAnswer PgAccounts::IssueSession(const Account& account) {
    SessionAnswer a;
    a.account = account;
    a.token = NewSessionToken();
    a.expiresMs = Now() + options.sessionTtlMs;
    std::string error;
    PgPool::Lease c = pool->Take(error);
    if (!c) return {error, {}, {}, 0};
    // The table gets only the token's hash; the token itself exists in the answer alone and cannot
    // be looked up later.
    const std::string now = std::to_string(Now()), hash = TokenHash(a.token), expires = std::to_string(a.expiresMs);
    // Expired sessions are swept out whenever a new one is issued. The result is ignored because
    // ResumeSession checks the expiry itself.
    Run(c.get(), "DELETE FROM varkun_sessions WHERE expires_ms < $1", {now.c_str()});
    Result r = Run(c.get(), "INSERT INTO varkun_sessions(token_hash, account_id, expires_ms) VALUES($1, $2, $3)",
                   {hash.c_str(), account.id.c_str(), expires.c_str()});
    if (!Ok(r)) return {Why(c.get(), r), {}, {}, 0};
    return a;
}

SessionAnswer PgAccounts::ResumeSession(const std::string& token) {
    std::string error;
    PgPool::Lease c = pool->Take(error);
    if (!c) return {error, {}, {}, 0};
    const std::string hash = TokenHash(token);
    const int64_t now = Now();
    // The LEFT JOIN keeps the session's row when its account is missing, with a null email. That
    // is how a deleted account is told from an unknown token.
    Result r = Run(c.get(),
                   "SELECT s.account_id, s.expires_ms, a.email FROM varkun_sessions s"
                   " LEFT JOIN varkun_accounts a ON a.id = s.account_id WHERE s.token_hash = $1",
                   {hash.c_str()});
    if (!Ok(r)) return {Why(c.get(), r), {}, {}, 0};
    SessionAnswer a;
    if (PQntuples(r.get()) != 1) {
        a.error = kSessionEnded;
        return a;
    }
    a.account = {Text(r, 0, 0), Text(r, 0, 2)};
    // A session is still good in the very millisecond it expires. Expiry is tested first, so an
    // expired session of a deleted account reports that the session ended.
    if (std::stoll(Text(r, 0, 1)) < now) a.error = kSessionEnded;
    else if (PQgetisnull(r.get(), 0, 2)) a.error = kAccountGone;
    if (!a.Ok()) {
        Run(c.get(), "DELETE FROM varkun_sessions WHERE token_hash = $1", {hash.c_str()});
        return a;
    }
    // Each resume pushes the expiry forward from now: with a lifetime of 1000 ms, a resume at 5000
    // moves it to 6000.
    a.expiresMs = now + options.sessionTtlMs;
    const std::string expires = std::to_string(a.expiresMs);
    Run(c.get(), "UPDATE varkun_sessions SET expires_ms = $2 WHERE token_hash = $1", {hash.c_str(), expires.c_str()});
    return a;
}

void PgAccounts::EndSession(const std::string& token) {
    std::string error;
    PgPool::Lease c = pool->Take(error);
    if (!c) return;
    const std::string hash = TokenHash(token);
    Run(c.get(), "DELETE FROM varkun_sessions WHERE token_hash = $1", {hash.c_str()});
}

// --- notifications ------------------------------------------------------------

PgNotifier::PgNotifier(std::string c, std::string o, std::function<void(const TreePath&)> f)
    : conninfo(std::move(c)), origin(std::move(o)), changed(std::move(f)) {
    // Started in the constructor's body, after the initializer list has set the members that Run
    // reads.
    thread = std::thread([this] { Run(); });
    // Start-up waits (a little) for the first LISTEN, so no write after it goes unheard.
    std::unique_lock lock(mutex);
    // A failed attempt ends the wait too, so an unreachable database delays start-up by at most
    // five seconds and does not prevent it.
    firstAttempt.wait_for(lock, std::chrono::seconds(5), [this] { return attempted; });
}

PgNotifier::~PgNotifier() {
    // Run looks at this flag between polls of 100 ms and naps of 50 ms. The join then waits for a
    // running callback, so the notifier must not be destroyed from inside `changed`.
    stopping = true;
    thread.join();
}

void PgNotifier::Run() {
    int backoffMs = 100;
    bool missed = false;  // the connection was lost: changes may have gone unheard
    while (!stopping) {
        PGconn* c = PQconnectdb(conninfo.c_str());
        // LISTEN belongs to one database session, which is why this thread keeps its own
        // connection and does not lease one.
        const bool listening = PQstatus(c) == CONNECTION_OK && Ok(Result(PQexec(c, "LISTEN varkun_tree")));
        {
            std::lock_guard lock(mutex);
            attempted = true;
        }
        firstAttempt.notify_all();
        if (!listening) {
            PQfinish(c);
            // Sleeps in short slices so that shutdown need not wait out the whole pause. The
            // pauses grow as 100, 200, 400, 800 and then 1000 ms, and go back to 100 after a
            // successful LISTEN.
            for (int waited = 0; waited < backoffMs && !stopping; waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            backoffMs = std::min(backoffMs * 2, 1000);
            missed = true;
            continue;
        }
        backoffMs = 100;
        if (missed) platform::Log::Info("server: listening to the database's changes again");
        missed = false;
        // Whatever changed before LISTEN took effect is read again.
        changed(TreePath());
        while (!stopping) {
            pollfd p{PQsocket(c), POLLIN, 0};
            // The timeout only gives the loop a chance to see `stopping`; after a quiet 100 ms the
            // steps below find nothing to do. A poll error leads to a reconnect.
            if (poll(&p, 1, 100) < 0) break;
            if (PQconsumeInput(c) == 0) break;
            // A burst of notifications: each path once, and none below another one of them.
            std::vector<TreePath> burst;
            while (PGnotify* n = PQnotifies(c)) {
                // Copied before PQfreemem releases the notification that holds the text.
                const std::string payload = n->extra;
                PQfreemem(n);
                const size_t space = payload.find(' ');
                // Skips notes carrying this notifier's own origin, and payloads without the
                // separating space.
                if (space == std::string::npos || payload.compare(0, space, origin) == 0) continue;
                TreePath path = TreePath::Parse(payload.substr(space + 1));
                if (!path.Valid()) continue;
                // For a/b, a/b/c and then a, the second is dropped as covered by a/b, and the
                // third removes a/b, leaving a single call for a.
                if (std::any_of(burst.begin(), burst.end(), [&](const TreePath& p) { return p.Contains(path); })) continue;
                std::erase_if(burst, [&](const TreePath& p) { return path.Contains(p); });
                burst.push_back(std::move(path));
            }
            // Runs on the notifier's thread, so a slow callback delays the notifications that
            // follow.
            for (const TreePath& path : burst) changed(path);
        }
        if (!stopping) {
            platform::Log::Warning("server: lost the database's change notifications; reconnecting");
            // Changes made while disconnected send nothing to this process later; the reconnect
            // makes up for them by reporting the root as changed.
            missed = true;
        }
        PQfinish(c);
    }
}

}  // namespace server
