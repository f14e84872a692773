// Tree-store paths and keys from outside text: parsing never crashes, a
// parsed path holds only valid keys, and escaping turns any text into one
// valid key that unescapes to the text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/services/tree_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const platform::TreePath path = platform::TreePath::Parse(text);
    if (path.Valid()) {
        FUZZ_CHECK(path.Keys().size() <= platform::kMaxPathDepth);
        for (const std::string& key : path.Keys()) FUZZ_CHECK(platform::KeyError(key).empty());
        FUZZ_CHECK(platform::TreePath::Parse(path.Text()) == path);
        FUZZ_CHECK(path.Contains(path));
        FUZZ_CHECK(path.Parent().Contains(path));
        if (!path.IsRoot()) FUZZ_CHECK(path.Key() == path.Keys().back());
    } else {
        FUZZ_CHECK(!path.Error().empty());
        FUZZ_CHECK(!path.Child("a").Valid());
    }
    // A relative path appended below a valid one.
    const platform::TreePath below = platform::TreePath::Parse("Varkun/Scores").Child(text);
    if (below.Valid()) FUZZ_CHECK(platform::TreePath::Parse("Varkun/Scores").Contains(below));

    const std::string key = platform::EscapeKey(text);
    if (key.size() <= platform::kMaxKeyBytes) FUZZ_CHECK(platform::KeyError(key).empty());
    FUZZ_CHECK(platform::IsUtf8(key));
    FUZZ_CHECK(key.find('/') == std::string::npos);
    FUZZ_CHECK(platform::UnescapeKey(key) == text);
    if (platform::KeyError(text).empty() && text.find('%') == std::string_view::npos)
        FUZZ_CHECK(key == text);  // ordinary names stay as they are
    (void)platform::UnescapeKey(text);
    return 0;
}
