// Numbers as the device writes them for its user: the decimal separator of
// the device's culture (the system language), no digit grouping. Saved files,
// the wire, logs and the formula language keep the invariant point.
#pragma once

#include <fmt/format.h>

#include <string>

namespace platform {

// ',' where the system language writes a decimal comma (Turkish, German,
// French, Spanish, Russian), '.' for English and an unknown language.
char DecimalSeparator();
// `invariant`, a number written with a point, with the device's separator.
std::string DeviceNumber(std::string invariant);
// `value` with exactly `decimals` decimals (the pattern "0.00" for 2), in the
// device's format.
std::string DeviceFixed(double value, int decimals);

// A float argument of a designer's composite format ("{0} / {1}", "{0:.1f}")
// that is written in the device's format; any float format specifier applies.
struct DeviceDecimal {
    float value;
};

}  // namespace platform

template <>
struct fmt::formatter<platform::DeviceDecimal> {
    std::string specifier;  // what follows the colon, kept for the float's own formatting

    auto parse(fmt::format_parse_context& context) {
        auto it = context.begin();
        while (it != context.end() && *it != '}') specifier.push_back(*it++);
        return it;
    }
    template <class Context>
    auto format(const platform::DeviceDecimal& number, Context& context) const {
        std::string text = fmt::format(fmt::runtime("{:" + specifier + "}"), number.value);
        return fmt::format_to(context.out(), "{}", platform::DeviceNumber(std::move(text)));
    }
};
