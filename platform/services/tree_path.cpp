/*
 * Checks and escapes keys, and builds paths out of them. Parse is Child applied to the root, so
 * all text turned into a path passes KeyError key by key, and the first failure is stored in the
 * path instead of being thrown. A path holds its keys both as a list and as joined text, and Child
 * and Parent must change the two together. The key functions share one UTF-8 decoder, so EscapeKey
 * escapes the bytes that KeyError would refuse.
 */
#include "platform/services/tree_path.h"

namespace platform {
namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not one.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    unsigned int cp = 0;
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms and F5 upwards only values beyond U+10FFFF, so
    // neither counts as a first byte.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not text.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

const char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8Length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string KeyError(std::string_view key) {
    if (key.empty()) return "empty key";
    if (key.size() > kMaxKeyBytes) return "key longer than " + std::to_string(kMaxKeyBytes) + " bytes";
    for (size_t i = 0; i < key.size();) {
        const auto c = static_cast<unsigned char>(key[i]);
        // Testing only the first byte of each sequence is enough, as the later bytes of a UTF-8
        // sequence are 0x80 or above.
        if (c == '/') return "key holds \"/\"";
        if (IsControl(c)) return "key holds a control character";
        const size_t n = Utf8Length(key, i);
        if (n == 0) return "key is not UTF-8 text";
        i += n;
    }
    return {};
}

// "a/b%" becomes "a%2Fb%25". A literal "%" is always escaped, so a lone "%" can stand for the
// empty text without clashing with any other input.
std::string EscapeKey(std::string_view text) {
    if (text.empty()) return "%";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8Length(text, i);
        if (n == 0 || c == '/' || c == '%' || IsControl(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            // Only one byte is consumed, so the byte after a broken sequence is examined afresh:
            // C3 followed by "/" gives "%C3%2F".
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string UnescapeKey(std::string_view key) {
    if (key == "%") return {};
    std::string out;
    out.reserve(key.size());
    for (size_t i = 0; i < key.size(); ++i) {
        // Both digits must lie within the key; a trailing "%2" falls through and is copied as it
        // stands.
        if (key[i] == '%' && i + 2 < key.size()) {
            const int hi = HexValue(key[i + 1]);
            const int lo = HexValue(key[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += key[i];
    }
    return out;
}

TreePath TreePath::Parse(std::string_view path) { return TreePath().Child(path); }

TreePath TreePath::Child(std::string_view relative) const {
    TreePath p = *this;
    // An error sticks: extending an invalid path returns it unchanged, with its first error.
    if (!p.Valid()) return p;
    // Only one slash is dropped at each end, so "//a" still begins with an empty key and is
    // refused.
    if (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    if (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
    if (relative.empty()) return p;
    size_t start = 0;
    while (true) {
        const size_t slash = relative.find('/', start);
        const std::string_view key = relative.substr(start, slash == std::string_view::npos ? relative.npos
                                                                                            : slash - start);
        std::string why = KeyError(key);
        if (why.empty() && p.keys.size() >= kMaxPathDepth)
            why = "path deeper than " + std::to_string(kMaxPathDepth) + " keys";
        if (!why.empty()) {
            // The keys accepted before the bad one stay in the path, so callers must check Valid()
            // before using its keys or text.
            p.error = "invalid path: " + why;
            return p;
        }
        p.keys.emplace_back(key);
        if (!p.text.empty()) p.text += '/';
        p.text += key;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return p;
}

TreePath TreePath::Parent() const {
    TreePath p = *this;
    if (p.keys.empty()) return p;
    p.keys.pop_back();
    // Keys never hold "/", so the last slash is where the last key begins: "a/b" becomes "a", and
    // "a" becomes the root.
    const size_t slash = p.text.rfind('/');
    p.text.resize(slash == std::string::npos ? 0 : slash);
    return p;
}

std::string_view TreePath::Key() const {
    return keys.empty() ? std::string_view() : std::string_view(keys.back());
}

bool TreePath::Contains(const TreePath& other) const {
    // The root needs its own case, because its empty text would make the separator test below look
    // for a leading "/".
    if (keys.empty()) return true;
    if (other.text.size() < text.size() || other.text.compare(0, text.size(), text) != 0) return false;
    // The prefix must end at a key boundary: "a/b" contains "a/b/c" but not "a/bc".
    return other.text.size() == text.size() || other.text[text.size()] == '/';
}

}  // namespace platform
