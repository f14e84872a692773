#include "stats/formula_clauses.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/engine/random.h"
#include "platform/framework/expression.h"
#include "platform/framework/variables.h"
#include "stats/stats.h"

namespace Korvane::Stats {

namespace {

// Whole floats below 2^24 are exact as integers and need no round-trip check.
constexpr float kExactIntegers = 16777216.0f;

void AppendDigits(std::string& out, float value) {
    char buffer[64];
    if (value == std::trunc(value) && std::fabs(value) < kExactIntegers) {
        if (value == 0.0f && std::signbit(value)) {
            out += "-0";
            return;
        }
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int32_t>(value));
        (void)error;
        out.append(buffer, end);
        return;
    }
    // Shortest fixed text of the float. The evaluator reads it as a double and
    // the result becomes a float again; should that ever land on a neighbour,
    // the exact text of the double is written instead.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error == std::errc()) {
        double back = 0.0;
        std::from_chars(buffer, end, back);
        if (static_cast<float>(back) == value) {
            out.append(buffer, end);
            return;
        }
    }
    // Fixed text of any float fits: at most 39 integer digits or 150 decimals.
    char wide[512];
    auto [wend, werror] = std::to_chars(wide, wide + sizeof wide, static_cast<double>(value), std::chars_format::fixed);
    if (werror == std::errc()) out.append(wide, wend);
    else out += '0';
}

}  // namespace

void AppendInvariant(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    AppendDigits(out, value);
}

void AppendInvariant(std::string& out, int value) {
    char buffer[16];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
}

std::string FormatInvariant(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    std::string out;
    AppendDigits(out, value);
    return out;
}

// Tier arithmetic in single precision, as the tables are authored; min keeps
// the bound when the tier is not a number.
float Table::Tier(float progress, float maxTier, float threshold) {
    const float tier = std::floor((std::sqrt(8.0f * progress / threshold + 1.0f) + 1.0f) * 0.5f);
    return tier < maxTier ? tier : maxTier;
}

float Table::Progress(float tier, float threshold) {
    return std::floor((tier * tier - tier) * threshold * 0.5f);
}

float Table::PercentNextTier(float progress) const {
    const float t = Tier(progress);
    const float next = t + 1.0f < maxTier ? t + 1.0f : maxTier;
    const float from = Progress(t, threshold);
    const float to = Progress(next, threshold);
    // At the top tier there is no next one to progress toward.
    if (to == from) return 0.0f;
    return (progress - from) / (to - from);
}

namespace Clauses {

float Evaluate(std::string_view text) { return static_cast<float>(platform::Expression::Evaluate(text)); }

int WholeNumber(float value, std::string_view clause) {
    if (!std::isfinite(value) || value != std::trunc(value) || value < -2147483648.0f || value >= 2147483648.0f) {
        throw FormulaFormatError("Formula: " + std::string(clause) + " needs whole numbers, got " +
                                 FormatInvariant(value));
    }
    return static_cast<int>(value);
}

float Stat(Stats* who, std::string_view name, Stats* other) { return who ? who->GetStat(name, other) : 0.0f; }

float Attr(Stats* who, std::string_view name) { return who ? who->GetAttrValue(name) : 0.0f; }

// Numbers as floats in the invariant format, other types as their own text.
void AppendVariable(std::string& out, const std::optional<platform::VariableValue>& value) {
    if (!value) {
        out += '0';
        return;
    }
    switch (value->Type()) {
        case platform::VariableType::Number:
            AppendInvariant(out, static_cast<float>(*value->AsNumber()));
            return;
        case platform::VariableType::Bool:
            out += *value->AsBool() ? "True" : "False";
            return;
        case platform::VariableType::String:
            out += *value->AsString();
            return;
        case platform::VariableType::Object:
            if (platform::SceneObject* object = value->AsObject()) out += object->Name();
            return;
        case platform::VariableType::Vector3: {
            const glm::vec3 v = *value->AsVector3();
            out += '(';
            AppendInvariant(out, v.x);
            out += ", ";
            AppendInvariant(out, v.y);
            out += ", ";
            AppendInvariant(out, v.z);
            out += ')';
            return;
        }
        case platform::VariableType::Null:
            out += '0';
            return;
    }
}

std::optional<platform::VariableValue> Local(Stats* who, std::string_view name) {
    if (!who) return std::nullopt;
    return platform::LocalVariables::Get(&who->Owner(), std::string(name));
}

std::optional<platform::VariableValue> Global(std::string_view name) {
    return platform::GlobalVariables::Get(std::string(name));
}

bool IsNumeric(const std::optional<platform::VariableValue>& value, float& number) {
    if (!value || value->Type() == platform::VariableType::Null) {
        number = 0.0f;
        return true;
    }
    if (value->Type() != platform::VariableType::Number) return false;
    number = static_cast<float>(*value->AsNumber());
    return true;
}

void AppendLocal(std::string& out, Stats* who, std::string_view name) { AppendVariable(out, Local(who, name)); }

void AppendGlobal(std::string& out, std::string_view name) { AppendVariable(out, Global(name)); }

int Rand(int from, int toExclusive) { return platform::Random::Range(from, toExclusive); }

float Dice(int count, int sides) {
    // One draw a die: a count beyond any table's dice would stall the frame, so it is a format error.
    if (count > MAX_DICE)
        throw FormulaFormatError("Formula: dice needs at most " + std::to_string(MAX_DICE) + " dice, got " +
                                 std::to_string(count));
    int64_t sum = 0;
    const int upper = sides < std::numeric_limits<int>::max() ? sides + 1 : sides;
    for (int i = 0; i < count; ++i) sum += platform::Random::Range(1, upper);
    return static_cast<float>(sum);
}

int Chance(float p) { return p <= platform::Random::Value() ? 1 : 0; }

float Round(float x) { return std::nearbyint(x); }

}  // namespace Clauses
}  // namespace Korvane::Stats
