/*
 * Hands each operation on a reference or query to the TreeDatabase it points to, together with its
 * path. References come from the database itself and share its ownership; ordering a reference
 * yields a Query, which collects options and reaches the database only when its value is read.
 * Nothing here checks paths or limits, so an invalid path travels on with its error to the
 * implementation behind the virtual calls.
 */
#include "platform/services/tree_database.h"

namespace platform {
namespace {

const char kUnbound[] = "reference is not bound to a database";

}  // namespace

// shared_from_this needs the database to be owned by a shared_ptr already; otherwise it throws
// std::bad_weak_ptr.
DatabaseReference TreeDatabase::RootReference() { return {shared_from_this(), TreePath()}; }

DatabaseReference TreeDatabase::GetReference(std::string_view path) {
    return {shared_from_this(), TreePath::Parse(path)};
}

void DatabaseReference::SetValue(const nlohmann::json& value, WriteCallback done) const {
    if (!db) {
        if (done) done(TaskResult::Fault(kUnbound));
        return;
    }
    db->Set(path, value, std::move(done));
}

void DatabaseReference::SetServerTimestamp(WriteCallback done) const {
    if (!db) {
        if (done) done(TaskResult::Fault(kUnbound));
        return;
    }
    db->SetServerTimestamp(path, std::move(done));
}

void DatabaseReference::UpdateChildren(const nlohmann::json& children, WriteCallback done) const {
    if (!db) {
        if (done) done(TaskResult::Fault(kUnbound));
        return;
    }
    db->Update(path, children, std::move(done));
}

void DatabaseReference::RemoveValue(WriteCallback done) const {
    if (!db) {
        if (done) done(TaskResult::Fault(kUnbound));
        return;
    }
    db->Remove(path, std::move(done));
}

void DatabaseReference::GetValue(ReadCallback done) const {
    if (!db) {
        if (done) done(ReadResult{TaskResult::Fault(kUnbound), {}});
        return;
    }
    db->Get(path, QueryOptions{}, std::move(done));
}

// No check for a missing database is needed here, since Query::GetValue makes it.
Query DatabaseReference::OrderByChild(std::string_view childKey) const {
    QueryOptions options;
    options.orderByChild = std::string(childKey);
    return Query(db, path, std::move(options));
}

ListenerHandle DatabaseReference::AddValueListener(ValueListener listener) const {
    if (!db) {
        // The unbound error arrives as a single event before this returns, and the handle is 0
        // because nothing was registered.
        if (listener) listener(ValueEvent{{}, kUnbound});
        return 0;
    }
    return db->AddValueListener(path, std::move(listener));
}

void DatabaseReference::RemoveValueListener(ListenerHandle handle) const {
    if (db) db->RemoveValueListener(handle);
}

// Works on a copy, so the original query can be reused. There is one limit slot:
// LimitToFirst(5).LimitToLast(3) asks for the last 3.
Query Query::LimitToFirst(size_t count) const {
    Query q = *this;
    q.options.limit = QueryOptions::Limit::First;
    q.options.count = count;
    return q;
}

Query Query::LimitToLast(size_t count) const {
    Query q = *this;
    q.options.limit = QueryOptions::Limit::Last;
    q.options.count = count;
    return q;
}

void Query::GetValue(ReadCallback done) const {
    if (!db) {
        if (done) done(ReadResult{TaskResult::Fault(kUnbound), {}});
        return;
    }
    db->Get(path, options, std::move(done));
}

}  // namespace platform
