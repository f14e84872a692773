// Forward declarations of the physics module, for headers that only pass these around.
#pragma once

namespace platform {

class Collider;
class SphereCollider;
class BoxCollider;
class CapsuleCollider;
class CharacterController;
class Rigidbody;
class PhysicsWorld;
class PhysicsSystem;
class Physics;
struct RaycastHit;
struct QueryFilter;
struct WorldShape;
enum class QueryTriggerInteraction;
enum class ForceMode;
enum class ColliderShape;

}  // namespace platform
