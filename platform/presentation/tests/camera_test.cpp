// Camera rays, projection and the view-frustum test.
#include <gtest/gtest.h>

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/presentation/camera.h"
#include "platform/presentation/screen.h"

using namespace platform;

namespace {

// Compares each component on its own, so a failure names the axis that is off.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Each test gets a fresh world and camera. The world owns the camera, so the pointer is good for
// as long as the fixture lives.
class CameraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Screen is static, and the pixel values in these tests, such as the centre at 960, 540,
        // hold only at this size.
        Screen::SetResolution(1920, 1080);
        SceneObject& o = world.CreateObject("cam");
        o.SetTag("MainCamera");
        o.SetPosition({1, 2, 3});
        // With an offset and two turns, a ray that ignored the camera's position or rotation would
        // not match.
        o.SetEulerAngles({10, 30, 0});  // pitched down a little, turned right
        camera = &o.AddComponent<Camera>();
    }
    World world;
    Camera* camera = nullptr;
};

}  // namespace

TEST_F(CameraFixture, RayThroughTheCentreIsTheForwardFromTheNearPlane) {
    const SceneObject& o = camera->Owner();
    const Ray ray = camera->ScreenPointToRay({960, 540});
    ExpectNear(ray.direction, o.Forward());
    // Rays start on the near plane, not at the camera's own position.
    ExpectNear(ray.origin, o.Position() + o.Forward() * camera->nearClipPlane);
    const Ray viewport = camera->ViewportPointToRay({0.5f, 0.5f});
    ExpectNear(viewport.direction, o.Forward());
}

TEST_F(CameraFixture, ScreenEdgesAreAtHalfTheFieldOfView) {
    // The identity rotation, with w first. Forward is then +Z, so y against z gives the vertical
    // angle directly.
    camera->Owner().SetRotation(glm::quat(1, 0, 0, 0));
    // Pixel y grows upwards: 1080 is the top edge, and its ray points up by half of the 60 degree
    // vertical field of view.
    const Ray top = camera->ScreenPointToRay({960, 1080});
    EXPECT_NEAR(glm::degrees(std::atan2(top.direction.y, top.direction.z)), 30.0f, 1e-3f);
    const Ray right = camera->ScreenPointToRay({1920, 540});
    // The aspect ratio widens the tangent, not the angle: 0.577 * 1.778 = 1.026, about 45.7
    // degrees to each side.
    const float tanHalfWidth = std::tan(glm::radians(30.0f)) * 1920.0f / 1080.0f;
    EXPECT_NEAR(right.direction.x / right.direction.z, tanHalfWidth, 1e-4f);
}

TEST_F(CameraFixture, WorldToScreenPointInvertsTheScreenRay) {
    // Two opposite corners, where errors of the projection are largest, and two points off the
    // centre.
    const glm::vec2 pixels[] = {{0, 0}, {1920, 1080}, {300, 700}, {1500, 20}};
    for (const glm::vec2& pixel : pixels) {
        const Ray ray = camera->ScreenPointToRay(pixel);
        const glm::vec3 screen = camera->WorldToScreenPoint(ray.GetPoint(25.0f));
        EXPECT_NEAR(screen.x, pixel.x, 0.05f);
        EXPECT_NEAR(screen.y, pixel.y, 0.05f);
        // Depth is shorter than the distance along a slanted ray. At a corner the cosine is about
        // 0.65, so 25 along the ray gives some 16 of depth, still above the bound of 12.5.
        EXPECT_GT(screen.z, 25.0f * 0.5f);  // in front: depth along forward
        ExpectNear(camera->ViewportToWorldPoint({pixel.x / 1920, pixel.y / 1080, screen.z}), ray.GetPoint(25.0f),
                   1e-3f);
    }
    // A point behind the camera is told by its negative z, so callers must look at z before they
    // use x and y.
    EXPECT_LT(camera->WorldToScreenPoint(camera->Owner().Position() - camera->Owner().Forward()).z, 0.0f);
}

TEST_F(CameraFixture, FrustumTestOfBoxes) {
    const SceneObject& o = camera->Owner();
    const glm::vec3 p = o.Position(), f = o.Forward(), r = o.Right();
    const auto planes = GeometryUtility::CalculateFrustumPlanes(*camera);
    // Boxes are placed along the camera's axes but stay aligned to the world's. At depth 10 the
    // view reaches 10 * 1.026 = 10.26 to the side: a box centred at 11 with half size 1.5 reaches
    // in, one at 16 does not.
    const struct {
        const char* what;
        Bounds box;
        bool visible;
    } cases[] = {
        {"ahead", {p + f * 10.0f, glm::vec3(0.5f)}, true},
        {"behind", {p - f * 10.0f, glm::vec3(0.5f)}, false},
        {"far off to the side", {p + f * 10.0f + r * 40.0f, glm::vec3(0.5f)}, false},
        {"straddling the side", {p + f * 10.0f + r * 11.0f, glm::vec3(1.5f)}, true},  // edge at 10.26 m
        {"past the side", {p + f * 10.0f + r * 16.0f, glm::vec3(1.5f)}, false},
        {"beyond the far plane", {p + f * 1100.0f, glm::vec3(5.0f)}, false},
        {"around the camera", {p, glm::vec3(1.0f)}, true},
        {"between camera and near plane", {p + f * 0.1f, glm::vec3(0.05f)}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(GeometryUtility::TestPlanesAABB(planes, c.box), c.visible) << c.what;
}

TEST(CameraMain, FirstLiveCameraTaggedMainCamera) {
    World world;
    SceneObject& plain = world.CreateObject("plain");
    plain.AddComponent<Camera>();
    // A live camera without the tag is not enough.
    EXPECT_EQ(Camera::Main(), nullptr);
    SceneObject& a = world.CreateObject("a");
    a.SetTag("MainCamera");
    Camera& first = a.AddComponent<Camera>();
    SceneObject& b = world.CreateObject("b");
    b.SetTag("MainCamera");
    Camera& second = b.AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(), &first);
    // Disabling is enough to pass the role on; the tag stays on the object.
    first.SetEnabled(false);
    EXPECT_EQ(Camera::Main(), &second);
    // The first camera is still disabled, so with the second destroyed none is left.
    world.Destroy(b);
    EXPECT_EQ(Camera::Main(), nullptr);
}

TEST(CameraLens, OutOfRangeValuesAreClampedAndLoggedOnce) {
    World world;
    Camera& camera = world.CreateObject("cam").AddComponent<Camera>();
    camera.fieldOfView = -5.0f;
    camera.nearClipPlane = 0.0f;
    // Capturing may start after the bad values are set, because they are checked when a ray is
    // asked for.
    LogCapture log;
    const Ray ray = camera.ScreenPointToRay({960, 540});
    camera.ScreenPointToRay({0, 0});
    EXPECT_TRUE(std::isfinite(ray.direction.x) && std::isfinite(ray.origin.z));
    ExpectNear(ray.direction, {0, 0, 1});
    // Two rays were made with the same bad lens, yet there is one entry: the warning does not
    // repeat on each use.
    EXPECT_EQ(log.Entries().size(), 1u);
    EXPECT_TRUE(log.ContainsSubstring("are out of range"));
}
