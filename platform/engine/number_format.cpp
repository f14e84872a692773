/*
 * Formats numbers for display with a point first, then swaps it for the separator of the system
 * language, which is looked up on each call.
 */
#include "platform/engine/number_format.h"

#include <algorithm>

#include "platform/engine/application.h"

namespace platform {

char DecimalSeparator() {
    switch (Application::GetSystemLanguage()) {
        case SystemLanguage::Turkish:
        case SystemLanguage::German:
        case SystemLanguage::French:
        case SystemLanguage::Spanish:
        case SystemLanguage::Russian:
            return ',';
        default:
            return '.';
    }
}

std::string DeviceNumber(std::string invariant) {
    const char separator = DecimalSeparator();
    if (separator != '.') std::replace(invariant.begin(), invariant.end(), '.', separator);
    return invariant;
}

std::string DeviceFixed(double value, int decimals) {
    // In German, 3.5 with 2 decimals becomes "3.50", then "3,50"; a negative count is treated as
    // 0.
    return DeviceNumber(fmt::format("{:.{}f}", value, std::max(decimals, 0)));
}

}  // namespace platform
