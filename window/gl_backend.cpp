// Draws a frame's DrawList with OpenGL 3.3 through one shader program, one vertex array and two
// vertex buffers: a fixed unit cube and a buffer refilled for each mesh. Start builds these
// objects and must succeed before Draw; Stop releases them. Draw clears the picture, then paints
// lit cubes, lit meshes, blended meshes and finally sparks, with depth and blend settings carried
// from one stage to the next. ReadPixels copies the drawn picture back with its top row first. All
// of it needs a current GL context.
#define GL_GLEXT_PROTOTYPES 1
#include "window/gl_backend.h"

#include <algorithm>

#include <GL/gl.h>
#include <GL/glext.h>

#include <glm/gtc/type_ptr.hpp>

#include "platform/presentation/mesh.h"

namespace window {
namespace {

// A scale in model also changes the length of worldNormal, so the fragment stage normalizes it
// again.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 mvp;
uniform mat4 model;
out vec3 worldNormal;
void main() {
    worldNormal = mat3(model) * normal;
    gl_Position = mvp * vec4(position, 1.0);
}
)";

// With lit at 0 the colour passes through unchanged. Otherwise abs() lights both sides of a
// surface alike, so the mirrored windings do not matter, and brightness runs from 0.45 for a face
// edge-on to the light up to 1.0 for one square to it. A normal of nearly no length is replaced by
// straight up, since normalizing it would divide by zero.
const char* kFragment = R"(#version 330 core
in vec3 worldNormal;
uniform vec4 colour;
uniform int lit;
uniform vec3 light;
out vec4 result;
void main() {
    if (lit == 0) { result = colour; return; }
    vec3 n = length(worldNormal) > 1e-5 ? normalize(worldNormal) : vec3(0.0, 1.0, 0.0);
    float diffuse = abs(dot(n, light));
    result = vec4(colour.rgb * (0.45 + 0.55 * diffuse), colour.a);
}
)";

// Returns the shader's name, which the caller must delete, or 0 with the driver's log in error; GL
// never gives 0 to a real shader.
unsigned Compile(GLenum kind, const char* source, std::string& error) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string("a shader did not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// A unit cube, six faces of two triangles, position and normal.
std::vector<float> CubeVertices() {
    std::vector<float> v;
    const glm::vec3 normals[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const glm::vec3& n : normals) {
        // u must not be parallel to n, or the cross product would be zero and the face would
        // collapse. For n = (1, 0, 0), u is (0, 1, 0) and w is (0, 0, 1), so the corners lie at x
        // = 0.5 with y and z at plus or minus 0.5.
        const glm::vec3 u = std::abs(n.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
        const glm::vec3 w = glm::cross(n, u);
        const glm::vec3 c = n * 0.5f;
        const glm::vec3 corners[4] = {c - u * 0.5f - w * 0.5f, c + u * 0.5f - w * 0.5f, c + u * 0.5f + w * 0.5f,
                                      c - u * 0.5f + w * 0.5f};
        // Corners 0 and 2 are shared by both triangles. Six faces of six vertices give the 36 that
        // the draw calls ask for.
        for (int i : {0, 1, 2, 0, 2, 3}) {
            v.insert(v.end(), {corners[i].x, corners[i].y, corners[i].z, n.x, n.y, n.z});
        }
    }
    return v;
}

// Describes the interleaved layout: 24 bytes a vertex, the normal 12 bytes in. The vertex array
// records whichever buffer is bound at this moment, so this must run again after each switch
// between the cube and the dynamic buffer.
void Attributes() {
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
}

}  // namespace

void GlBackend::Stop() {
    if (dynamic) glDeleteBuffers(1, &dynamic);
    if (cube) glDeleteBuffers(1, &cube);
    if (vao) glDeleteVertexArrays(1, &vao);
    if (program) glDeleteProgram(program);
    // Zeroed names make a second Stop do nothing.
    dynamic = cube = vao = program = 0;
    // Without this, Upload after a restart would take the new, empty buffer for one that already
    // has room.
    dynamicCapacity = 0;
}

bool GlBackend::Start(std::string& error) {
    const unsigned vs = Compile(GL_VERTEX_SHADER, kVertex, error);
    if (!vs) return false;
    const unsigned fs = Compile(GL_FRAGMENT_SHADER, kFragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // GL keeps an attached shader alive until its program goes, so the names can be given up here
    // whether or not the link succeeds.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        // The program's name is kept on this path, and Stop deletes it.
        error = "the shaders did not link";
        return false;
    }
    uMvp = glGetUniformLocation(program, "mvp");
    uModel = glGetUniformLocation(program, "model");
    uColour = glGetUniformLocation(program, "colour");
    uLit = glGetUniformLocation(program, "lit");
    uLight = glGetUniformLocation(program, "light");
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &cube);
    glBindBuffer(GL_ARRAY_BUFFER, cube);
    const std::vector<float> v = CubeVertices();
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &dynamic);
    glBindVertexArray(0);
    return true;
}

void GlBackend::Clear(int width, int height, const glm::vec4& colour) {
    glViewport(0, 0, width, height);
    glClearColor(colour.r, colour.g, colour.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GlBackend::Upload(const std::vector<float>& vertices) {
    glBindBuffer(GL_ARRAY_BUFFER, dynamic);
    const size_t bytes = vertices.size() * sizeof(float);
    // Growing to twice the need saves reallocating for each slightly larger mesh: 4000 bytes
    // reserve 8000, and later meshes up to that size reuse the storage.
    if (bytes > dynamicCapacity) {
        dynamicCapacity = bytes * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(dynamicCapacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices.data());
    Attributes();
}

void GlBackend::Draw(const DrawList& list, int width, int height) {
    Clear(width, height, {0.55f, 0.70f, 0.88f, 1.0f});
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);  // a left-handed world: the windings are mirrored, and trails have two sides
    glUseProgram(program);
    glBindVertexArray(vao);
    const glm::vec3 light = glm::normalize(glm::vec3(0.4f, 1.0f, -0.3f));
    glUniform3fv(uLight, 1, glm::value_ptr(light));
    const glm::mat4 viewProjection = list.projection * list.view;

    glBindBuffer(GL_ARRAY_BUFFER, cube);
    Attributes();
    glUniform1i(uLit, 1);
    for (const Solid& s : list.solids) {
        const glm::mat4 mvp = viewProjection * s.model;
        glUniformMatrix4fv(uMvp, 1, GL_FALSE, glm::value_ptr(mvp));
        glUniformMatrix4fv(uModel, 1, GL_FALSE, glm::value_ptr(s.model));
        glUniform4fv(uColour, 1, glm::value_ptr(s.colour));
        glDrawArrays(GL_TRIANGLES, 0, 36);
    }

    // Meshes: solid ones lit; ribbons (trails) and translucent ones blended and unlit, over the solids: a
    // trail runs along the blade that made it, which would otherwise hide it.
    for (int pass = 0; pass < 2; ++pass) {
        const bool blended = pass == 1;
        if (blended) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            glDisable(GL_DEPTH_TEST);
        }
        glUniform1i(uLit, blended ? 0 : 1);
        for (const MeshItem& m : list.meshes) {
            // Each mesh passes this test in exactly one of the two passes: an opaque ribbon waits
            // for the blended one, as does a plain mesh with alpha 0.5.
            if ((m.ribbon || m.colour.a < 0.999f) != blended) continue;
            const auto& vertices = m.mesh->Vertices();
            const auto& normals = m.mesh->Normals();
            scratch.clear();
            for (int index : m.mesh->Triangles()) {
                const size_t i = static_cast<size_t>(index);
                if (i >= vertices.size()) continue;
                const glm::vec3 p = vertices[i];
                // A mesh with fewer normals than vertices gets straight up for the rest.
                const glm::vec3 n = i < normals.size() ? normals[i] : glm::vec3(0.0f, 1.0f, 0.0f);
                scratch.insert(scratch.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
            }
            if (scratch.empty()) continue;
            // The buffer holds one mesh at a time, so each must be drawn before the next upload
            // overwrites it.
            Upload(scratch);
            const glm::mat4 mvp = viewProjection * m.model;
            glUniformMatrix4fv(uMvp, 1, GL_FALSE, glm::value_ptr(mvp));
            glUniformMatrix4fv(uModel, 1, GL_FALSE, glm::value_ptr(m.model));
            glUniform4fv(uColour, 1, glm::value_ptr(m.colour));
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(scratch.size() / 6));
        }
    }
    // Sparks: a burst of small bright stars, unlit, flying out from the hit
    // and shrinking as they age. Fixed directions: a picture taken at a given
    // moment is always the same.
    if (!list.sparks.empty()) {
        static const glm::vec3 kDirections[] = {{1.0f, 0.6f, 0.0f},  {-1.0f, 0.5f, 0.2f}, {0.2f, 0.9f, 1.0f},
                                                {-0.3f, 0.7f, -1.0f}, {0.7f, -0.2f, 0.7f}, {-0.7f, -0.1f, -0.6f},
                                                {0.0f, 0.0f, 0.0f}};
        // The sparks inherit blending, no depth test and lit = 0 from the second mesh pass.
        glBindBuffer(GL_ARRAY_BUFFER, cube);
        Attributes();
        const glm::vec4 spark(1.0f, 0.75f, 0.2f, 0.9f);
        glUniform4fv(uColour, 1, glm::value_ptr(spark));
        for (const Spark& s : list.sparks) {
            // At age 0.1 the spread is 0.35 and the size 0.11; from age 0.3 the size stays at
            // 0.05. The directions are not unit vectors, so some stars fly further, and the zero
            // one stays at the hit.
            const float spread = 0.15f + 2.0f * s.age;                // m from the hit
            const float size = std::max(0.05f, 0.14f - 0.3f * s.age);  // m across
            for (const glm::vec3& d : kDirections) {
                const glm::vec3 at = s.position + spread * d;
                const glm::mat4 model = glm::scale(glm::translate(glm::mat4(1.0f), at), glm::vec3(size));
                const glm::mat4 mvp = viewProjection * model;
                glUniformMatrix4fv(uMvp, 1, GL_FALSE, glm::value_ptr(mvp));
                glUniformMatrix4fv(uModel, 1, GL_FALSE, glm::value_ptr(model));
                glDrawArrays(GL_TRIANGLES, 0, 36);
            }
        }
    }
    // glClear obeys the depth mask, so leaving it off would keep this frame's depths into the
    // next.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
}

std::vector<uint8_t> GlBackend::ReadPixels(int width, int height) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // By default GL pads rows to four bytes: a width of 5 would take 16 bytes a row instead of 15
    // and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    // GL's rows run from the bottom; a picture's from the top.
    const size_t stride = static_cast<size_t>(width) * 3;
    // Swapping stops at half the height; with 5 rows, 0 and 4 then 1 and 3 change places and row 2
    // stays.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(rows.begin() + static_cast<long>(static_cast<size_t>(y) * stride),
                         rows.begin() + static_cast<long>(static_cast<size_t>(y + 1) * stride),
                         rows.begin() + static_cast<long>(static_cast<size_t>(height - 1 - y) * stride));
    return rows;
}

}  // namespace window
