/*
 * Lets callers walk a JSON tree without copying it: a snapshot made from another shares the root,
 * which keeps the tree alive, and holds a plain pointer to its own node inside. The root is const,
 * so that pointer stays valid as long as the root does. The query order is not handed down:
 * snapshots from Children and Child list their own children by key.
 */
#include "platform/services/data_snapshot.h"

#include <cmath>

namespace platform {

DataSnapshot::DataSnapshot(std::string key, nlohmann::json value)
    : key(std::move(key)), root(std::make_shared<const nlohmann::json>(std::move(value))), node(root.get()) {}

DataSnapshot::DataSnapshot(std::string key, nlohmann::json value, std::vector<std::string> order)
    : DataSnapshot(std::move(key), std::move(value)) {
    this->order = std::make_shared<const std::vector<std::string>>(std::move(order));
}

const nlohmann::json& DataSnapshot::Value() const {
    static const nlohmann::json none;
    return node ? *node : none;
}

size_t DataSnapshot::ChildrenCount() const { return HasChildren() ? node->size() : 0; }

std::vector<DataSnapshot> DataSnapshot::Children() const {
    std::vector<DataSnapshot> out;
    if (!HasChildren()) return out;
    out.reserve(node->size());
    if (order) {
        // Keys that the value lacks are skipped, so the list can be shorter than the order.
        for (const auto& k : *order) {
            auto it = node->find(k);
            if (it != node->end()) out.push_back(DataSnapshot(k, root, &*it));
        }
    } else {
        for (auto it = node->begin(); it != node->end(); ++it) out.push_back(DataSnapshot(it.key(), root, &*it));
    }
    return out;
}

DataSnapshot DataSnapshot::Child(std::string_view path) const {
    const nlohmann::json* at = Exists() ? node : nullptr;
    std::string last;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        last = std::string(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
        // The walk goes on after a miss so that the result still carries the last key:
        // Child("a/b") without an "a" has the key "b".
        if (at != nullptr) {
            auto it = at->is_object() ? at->find(last) : at->end();
            at = (at->is_object() && it != at->end()) ? &*it : nullptr;
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return DataSnapshot(std::move(last), at ? root : nullptr, at);
}

std::string DataSnapshot::Text() const {
    if (!Exists()) return {};
    if (node->is_string()) return node->get<std::string>();
    if (node->is_number_integer()) return std::to_string(node->get<int64_t>());
    if (node->is_number_unsigned()) return std::to_string(node->get<uint64_t>());
    if (node->is_number_float()) {
        const double d = node->get<double>();
        // The bounds keep the cast within int64_t; 3.0 gives "3", while 2.5 goes to dump().
        if (d > -9.2e18 && d < 9.2e18 && d == std::trunc(d))
            return std::to_string(static_cast<int64_t>(d));
        return node->dump();
    }
    return {};
}

}  // namespace platform
