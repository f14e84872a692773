// A read-only view of one node of the tree database and its subtree, as a read,
// a query or a listener call delivers it.
//
// The value is a leaf (string or number) or an object of children. Children()
// lists the children in key order (byte order of their UTF-8 keys), or in the
// query's order when the snapshot answers an ordered query. Copies are cheap:
// the subtree is shared.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class DataSnapshot {
public:
    DataSnapshot() = default;  // a missing node without a key
    // A node `key` holding `value`; null means the node does not exist.
    DataSnapshot(std::string key, nlohmann::json value);
    // A query answer: `value` holds the children, `order` their keys in query order.
    DataSnapshot(std::string key, nlohmann::json value, std::vector<std::string> order);

    const std::string& Key() const { return key; }
    bool Exists() const { return node != nullptr && !node->is_null(); }
    const nlohmann::json& Value() const;  // null when missing
    bool HasChildren() const { return Exists() && node->is_object() && !node->empty(); }
    size_t ChildrenCount() const;
    std::vector<DataSnapshot> Children() const;
    bool HasChild(std::string_view path) const { return Child(path).Exists(); }
    // The node at a relative path of keys ("a" or "a/b"); missing when absent.
    DataSnapshot Child(std::string_view path) const;

    // Text of a leaf: a string as it is, a number in decimal (integers without
    // a fraction); empty for a missing node or a subtree.
    std::string Text() const;

private:
    DataSnapshot(std::string key, std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node)
        : key(std::move(key)), root(std::move(root)), node(node) {}

    std::string key;
    std::shared_ptr<const nlohmann::json> root;
    const nlohmann::json* node = nullptr;
    std::shared_ptr<const std::vector<std::string>> order;  // query answers only
};

}  // namespace platform
