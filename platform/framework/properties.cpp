/*
 * Resolves a property from its constant or from a variable looked up for the invoker, with 0 or
 * null when the variable gives no usable value.
 */
#include "platform/framework/properties.h"

#include <cmath>

namespace platform {

double NumberProperty::GetDouble(SceneObject* invoker) const {
    if (source == Source::Constant) return constant;
    auto value = variable.Get(invoker);
    if (!value) return 0.0;
    if (auto n = value->AsNumber()) return *n;
    if (auto b = value->AsBool()) return *b ? 1.0 : 0.0;
    return 0.0;
}

int NumberProperty::GetInt(SceneObject* invoker) const {
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double v = std::round(GetDouble(invoker));
    // NaN and out-of-range values, infinities included, are handled before the cast, whose result
    // would be undefined for them.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

SceneObject* ObjectProperty::GetValue(SceneObject* invoker) const {
    if (source == Source::Constant) return constant.Get();
    auto value = variable.Get(invoker);
    return value ? value->AsObject() : nullptr;
}

}  // namespace platform
