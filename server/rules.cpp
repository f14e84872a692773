/*
 * Decides who may read or write which path of the tree, and which values may be stored there, by
 * rules held as JSON. Parse turns the text into administrators, grants and value checks; Load and
 * GameDefaults go through it, while Open builds its one grant directly. CheckRead and CheckWrite
 * then judge a request. Grants add up and cover everything below their path, so no grant takes
 * away what another gives; a value check applies to its exact path only, and the most specific one
 * wins. For a write, CheckOne settles permission, Validate the values, and `relied` carries back
 * the stored values the permission depended on. An empty answer means allowed; otherwise it is the
 * reason for refusing.
 */
#include "server/rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine/files.h"

namespace server {
namespace {

using nlohmann::json;
using platform::wire::Op;

// The empty path is the root and has no keys. Empty keys are kept, not skipped: "a//b" gives "a",
// "", "b" and "a/" gives "a", "", so that Parse can refuse them.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> keys;
    if (path.empty()) return keys;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        keys.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return keys;
}

std::string Join(const std::vector<std::string>& keys, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && i < keys.size(); ++i) {
        if (i) out += '/';
        out += keys[i];
    }
    return out;
}

// Compares the pattern with the first `length` keys, and only when it is exactly that long.
// Callers try growing lengths to let a pattern cover what lies below it, or pass the full length
// to match one path alone. A "$name" key fits any key.
bool Matches(const std::vector<std::string>& pattern, const std::vector<std::string>& keys, size_t length) {
    if (pattern.size() != length || length > keys.size()) return false;
    for (size_t i = 0; i < length; ++i)
        if (pattern[i][0] != '$' && pattern[i] != keys[i]) return false;
    return true;
}

// Ranks patterns by how specific they are: "Varkun/News/index/$k" counts 3, "Varkun/News/index/0"
// counts 4.
size_t Literals(const std::vector<std::string>& pattern) {
    size_t n = 0;
    for (const auto& k : pattern) n += (k.empty() || k[0] != '$') ? 1 : 0;
    return n;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a two-byte letter counts
// once.
size_t Characters(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

}  // namespace

// The empty pattern matches the zero-length prefix of every path, so this one grant covers the
// whole tree for callers with or without an account. There are no checks, so values are not
// restricted.
AccessRules AccessRules::Open() {
    AccessRules r;
    r.grants.push_back(Grant{{}, "all", "all", "", {}, {}});
    return r;
}

json AccessRules::GameDefaultsJson() {
    // Every signed-in player reads the tree; a player writes its own records;
    // the shared slots take checked values; the rest is the administrators'.
    json rules = json::array({
        {{"path", ""}, {"read", "auth"}},
        {{"path", "Varkun/Scores/$uid"}, {"write", "$uid"}},
        {{"path", "Varkun/Stats/$uid"}, {"write", "$uid"}},
        {{"path", "Varkun/Bests/$uid"}, {"write", "$uid"}},
        {{"path", "Varkun/Fatihler/$uid"}, {"write", "$uid"}},
        {{"path", "Varkun/Power/$uid/Name"}, {"write", "$uid"}},
        // The power maintenance every client runs on everybody's node: one
        // update that copies the stored "Powerx" to "Power" and removes it.
        {{"path", "Varkun/Power/$uid/Power"}, {"write", "$uid"}},
        {{"path", "Varkun/Power/$uid/Power"}, {"write", "auth"}, {"equals", "Varkun/Power/$uid/Powerx"}},
        {{"path", "Varkun/Power/$uid/Powerx"}, {"write", "admin"}},
        {{"path", "Varkun/Power/$uid/Powerx"}, {"remove", "auth"}, {"with", "Varkun/Power/$uid/Power"}},
        {{"path", "Varkun/UserCheck/$name/$uid"}, {"write", "$uid"}},
        {{"path", "Varkun/UserCheck/$name"}, {"write", "admin"}},
        {{"path", "Varkun/Notice"}, {"write", "auth"}},
        {{"path", "Varkun/News"}, {"write", "auth"}},
        {{"path", "Varkun/Settings"}, {"write", "admin"}},
        {{"path", "TimeSetter/Time"}, {"write", "timestamp"}, {"read", "all"}},
        // What a client reads at start-up, before its account is known.
        {{"path", "Varkun/Settings"}, {"read", "all"}},
        {{"path", "Varkun/News"}, {"read", "all"}},
        {{"path", ""}, {"write", "admin"}},
    });
    json validate = json::array({
        {{"path", "Varkun/Notice/Name"}, {"type", "string"}, {"max", 64}},
        {{"path", "Varkun/Notice/Type"}, {"type", "int"}, {"min", 0}, {"max", 25}},
        {{"path", "Varkun/Notice/$other"}, {"type", "none"}},
        {{"path", "Varkun/News/index"}, {"type", "node"}},
        {{"path", "Varkun/News/Names"}, {"type", "node"}},
        {{"path", "Varkun/News/$other"}, {"type", "none"}},
        {{"path", "Varkun/News/index/$k"}, {"type", "none"}},
        {{"path", "Varkun/News/Names/$k"}, {"type", "none"}},
        {{"path", "Varkun/Power/$uid/Name"}, {"type", "string"}, {"max", 64}},
        {{"path", "Varkun/Power/$uid/Power"}, {"type", "int"}},
        {{"path", "Varkun/Power/$uid/Powerx"}, {"type", "int"}},
        {{"path", "Varkun/Bests/$uid/Name"}, {"type", "string"}, {"max", 64}},
        {{"path", "Varkun/Bests/$uid/Power"}, {"type", "int"}},
        {{"path", "Varkun/UserCheck/$name/$uid"}, {"type", "string"}, {"max", 64}},
        {{"path", "Varkun/Fatihler/$uid/Name"}, {"type", "string"}, {"max", 64}},
        {{"path", "Varkun/Fatihler/$uid/Date"}, {"type", "long"}},
        {{"path", "Varkun/Fatihler/$uid/Tarih"}, {"type", "string"}, {"max", 10}},
        {{"path", "Varkun/Settings/Versiyon"}, {"type", "string"}, {"max", 64}},
        {{"path", "TimeSetter/Time"}, {"type", "long"}},
    });
    // Each numbered path has four literal keys and outranks the "$k" pattern with three, so keys 0
    // to 4 take a value while "5" falls to "$k" and its type "none".
    for (int k = 0; k < 5; ++k) {
        validate.push_back({{"path", "Varkun/News/index/" + std::to_string(k)}, {"type", "int"}, {"min", 0}, {"max", 25}});
        validate.push_back({{"path", "Varkun/News/Names/" + std::to_string(k)}, {"type", "string"}, {"max", 64}});
    }
    // The administrator list is empty here, so the "admin" conditions let nobody through unless
    // ids are added.
    return {{"admins", json::array()}, {"rules", rules}, {"validate", validate}};
}

AccessRules AccessRules::GameDefaults() {
    std::string error;
    // The result is dereferenced without a look at `error`, so any edit to the built-in rules must
    // still pass Parse.
    return *Parse(GameDefaultsJson().dump(), error);
}

std::optional<AccessRules> AccessRules::Load(const std::filesystem::path& file, std::string& error) {
    std::optional<std::string> text = platform::ReadFile(file, 1 << 20);
    if (!text) {
        error = "cannot read the rules file " + file.string();
        return std::nullopt;
    }
    auto rules = Parse(*text, error);
    if (!rules) error = "rules file " + file.string() + ": " + error;
    return rules;
}

std::optional<AccessRules> AccessRules::Parse(const std::string& text, std::string& error) {
    // With exceptions turned off, broken JSON comes back as a discarded value, which is not an
    // object, so the test below catches syntax errors too.
    json doc = json::parse(text, nullptr, false);
    if (!doc.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    AccessRules r;
    // Reads an entry's "path" into `out`, or fills `error` and returns false. An empty path is
    // valid and means the root.
    auto pattern = [&](const json& entry, std::vector<std::string>& out) {
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) {
            error = "every entry needs a \"path\" text";
            return false;
        }
        out = Split(entry["path"].get<std::string>());
        // Because empty keys are refused here, later code can tell a "$name" by its first
        // character alone. Literal keys must also be valid on the wire; "$name" keys are exempt
        // from that test.
        for (const auto& k : out)
            if (k.empty() || (k[0] != '$' && !platform::wire::WireKeyError(k).empty())) {
                error = "invalid path pattern \"" + entry["path"].get<std::string>() + "\"";
                return false;
            }
        return true;
    };
    if (auto a = doc.find("admins"); a != doc.end()) {
        // The comma expression sets `error` and then returns nullopt, in one statement; the
        // refusals below use the same form.
        if (!a->is_array()) return error = "\"admins\" is not a list", std::nullopt;
        for (const auto& id : *a) {
            if (!id.is_string() || id.get<std::string>().empty())
                return error = "\"admins\" holds something that is not an account id", std::nullopt;
            r.admins.insert(id.get<std::string>());
        }
    }
    // A missing field and one that is not text both read as empty. As a condition that grants
    // nothing; as a type it is refused below as unknown.
    auto text_of = [](const json& e, const char* field) {
        auto f = e.find(field);
        return f != e.end() && f->is_string() ? f->get<std::string>() : std::string();
    };
    for (const auto& e : doc.value("rules", json::array())) {
        Grant g;
        if (!pattern(e, g.pattern)) return std::nullopt;
        g.read = text_of(e, "read");
        g.write = text_of(e, "write");
        g.remove = text_of(e, "remove");
        for (auto [field, out] : {std::pair{"equals", &g.equals}, std::pair{"with", &g.with}}) {
            if (!e.contains(field)) continue;
            // Wrapped as an entry of its own so that `pattern` can test it like any other path; a
            // value that is not text fails there.
            json where = {{"path", e[field]}};
            if (!pattern(where, *out)) return error = "\"" + std::string(field) + "\" needs a path pattern", std::nullopt;
            // Bound fills these names from the keys the grant's own path matched, so a name
            // missing from that path could never be filled.
            for (const auto& k : *out)
                if (k[0] == '$' && std::find(g.pattern.begin(), g.pattern.end(), k) == g.pattern.end())
                    return error = "\"" + std::string(field) + "\" names " + k + ", which its path does not", std::nullopt;
        }
        // A condition is empty, one of the four words, or a key of this rule's own path: "$uid" is
        // accepted for "Varkun/Stats/$uid", while "$id" there is refused. A misspelt word thus
        // stops the load instead of quietly denying access.
        for (const std::string* c : {&g.read, &g.write, &g.remove}) {
            if (c->empty() || *c == "all" || *c == "auth" || *c == "admin" || *c == "timestamp") continue;
            bool known = false;
            for (const auto& k : g.pattern) known = known || k == *c;
            if (!known) return error = "unknown condition \"" + *c + "\"", std::nullopt;
        }
        r.grants.push_back(std::move(g));
    }
    for (const auto& e : doc.value("validate", json::array())) {
        Check c;
        if (!pattern(e, c.pattern)) return std::nullopt;
        const std::string type = text_of(e, "type");
        if (type == "none") c.type = Type::None;
        else if (type == "node") c.type = Type::Node;
        else if (type == "string") c.type = Type::String;
        else if (type == "int") c.type = Type::Int;
        else if (type == "long") c.type = Type::Long;
        else if (type == "number") c.type = Type::Number;
        else return error = "unknown type \"" + type + "\"", std::nullopt;
        // Limits are optional, and one that is not a number is ignored. For text, `max` counts
        // characters and `min` is not used.
        if (auto m = e.find("min"); m != e.end() && m->is_number()) c.hasMin = true, c.min = m->get<double>();
        if (auto m = e.find("max"); m != e.end() && m->is_number()) c.hasMax = true, c.max = m->get<double>();
        r.checks.push_back(std::move(c));
    }
    return r;
}

bool AccessRules::IsAdmin(const Caller& caller) const {
    return !caller.accountId.empty() && admins.count(caller.accountId) > 0;
}

// Expects `pattern` to have matched the start of `keys`, so keys[i] exists for each pattern key.
// The order matters: "all" and "timestamp" are answered before the test for an account, and
// everything after it needs one.
bool AccessRules::Allows(const Caller& caller, const std::string& condition, const std::vector<std::string>& pattern,
                         const std::vector<std::string>& keys, bool timestampWrite) const {
    if (condition.empty()) return false;
    if (condition == "all") return true;
    // The server's own clock, which any client sets before it has signed in (the start-up reads "today" first).
    if (condition == "timestamp") return timestampWrite;
    if (caller.accountId.empty()) return false;
    if (condition == "auth") return true;
    if (condition == "admin") return IsAdmin(caller);
    // The key standing where the pattern has the name must be the caller's id: for
    // "Varkun/Stats/$uid" and the path Varkun/Stats/u7/Wins, "u7" is compared.
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == condition) return keys[i] == caller.accountId;
    return false;
}

// A grant on the path or on any ancestor is enough, the root (n = 0) included. A grant further
// down does not help: read access to Varkun/News does not open Varkun. A "timestamp" condition
// never allows a read, as false is passed for it.
std::string AccessRules::CheckRead(const Caller& caller, const platform::TreePath& path) const {
    const auto& keys = path.Keys();
    for (const auto& g : grants)
        for (size_t n = 0; n <= keys.size(); ++n)
            if (Matches(g.pattern, keys, n) && Allows(caller, g.read, g.pattern, keys, false)) return {};
    return caller.accountId.empty() ? "permission denied: sign in to read \"" + path.Text() + "\""
                                    : "permission denied: no read access to \"" + path.Text() + "\"";
}

// A path of `pattern` with its "$name"s replaced by the keys `grant` matched in `keys`.
static std::vector<std::string> Bound(const std::vector<std::string>& pattern, const std::vector<std::string>& grant,
                                      const std::vector<std::string>& keys) {
    // With the grant "Varkun/Power/$uid/Power" matched on Varkun/Power/u7/Power, the pattern
    // "Varkun/Power/$uid/Powerx" becomes Varkun/Power/u7/Powerx.
    std::vector<std::string> out = pattern;
    for (auto& k : out)
        if (k[0] == '$')
            for (size_t i = 0; i < grant.size(); ++i)
                if (grant[i] == k) k = keys[i];
    return out;
}

// Tests the extra demands of a narrowed grant; both must hold when both are given. Who the caller
// is does not matter here, CheckOne asks that separately.
bool AccessRules::Compares(const Grant& g, const std::vector<std::string>& keys, bool removal,
                           const Written& written, std::vector<Precondition>& compared) const {
    // The companion path must be written by the same request, compared key for key. A set or
    // removal writes only its own path, so in practice this takes an update of the common parent.
    // The companion has to pass its own CheckOne as well, since one refused child refuses the
    // update.
    if (!g.with.empty()) {
        const std::vector<std::string> needed = Bound(g.with, g.pattern, keys);
        if (written.siblings == nullptr ||
            std::find(written.siblings->begin(), written.siblings->end(), needed) == written.siblings->end())
            return false;
    }
    if (!g.equals.empty()) {
        // A removal writes no value to compare, and without a way to read the tree the demand
        // cannot be met, so the grant does not apply.
        if (removal || written.value == nullptr || written.stored == nullptr || !*written.stored) return false;
        const std::vector<std::string> at = Bound(g.equals, g.pattern, keys);
        platform::TreePath where = platform::TreePath::Parse(Join(at, at.size()));
        std::optional<json> value = (*written.stored)(where);
        if (!value || value->is_null() || *value != *written.value) return false;
        // Kept as a precondition because the stored value may change between this read and the
        // write; it has the type the store's Write takes as `expect`.
        compared.push_back({std::move(where), std::move(*value)});
    }
    return true;
}

std::string AccessRules::CheckOne(const Caller& caller, const std::vector<std::string>& keys, Op op,
                                  bool removal, const Written& written) const {
    const bool timestamp = op == Op::Timestamp;
    // The plain grants first: a write they allow depends on no stored value.
    std::vector<Precondition> compared;
    // The first grant that allows the write ends the search, and refusal comes only after both
    // passes found none.
    for (const bool narrowedPass : {false, true})
        for (const auto& g : grants)
            for (size_t n = 0; n <= keys.size(); ++n) {
                if (!Matches(g.pattern, keys, n)) continue;
                const bool narrowed = !g.equals.empty() || !g.with.empty();
                if (narrowed != narrowedPass) continue;
                // An earlier grant may have passed Compares and then failed on its condition; its
                // stored values must not be reported for another grant.
                compared.clear();
                if (narrowed && !Compares(g, keys, removal, written, compared)) continue;
                // A write condition that holds covers removal too. `remove` is asked only when it
                // does not, and only for removals, so {"remove", "auth"} lets a signed-in account
                // delete a value but not set one.
                const bool allowed = Allows(caller, g.write, g.pattern, keys, timestamp)
                                         ? g.write != "timestamp" || timestamp  // "timestamp" grants the server time only
                                         : removal && Allows(caller, g.remove, g.pattern, keys, timestamp);
                if (!allowed) continue;
                // Appended, not assigned: the children of one update add to the same list.
                if (written.relied != nullptr)
                    for (Precondition& p : compared) written.relied->push_back(std::move(p));
                return {};
            }
    if (caller.accountId.empty()) return "permission denied: sign in to write \"" + Join(keys, keys.size()) + "\"";
    return "permission denied: account " + caller.accountId + " may not " + (removal ? "remove" : "write") + " \"" +
           Join(keys, keys.size()) + "\"";
}

// Only patterns as long as the whole path count, so a check says nothing about what lies below it.
// On equal rank the earlier check stays. The pointer refers into `checks`; null means no check
// fits.
const AccessRules::Check* AccessRules::Most(const std::vector<std::string>& keys) const {
    const Check* best = nullptr;
    for (const auto& c : checks)
        if (Matches(c.pattern, keys, keys.size()) && (best == nullptr || Literals(c.pattern) > Literals(best->pattern)))
            best = &c;
    return best;
}

// Walks the value depth first, using `keys` as the current path: each child's key is pushed before
// the call and popped right after, so the caller gets `keys` back unchanged even on refusal. Null
// stores nothing and passes everywhere.
std::string AccessRules::Validate(std::vector<std::string>& keys, const json& value) const {
    if (value.is_null()) return {};
    const std::string where = "\"" + Join(keys, keys.size()) + "\"";
    const Check* c = Most(keys);
    if (value.is_object()) {
        // An empty object has no children to store, so it passes even where a single value is
        // expected.
        if (c != nullptr && c->type != Type::Node && !value.empty()) {
            return c->type == Type::None ? "invalid value: nothing may be stored at " + where
                                         : "invalid value at " + where + ": it holds a single value, not children";
        }
        for (auto it = value.begin(); it != value.end(); ++it) {
            keys.push_back(it.key());
            std::string why = Validate(keys, *it);
            keys.pop_back();
            if (!why.empty()) return why;
        }
        return {};
    }
    if (c == nullptr) return {};
    // The limits appear only when both are set, and are cut to whole numbers: Varkun/Notice/Type
    // answers "must be a whole number from 0 to 25".
    auto range = [&](const char* what) {
        std::string text = "invalid value at " + where + ": must be " + what;
        if (c->hasMin && c->hasMax)
            text += " from " + std::to_string(static_cast<int64_t>(c->min)) + " to " +
                    std::to_string(static_cast<int64_t>(c->max));
        return text;
    };
    switch (c->type) {
        case Type::Node:
            return {};
        case Type::None:
            return "invalid value: nothing may be stored at " + where;
        case Type::String:
            if (!value.is_string()) return "invalid value at " + where + ": must be text";
            if (c->hasMax && Characters(value.get<std::string>()) > static_cast<size_t>(c->max))
                return "invalid value at " + where + ": longer than " + std::to_string(static_cast<int64_t>(c->max)) +
                       " characters";
            return {};
        case Type::Int:
        case Type::Long:
        case Type::Number: {
            if (!value.is_number()) return range("a number");
            // A double holds every 32-bit integer exactly; longer ones may be rounded beyond 2^53,
            // which affects only the comparison with `min` and `max`.
            const double v = value.get<double>();
            // Judged by how the JSON number is held, not by its value: 5.0 is a floating-point
            // number and is refused where 5 passes.
            if (c->type != Type::Number && (!value.is_number_integer() && !value.is_number_unsigned()))
                return range("a whole number");
            // 2147483648 is refused as "int" but passes as "long".
            if (c->type == Type::Int && (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()))
                return range("a 32-bit whole number");
            if ((c->hasMin && v < c->min) || (c->hasMax && v > c->max))
                return range(c->type == Type::Number ? "a number" : "a whole number");
            return {};
        }
    }
    return {};
}

// On success `relied` holds the stored values the grants depended on, possibly none. After a
// refusal it may still hold those of children accepted earlier, so it is of use only with an empty
// answer.
std::string AccessRules::CheckWrite(const Caller& caller, const platform::wire::Request& w,
                                    const StoredValue& stored, std::vector<Precondition>* relied) const {
    std::vector<std::string> keys = w.path.Keys();
    // Every path the request writes, for the grants that need a companion write.
    std::vector<std::vector<std::string>> siblings{keys};
    if (w.op == Op::Update && w.value.is_object()) {
        siblings.clear();
        for (auto it = w.value.begin(); it != w.value.end(); ++it) {
            siblings.push_back(keys);
            siblings.back().push_back(it.key());
        }
    }
    // A timestamp request is checked as the whole number 1, which passes "int", "long" and
    // "number" but fails "string", "none" or a `min` above 1. It is a named local because
    // `written` keeps a pointer to it.
    const json timestampValue = int64_t{1};
    if (relied != nullptr) relied->clear();
    Written written{&w.value, &siblings, &stored, relied};
    if (w.op == Op::Timestamp) written.value = &timestampValue;
    // Ancestors of what is written must be free to hold children.
    for (size_t n = 0; n < keys.size(); ++n) {
        std::vector<std::string> prefix(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
        const Check* c = Most(prefix);
        if (c != nullptr && c->type != Type::Node && !(w.op == Op::Remove || (w.op == Op::Set && w.value.is_null())))
            return "invalid value: \"" + Join(prefix, prefix.size()) + "\" cannot hold children";
    }
    switch (w.op) {
        case Op::Set:
            // Permission comes before the value, so a caller without access is told of that and
            // not of a bad value.
            if (std::string why = CheckOne(caller, keys, w.op, w.value.is_null(), written); !why.empty()) return why;
            return Validate(keys, w.value);
        case Op::Remove:
            return CheckOne(caller, keys, w.op, true, written);
        case Op::Timestamp:
            if (std::string why = CheckOne(caller, keys, w.op, false, written); !why.empty()) return why;
            return Validate(keys, json(int64_t{1}));
        case Op::Update:
            // Each child is judged at its own path, and the first refusal refuses the whole
            // update. Take u9 updating Varkun/Power/u7 with Power 40 and Powerx null while the
            // stored Powerx is 40: Power is allowed by "equals", which adds Powerx = 40 to
            // `relied`, and removing Powerx is allowed by "with", because Power is among the
            // siblings.
            for (auto it = w.value.begin(); it != w.value.end(); ++it) {
                keys.push_back(it.key());
                // Only the value differs per child; siblings, the stored reader and `relied` stay
                // shared across the update.
                Written child = written;
                child.value = &*it;
                std::string why = CheckOne(caller, keys, w.op, it->is_null(), child);
                if (why.empty()) why = Validate(keys, *it);
                keys.pop_back();
                if (!why.empty()) return why;
            }
            return {};
        default:
            return "not a write";
    }
}

}  // namespace server
