// Login-name normalisation and name-index keys on typed text in each of the
// three language codes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/names.h"
#include "fuzz_check.h"
#include "platform/services/tree_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int language = data[0] % 3;
    const std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool utf8 = platform::IsUtf8(typed);

    const std::string lower = cloud::ToLowerCulture(typed, language);
    if (!utf8) FUZZ_CHECK(lower == typed);
    if (utf8) FUZZ_CHECK(platform::IsUtf8(lower));

    const std::string login = cloud::NormaliseLoginName(typed, language);
    const std::string index = cloud::NameIndexKey(typed, language);
    if (utf8) {
        FUZZ_CHECK(platform::IsUtf8(login));
        FUZZ_CHECK(platform::IsUtf8(index));
        // A name-index key keeps only letters, digits, "_" and ".": no separator
        // or control character survives.
        for (char c : index) FUZZ_CHECK(c != '/' && c != ' ' && c != ',' && static_cast<unsigned char>(c) >= 0x20);
        for (char c : login) FUZZ_CHECK(c != ' ' && static_cast<unsigned char>(c) >= 0x20);
    }
    // Whatever the name becomes, its escaped key addresses one node.
    const std::string key = platform::EscapeKey(index);
    if (key.size() <= platform::kMaxKeyBytes) FUZZ_CHECK(platform::KeyError(key).empty());
    return 0;
}
