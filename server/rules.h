// Access rules: who may read and write which nodes, and what values the
// shared nodes take. Loaded from a JSON rules file:
//
//   {"admins": ["<account id>", ...],
//    "rules": [{"path": "Varkun/Scores/$uid", "read": "auth", "write": "$uid"}, ...],
//    "validate": [{"path": "Varkun/Notice/Type", "type": "int", "min": 0, "max": 25}, ...]}
//
// - Patterns are paths whose keys are literal or "$name" (any one key). A
//   grant on a node covers everything below it: a read or write at a path is
//   allowed when a rule on that path or on one of its ancestors allows it.
// - Conditions: "all" (anyone), "auth" (any signed-in account), "admin"
//   (an account listed under "admins"), "$name" (the signed-in account's id
//   equals the key that "$name" matched), "timestamp" (signed in, and only
//   the server-timestamp write). "remove" grants removals alone. Anything else
//   never allows.
// - Comparisons with stored data narrow a grant:
//   "equals": "<pattern>"  its "write" allows only a value equal to the one
//                          stored at that path (its "$name"s are the keys the
//                          rule's path matched; nothing stored equals nothing
//                          written), and never a removal; the server writes
//                          it only while that value still holds (checked in
//                          the write's own step, see CheckWrite's `relied`);
//   "with": "<pattern>"    its "write" and "remove" allow only within an update
//                          that also writes that path (itself checked as usual).
//   The game's power copy: anyone may set Varkun/Power/<id>/Power to that
//   node's stored "Powerx", and remove "Powerx" only in that same update.
// - An update is checked as one write per named child.
// - Validation runs on every value a permitted write stores. For each stored
//   leaf the most specific matching rule (literal keys beat "$name") gives its
//   type: "string" (with "max" characters), "int" (32-bit, with "min"/"max"),
//   "long" (64-bit), "number", "node" (may hold children; anything below is
//   checked by its own rules) or "none" (nothing may be stored there). The
//   rule of every ancestor of the leaf must be "node" or absent.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services/remote_protocol.h"
#include "server/tree_store.h"

namespace server {

struct Caller {
    std::string accountId;  // empty: not signed in
};

// The value stored at a path (null when nothing is), or nullopt when the store
// cannot be read: a grant that compares with stored data then does not allow.
using StoredValue = std::function<std::optional<nlohmann::json>(const platform::TreePath&)>;

class AccessRules {
public:
    // Everything allowed to everyone (a private test server).
    static AccessRules Open();
    // The rules the game's tree needs (see rules.cpp).
    static AccessRules GameDefaults();
    static nlohmann::json GameDefaultsJson();
    // From a rules file's text; nullopt with `error` filled when malformed.
    static std::optional<AccessRules> Parse(const std::string& text, std::string& error);
    static std::optional<AccessRules> Load(const std::filesystem::path& file, std::string& error);

    bool IsAdmin(const Caller& caller) const;
    // Empty when allowed; otherwise the reason.
    std::string CheckRead(const Caller& caller, const platform::TreePath& path) const;
    // `stored` answers the grants that compare with stored data ("equals"); without it they never allow.
    // When the write is allowed only through such a comparison, `relied` (if
    // given) receives each stored value it relied on: the store must write it
    // only while they still hold (TreeStore::Write's preconditions).
    std::string CheckWrite(const Caller& caller, const platform::wire::Request& write,
                           const StoredValue& stored = {}, std::vector<Precondition>* relied = nullptr) const;

private:
    enum class Type { None, Node, String, Int, Long, Number };
    struct Grant {
        std::vector<std::string> pattern;
        std::string read, write, remove;
        std::vector<std::string> equals, with;  // patterns; empty: no such condition
    };
    // What one write of a request is checked with.
    struct Written {
        const nlohmann::json* value = nullptr;           // the new value (null: a removal)
        const std::vector<std::vector<std::string>>* siblings = nullptr;  // every path the request writes
        const StoredValue* stored = nullptr;
        std::vector<Precondition>* relied = nullptr;  // where the comparisons a permission rests on go
    };
    struct Check {
        std::vector<std::string> pattern;
        Type type = Type::Node;
        double min = 0, max = 0;
        bool hasMin = false, hasMax = false;
    };

    bool Allows(const Caller& caller, const std::string& condition, const std::vector<std::string>& pattern,
                const std::vector<std::string>& keys, bool timestampWrite) const;
    std::string CheckOne(const Caller& caller, const std::vector<std::string>& keys, platform::wire::Op op,
                         bool removal, const Written& written) const;
    bool Compares(const Grant& g, const std::vector<std::string>& keys, bool removal, const Written& written,
                  std::vector<Precondition>& compared) const;
    std::string Validate(std::vector<std::string>& keys, const nlohmann::json& value) const;
    const Check* Most(const std::vector<std::string>& keys) const;

    std::set<std::string> admins;
    std::vector<Grant> grants;
    std::vector<Check> checks;
};

}  // namespace server
