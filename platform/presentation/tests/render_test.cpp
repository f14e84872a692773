// Renderer bounds, materials, mesh normals and bones bound by name.
#include <gtest/gtest.h>

#include <memory>

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/presentation/mesh.h"
#include "platform/presentation/render.h"

using namespace platform;

namespace {

// Tighter than the camera tests' tolerance, as these values come from a few simple operations.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace

TEST(Renderer, WorldBoundsFollowTheTransform) {
    World world;
    SceneObject& parent = world.CreateObject("parent");
    SceneObject& o = world.CreateObject("crate", &parent);
    MeshRenderer& renderer = o.AddComponent<MeshRenderer>();
    // Centre and extents, where extents are half sizes: this box is 2 by 4 by 6 and sits one unit
    // above the origin.
    renderer.localBounds = {{0, 1, 0}, {1, 2, 3}};

    ExpectNear(renderer.WorldBounds().center, {0, 1, 0});
    parent.SetPosition({10, 0, 0});
    o.SetLocalPosition({0, 0, 5});
    // Parent position, local position and box centre add up: (10, 0, 0) + (0, 0, 5) + (0, 1, 0).
    ExpectNear(renderer.WorldBounds().center, {10, 1, 5});
    ExpectNear(renderer.WorldBounds().extents, {1, 2, 3});

    o.SetLocalEulerAngles({0, 90, 0});  // X and Z swap
    ExpectNear(renderer.WorldBounds().extents, {3, 2, 1});
    o.SetLocalEulerAngles({0, 45, 0});  // the box around a turned box grows
    // Each half size adds its share along the world axis: 1 * cos 45 + 3 * sin 45, about 2.83 on
    // both X and Z. Y is the turning axis and keeps its 2.
    const float diagonal = (1.0f + 3.0f) / std::sqrt(2.0f);
    ExpectNear(renderer.WorldBounds().extents, {diagonal, 2, diagonal});

    o.SetLocalEulerAngles({0, 0, 0});
    // The parent's scale also stretches the child's offset: z goes from 5 to 10 and the box centre
    // from y 1 to 2, while the parent's own x of 10 stays.
    parent.SetLocalScale({2, 2, 2});
    const Bounds scaled = renderer.WorldBounds();
    ExpectNear(scaled.center, {10, 2, 10});
    ExpectNear(scaled.extents, {2, 4, 6});

    // A mesh, when there is one, gives the local box.
    auto mesh = std::make_shared<Mesh>();
    // These points span a box with centre (0, 2, 0) and extents (1, 2, 0); the parent's scale of 2
    // then gives y 4 and extents (2, 4, 0).
    mesh->SetVertices({{-1, 0, 0}, {1, 0, 0}, {0, 4, 0}});
    mesh->RecalculateBounds();
    // From here on localBounds, still set from above, no longer counts.
    o.AddComponent<MeshFilter>().mesh = mesh;
    ExpectNear(renderer.WorldBounds().center, {10, 4, 10});
    ExpectNear(renderer.WorldBounds().extents, {2, 4, 0});
}

TEST(Renderer, MaterialCopyLeavesTheSharedAssetAlone) {
    World world;
    auto shared = std::make_shared<Material>(Material{"blade", {1, 0, 0, 1}});
    MeshRenderer& a = world.CreateObject("a").AddComponent<MeshRenderer>();
    MeshRenderer& b = world.CreateObject("b").AddComponent<MeshRenderer>();
    a.sharedMaterials = {shared};
    b.sharedMaterials = {shared};
    // The first call gives this renderer a material of its own, so the change of alpha stays with
    // it.
    a.GetMaterial().color.a = 0.25f;
    // Later calls return the same copy; a new one each time would lose the change just made.
    EXPECT_EQ(&a.GetMaterial(), &a.GetMaterial());
    EXPECT_EQ(a.GetMaterial().color, Color(1, 0, 0, 0.25f));
    EXPECT_EQ(shared->color, Color(1, 0, 0, 1));
    EXPECT_EQ(b.SharedMaterial(), shared.get());
    // Without materials it makes a plain white one.
    MeshRenderer& c = world.CreateObject("c").AddComponent<MeshRenderer>();
    EXPECT_EQ(c.GetMaterial().color, Colors::White);
    // The material made for an empty list is also installed, so both ways of reading give the same
    // object.
    EXPECT_EQ(c.SharedMaterial(), &c.GetMaterial());
}

TEST(Mesh, NormalsOfAQuadAndAreaWeighting) {
    Mesh quad;
    quad.SetVertices({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    quad.SetUVs({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    // The winding sets the side the normal points to: for 0, 1, 2 the edges (0, 1, 0) x (1, 1, 0)
    // give (0, 0, -1).
    ASSERT_TRUE(quad.SetTriangles({0, 1, 2, 0, 2, 3}));  // clockwise seen from -Z
    quad.RecalculateNormals();
    ASSERT_EQ(quad.Normals().size(), 4u);
    for (const glm::vec3& n : quad.Normals()) ExpectNear(n, {0, 0, -1});
    quad.RecalculateBounds();
    ExpectNear(quad.GetBounds().center, {0.5f, 0.5f, 0});
    ExpectNear(quad.GetBounds().extents, {0.5f, 0.5f, 0});

    // Vertex 0 is shared by a floor triangle of area 2 (normal +Y) and a wall
    // triangle of area 0.5 (normal +X): the floor weighs four times as much.
    Mesh fold;
    // The edge cross products are (0, 4, 0) for the floor and (1, 0, 0) for the wall, each twice
    // the triangle's area. Summed without normalizing first, they give (1, 4, 0), which is the
    // weighting expected below.
    fold.SetVertices({{0, 0, 0}, {0, 0, 2}, {2, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ASSERT_TRUE(fold.SetTriangles({0, 1, 2, 0, 3, 4}));
    fold.RecalculateNormals();
    ExpectNear(fold.Normals()[0], glm::normalize(glm::vec3(1.0f, 4.0f, 0.0f)));
    // Vertex 2 belongs to the floor alone, so the wall does not tilt its normal.
    ExpectNear(fold.Normals()[2], {0, 1, 0});

    fold.Clear();
    EXPECT_TRUE(fold.Vertices().empty() && fold.Triangles().empty() && fold.Normals().empty());
}

TEST(Mesh, BadIndicesAndCountsAreRefusedAndLogged) {
    Mesh mesh;
    mesh.name = "ribbon";
    mesh.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    LogCapture log;
    // Three ways to be refused: a count that is not a multiple of three, an index equal to the
    // vertex count, and a negative index. A refused list leaves the triangles as they were, here
    // empty.
    EXPECT_FALSE(mesh.SetTriangles({0, 1}));
    EXPECT_FALSE(mesh.SetTriangles({0, 1, 3}));
    EXPECT_FALSE(mesh.SetTriangles({0, -1, 2}));
    EXPECT_TRUE(mesh.Triangles().empty());
    // One UV for three vertices: the counts must match.
    mesh.SetUVs({{0, 0}});
    EXPECT_TRUE(mesh.UVs().empty());
    // One entry for each of the four refusals.
    EXPECT_EQ(log.Entries().size(), 4u);

    ASSERT_TRUE(mesh.SetTriangles({0, 1, 2}));
    // Here the vertices are accepted and the triangles dropped, so no index is left pointing past
    // the end.
    mesh.SetVertices({{0, 0, 0}});  // the triangle now points past the end
    EXPECT_TRUE(mesh.Triangles().empty());
    EXPECT_TRUE(log.ContainsSubstring("mesh \"ribbon\": 1 vertices are fewer than the triangles use"));
}

TEST(SkinnedMeshRenderer, BonesBoundByNameWithAMissingOneLogged) {
    World world;
    SceneObject& character = world.CreateObject("Hero");
    SceneObject& hips = world.CreateObject("Hips", &character);
    SceneObject& spine = world.CreateObject("Spine", &hips);
    SceneObject& hand = world.CreateObject("Hand", &spine);
    SceneObject& decoy = world.CreateObject("Hand", &character);  // later in the visit: replaces the first
    hand.SetActive(false);  // inactive bones are still bones

    auto data = std::make_shared<Mesh>();
    SceneObject& wear = world.CreateObject("Cloak");
    SkinnedMeshRenderer& first = world.CreateObject("CloakMesh", &wear).AddComponent<SkinnedMeshRenderer>();
    SkinnedMeshRenderer& second = world.CreateObject("CloakMesh2", &wear).AddComponent<SkinnedMeshRenderer>();
    first.sharedMesh = data;
    second.sharedMesh = first.sharedMesh;
    // The local pointer and the two renderers: the mesh is shared between them, not copied.
    EXPECT_EQ(data.use_count(), 3);
    first.boneNames = {"Hips", "Tail", "Hand", "Spine"};

    LogCapture log;
    // Returns how many names were found, three of four here.
    EXPECT_EQ(first.BindBones(character), 3);
    // The missing bone keeps an empty slot, so the bones after it stay at the index of their name.
    ASSERT_EQ(first.Bones().size(), 4u);
    EXPECT_EQ(first.Bones()[0], &hips);
    EXPECT_FALSE(first.Bones()[1]);
    EXPECT_EQ(first.Bones()[2], &decoy);
    EXPECT_EQ(first.Bones()[3], &spine);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "skinned mesh on CloakMesh: no bone named \"Tail\"; left unbound"));

    // Bones taken from objects give their names; a destroyed bone reads as unbound.
    second.SetBones({&hips, &spine});
    EXPECT_EQ(second.boneNames, (std::vector<std::string>{"Hips", "Spine"}));
    // The renderer does not keep its bones alive, so a slot must be tested before each use.
    world.Destroy(spine);
    EXPECT_FALSE(second.Bones()[1]);
}
