// Colours: red, green, blue and alpha, each 0..1 (glm's r, g, b, a members).
#pragma once

#include <glm/glm.hpp>

namespace platform {

using Color = glm::vec4;

namespace Colors {
inline constexpr Color White{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Black{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Clear{0.0f, 0.0f, 0.0f, 0.0f};
}  // namespace Colors

}  // namespace platform
