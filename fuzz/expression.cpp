// The arithmetic evaluator on arbitrary text: never crashes, never recurses
// without bound, and its two entry points agree.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/framework/expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<double> value = platform::Expression::TryEvaluate(text);
    const double plain = platform::Expression::Evaluate(text);
    if (!value) {
        FUZZ_CHECK(plain == 0.0);
    } else if (std::isnan(*value)) {
        FUZZ_CHECK(std::isnan(plain));
    } else {
        FUZZ_CHECK(plain == *value);
    }
    // Parenthesised, the same text evaluates to the same value.
    if (value && size < 4096) {
        std::string wrapped = "(" + std::string(text) + ")";
        const std::optional<double> inner = platform::Expression::TryEvaluate(wrapped);
        const bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (!blank) {
            FUZZ_CHECK(inner.has_value());
            FUZZ_CHECK(std::isnan(*value) ? std::isnan(*inner) : *inner == *value);
        }
    }
    return 0;
}
