// The one renderer back end: draws a DrawList with OpenGL 3.3 core (a lit
// shader for solids and meshes, an unlit blended pass for translucent meshes
// such as the weapon trails and for the sparks). Needs a current GL context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "window/scene_view.h"

namespace window {

class GlBackend {
public:
    GlBackend() = default;
    ~GlBackend() { Stop(); }
    GlBackend(const GlBackend&) = delete;
    GlBackend& operator=(const GlBackend&) = delete;

    // Compiles the shaders and makes the buffers; false with `error` set.
    bool Start(std::string& error);
    // Frees the shaders and buffers (while the context is still current); Start may follow.
    void Stop();
    // Clears the viewport of `width` x `height` pixels to `sky` and draws the list.
    void Draw(const DrawList& list, int width, int height);
    // Clears only (a menu's background).
    void Clear(int width, int height, const glm::vec4& colour);

    // The frame buffer's pixels, RGB rows from the top.
    static std::vector<uint8_t> ReadPixels(int width, int height);

private:
    void Upload(const std::vector<float>& vertices);
    unsigned program = 0, vao = 0, cube = 0, dynamic = 0;
    size_t dynamicCapacity = 0;
    int uMvp = -1, uModel = -1, uColour = -1, uLit = -1, uLight = -1;
    std::vector<float> scratch;
};

}  // namespace window
