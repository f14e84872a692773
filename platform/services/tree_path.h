// Paths and keys of the tree database.
//
// A path is a sequence of keys joined by "/"; the empty path is the root. A key
// is never empty, never holds "/" or a control character, is UTF-8 text and at
// most kMaxKeyBytes long. Text from outside (player names, ids) becomes a key
// only through EscapeKey, which every client applies the same way, so a name
// can never reach another node than its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr size_t kMaxKeyBytes = 768;
inline constexpr size_t kMaxPathDepth = 32;

// True when `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// Empty when `key` is a valid key; otherwise why not.
std::string KeyError(std::string_view key);

// Maps any text to a valid key (when the result fits kMaxKeyBytes): "/",
// control characters, "%" (the escape character), bytes that are not UTF-8 and
// the empty text become "%XX" escapes ("" becomes "%"). Ordinary names,
// Turkish letters included, stay as they are.
std::string EscapeKey(std::string_view text);
// Inverse of EscapeKey; a malformed escape is kept as written.
std::string UnescapeKey(std::string_view key);

class TreePath {
public:
    TreePath() = default;  // the root
    // Parses "a/b/c"; one leading or trailing "/" is ignored. An invalid path
    // is kept with its error: every operation on it answers faulted.
    static TreePath Parse(std::string_view path);

    // This path extended by a relative path of one or more keys.
    TreePath Child(std::string_view relative) const;
    TreePath Parent() const;  // the root's parent is the root

    bool Valid() const { return error.empty(); }
    const std::string& Error() const { return error; }
    const std::string& Text() const { return text; }    // "" for the root
    std::string_view Key() const;                       // last key, "" for the root
    const std::vector<std::string>& Keys() const { return keys; }
    bool IsRoot() const { return keys.empty(); }

    // True when `other` is this path or lies below it.
    bool Contains(const TreePath& other) const;

    bool operator==(const TreePath& other) const { return text == other.text && error == other.error; }

private:
    std::string text;
    std::vector<std::string> keys;
    std::string error;
};

}  // namespace platform
