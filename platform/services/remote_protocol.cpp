/*
 * Turns requests into JSON frames and back, and builds the answers and events that go the other
 * way. Both directions lean on one operation table, which pairs each operation with its wire name
 * and the fields it may carry. A frame is checked from cheap to costly: size, nesting, JSON
 * syntax, id, operation, unknown fields, then the fields of that operation. Functions that can
 * refuse return the reason as text, and an empty string means success. Nothing here keeps state
 * between calls.
 */
#include "platform/services/remote_protocol.h"

#include <array>
#include <cmath>
#include <set>
#include <utility>

namespace platform::wire {
namespace {

using nlohmann::json;

// The unused places of `fields` are null pointers, so a reader has to test for null before
// comparing.
struct OpEntry {
    Op op;
    const char* name;
    std::array<const char*, 5> fields;  // allowed besides "id" and "op"
};

// A field missing from its row is refused by ParseRequest even when the switch there reads it, so
// a new field has to be entered here, in ParseRequest and in EncodeRequest together.
const OpEntry kOps[] = {
    {Op::Ready, "ready", {}},
    {Op::Set, "set", {"path", "value"}},
    {Op::Timestamp, "timestamp", {"path"}},
    {Op::Update, "update", {"path", "value"}},
    {Op::Remove, "remove", {"path"}},
    {Op::Get, "get", {"path", "orderBy", "limit", "count"}},
    {Op::Listen, "listen", {"path", "listener"}},
    {Op::Unlisten, "unlisten", {"listener"}},
    {Op::Create, "create", {"email", "password"}},
    {Op::SignIn, "signIn", {"email", "password"}},
    {Op::Resume, "resume", {"token"}},
    {Op::Reauth, "reauth", {"email", "password"}},
    {Op::ChangeEmail, "changeEmail", {"email"}},
    {Op::ChangePassword, "changePassword", {"password"}},
    {Op::Delete, "delete", {}},
    {Op::SignOut, "signOut", {}},
};

const OpEntry* FindOp(std::string_view name) {
    for (const auto& e : kOps)
        if (name == e.name) return &e;
    return nullptr;
}

// Accepts whole numbers only: 5 passes, while 5.0, -1 and "5" do not. `limit` itself is allowed.
// `out` is written even when the number is over the limit, so callers must go by the result and
// not by `out`.
bool ReadUnsigned(const json& v, uint64_t limit, uint64_t& out) {
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0)) return false;
    out = v.get<uint64_t>();
    return out <= limit;
}

// Returns the reason for a refusal, or an empty string once `out` is set. The length is counted in
// bytes, not characters, and `out` stays untouched on failure.
std::string ReadText(const json& m, const char* field, size_t maxBytes, std::string& out) {
    auto it = m.find(field);
    if (it == m.end()) return std::string("\"") + field + "\" is missing";
    if (!it->is_string()) return std::string("\"") + field + "\" is not text";
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > maxBytes) return std::string("\"") + field + "\" is too long";
    if (!IsUtf8(s)) return std::string("\"") + field + "\" is not UTF-8";
    out = s;
    return {};
}

std::string ReadPath(const json& m, TreePath& out) {
    auto it = m.find("path");
    if (it == m.end()) return "\"path\" is missing";
    if (!it->is_string()) return "\"path\" is not text";
    const auto& text = it->get_ref<const std::string&>();
    if (text.empty()) {
        // An empty text is the root of the tree, not an error. It has to be handled first, because
        // front() and back() below need at least one character.
        out = TreePath();
        return {};
    }
    // The wire form is exact: no leading, trailing or doubled "/".
    if (text.front() == '/' || text.back() == '/') return "invalid path: empty key";
    size_t start = 0;
    while (true) {
        // Takes one key per round: "Varkun/Notice" gives "Varkun", then `start` is 7 and the rest,
        // "Notice", is the last key. In "a//b" the middle round hands an empty key to
        // WireKeyError.
        const size_t slash = text.find('/', start);
        const std::string_view key =
            std::string_view(text).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (std::string why = WireKeyError(key); !why.empty()) return "invalid path: " + why;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // Parsing comes after the check of the single keys, so that a key in another spelling is
    // refused instead of being taken over in whatever form Parse gives it.
    out = TreePath::Parse(text);
    if (!out.Valid()) return out.Error();
    return {};
}

}  // namespace

// Counts brackets outside of strings: {"a":{"b":"[["}} gives 2, since the brackets in the text do
// not count. It does not check that an opening bracket is closed by its own kind; that is left to
// the parser.
size_t Nesting(std::string_view text) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string, and in "\\" the second backslash does not escape the closing quote.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') deepest = std::max(deepest, ++depth);
        else if ((c == '}' || c == ']') && depth > 0) --depth;
    }
    // A closing bracket at depth 0 was ignored above, as the unsigned depth would otherwise wrap
    // to a huge number.
    return deepest;
}

const char* OpName(Op op) {
    for (const auto& e : kOps)
        if (e.op == op) return e.name;
    return "?";
}

bool IsWrite(Op op) { return op == Op::Set || op == Op::Timestamp || op == Op::Update || op == Op::Remove; }

std::string WireKeyError(std::string_view key) {
    if (std::string why = KeyError(key); !why.empty()) return why;
    // Unescaping and escaping again must give the same text, so one key has one spelling on the
    // wire. Keys without "%" skip this round trip.
    if (key.find('%') != std::string_view::npos && EscapeKey(UnescapeKey(key)) != key)
        return "key \"" + std::string(key) + "\" is not in escaped form";
    return {};
}

// Recurses once per level of objects. For a parsed frame the depth is bounded by the nesting check
// in ParseRequest; a value built in the program has no such bound here.
std::string WireValueError(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return {};
        case json::value_t::number_float:
            return std::isfinite(value.get<double>()) ? std::string() : "a number in the value is not finite";
        case json::value_t::string:
            return IsUtf8(value.get_ref<const std::string&>()) ? std::string() : "a text in the value is not UTF-8";
        case json::value_t::object:
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (std::string why = WireKeyError(it.key()); !why.empty()) return "invalid key in value: " + why;
                if (std::string why = WireValueError(*it); !why.empty()) return why;
            }
            return {};
        // Booleans and arrays end here, as do binary and discarded values.
        default:
            return "the value holds something that is not a string, a number or an object of children";
    }
}

std::string ParseRequest(std::string_view frame, Request& out) {
    // Clears what an earlier frame left in `out`, above all `hasId`, which decides whether a
    // refusal names a request.
    out = Request();
    if (frame.size() > kMaxRequestBytes)
        return "message of " + std::to_string(frame.size()) + " bytes is over the limit of " +
               std::to_string(kMaxRequestBytes);
    // The request object itself counts as a level, so with a limit of 40 a written value can have
    // at most 39 levels of its own.
    if (Nesting(frame) > kMaxNesting) return "message nests deeper than " + std::to_string(kMaxNesting) + " levels";
    // With exceptions switched off, a syntax error comes back as a discarded value, which the next
    // line tests.
    json m = json::parse(frame, nullptr, false);
    if (m.is_discarded()) return "message is not JSON";
    if (!m.is_object()) return "message is not a JSON object";
    auto id = m.find("id");
    if (id == m.end()) return "\"id\" is missing";
    if (!ReadUnsigned(*id, kMaxId, out.id)) return "\"id\" is not a whole number from 0 to 2^53";
    // Set only after the id passed its check. An id over the limit is already in `out.id` by then,
    // but Refuse still answers with null because this flag stayed false.
    out.hasId = true;
    auto op = m.find("op");
    if (op == m.end() || !op->is_string()) return "\"op\" is missing or not text";
    const OpEntry* entry = FindOp(op->get_ref<const std::string&>());
    // The echoed name is cut to 64 bytes to keep the refusal short. The cut can fall inside a
    // UTF-8 character, which Dump then replaces.
    if (entry == nullptr) return "unknown operation \"" + op->get<std::string>().substr(0, 64) + "\"";
    out.op = entry->op;
    // Runs before the fields are read, so a set with an extra "limit" is refused whether or not
    // its path and value are good.
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (it.key() == "id" || it.key() == "op") continue;
        bool allowed = false;
        for (const char* f : entry->fields) allowed = allowed || (f != nullptr && it.key() == f);
        if (!allowed) return "unexpected field \"" + it.key().substr(0, 64) + "\" for " + entry->name;
    }

    switch (out.op) {
        case Op::Set:
        case Op::Update: {
            if (std::string why = ReadPath(m, out.path); !why.empty()) return why;
            auto v = m.find("value");
            if (v == m.end()) return "\"value\" is missing";
            if (out.op == Op::Update && !v->is_object()) return "\"value\" of update is not an object of children";
            if (std::string why = WireValueError(*v); !why.empty()) return why;
            // Moves the value out of the parsed message, which is not read again after this.
            out.value = std::move(*v);
            return {};
        }
        case Op::Timestamp:
        case Op::Remove:
            return ReadPath(m, out.path);
        case Op::Get: {
            if (std::string why = ReadPath(m, out.path); !why.empty()) return why;
            if (auto o = m.find("orderBy"); o != m.end()) {
                if (!o->is_string()) return "\"orderBy\" is not text";
                if (std::string why = WireKeyError(o->get_ref<const std::string&>()); !why.empty())
                    return "invalid ordering child: " + why;
                out.query.orderByChild = o->get<std::string>();
            }
            auto l = m.find("limit");
            auto c = m.find("count");
            // Either both are present or neither; one without the other would leave the size or
            // the end of the range open.
            if ((l == m.end()) != (c == m.end())) return "\"limit\" and \"count\" go together";
            if (l != m.end()) {
                if (out.query.orderByChild.empty()) return "a limit needs \"orderBy\"";
                // A "limit" that is not text compares unequal to both words and so reaches the
                // refusal as well.
                if (*l == "first") out.query.limit = QueryOptions::Limit::First;
                else if (*l == "last") out.query.limit = QueryOptions::Limit::Last;
                else return "\"limit\" is neither \"first\" nor \"last\"";
                uint64_t count = 0;
                if (!ReadUnsigned(*c, kMaxQueryLimit, count) || count == 0)
                    return "\"count\" is not from 1 to " + std::to_string(kMaxQueryLimit);
                out.query.count = static_cast<size_t>(count);
            }
            return {};
        }
        case Op::Listen:
            if (std::string why = ReadPath(m, out.path); !why.empty()) return why;
            [[fallthrough]];
        case Op::Unlisten: {
            auto l = m.find("listener");
            // Listener 0 is refused. The client's handles start at 1 and use 0 for a listener that
            // was not registered.
            if (l == m.end() || !ReadUnsigned(*l, kMaxId, out.listener) || out.listener == 0)
                return "\"listener\" is missing or not a whole number from 1 to 2^53";
            return {};
        }
        case Op::Create:
        case Op::SignIn:
        case Op::Reauth:
            if (std::string why = ReadText(m, "email", 1024, out.email); !why.empty()) return why;
            return ReadText(m, "password", 4096, out.password);
        case Op::ChangeEmail:
            return ReadText(m, "email", 1024, out.email);
        case Op::ChangePassword:
            return ReadText(m, "password", 4096, out.password);
        case Op::Resume:
            return ReadText(m, "token", 256, out.token);
        case Op::Ready:
        case Op::Delete:
        case Op::SignOut:
            return {};
    }
    return "unknown operation";
}

// The counterpart of ParseRequest. It checks nothing, so the caller must have validated path and
// value, and it writes only fields that the table allows for the operation.
json EncodeRequest(const Request& r) {
    json m = {{"id", r.id}, {"op", OpName(r.op)}};
    switch (r.op) {
        case Op::Set:
        case Op::Update:
            m["path"] = r.path.Text();
            m["value"] = r.value;
            break;
        case Op::Timestamp:
        case Op::Remove:
            m["path"] = r.path.Text();
            break;
        case Op::Get:
            m["path"] = r.path.Text();
            if (!r.query.orderByChild.empty()) m["orderBy"] = r.query.orderByChild;
            // "limit" and "count" are written as a pair, as ParseRequest demands. A count without
            // a limit is left out.
            if (r.query.limit != QueryOptions::Limit::None) {
                m["limit"] = r.query.limit == QueryOptions::Limit::First ? "first" : "last";
                m["count"] = r.query.count;
            }
            break;
        case Op::Listen:
            m["path"] = r.path.Text();
            m["listener"] = r.listener;
            break;
        case Op::Unlisten:
            m["listener"] = r.listener;
            break;
        case Op::Create:
        case Op::SignIn:
        case Op::Reauth:
            m["email"] = r.email;
            m["password"] = r.password;
            break;
        case Op::ChangeEmail:
            m["email"] = r.email;
            break;
        case Op::ChangePassword:
            m["password"] = r.password;
            break;
        case Op::Resume:
            m["token"] = r.token;
            break;
        case Op::Ready:
        case Op::Delete:
        case Op::SignOut:
            break;
    }
    return m;
}

json Ok(uint64_t id) { return {{"id", id}, {"ok", true}}; }

json Refuse(const Request& r, std::string_view error) {
    json m = {{"ok", false}, {"error", std::string(error)}};
    // A null id tells the client that the frame could not be matched to a request.
    m["id"] = r.hasId ? json(r.id) : json(nullptr);
    return m;
}

json Event(uint64_t listener, const json& value) { return {{"event", listener}, {"value", value}}; }

json EventError(uint64_t listener, std::string_view error) {
    return {{"event", listener}, {"error", std::string(error)}};
}

// Writes compact JSON on one line. Without the replacing handler, dump would throw on invalid
// UTF-8, for instance on a refusal whose echoed name was cut in mid-character.
std::string Dump(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace platform::wire
