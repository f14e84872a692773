// Forward declarations of the character, animation and camera types.
#pragma once

namespace platform {

struct Keyframe;
class AnimationCurve;
struct TargetPosition;
using CameraTarget = TargetPosition;
struct AnimationClip;
struct AvatarMask;
struct CharacterState;
struct AnimationRecord;
// An enum declared without its values still has a known size, so it can be passed by value; the
// int here must match the underlying type in the full definition.
enum class HumanBone : int;
class CharacterAnimator;
enum class FaceDirection;
class CharacterLocomotion;
class Character;
enum class OrbitInput;
struct ScreenRect;
class CameraMotorType;
class CameraMotorTypeFixed;
class CameraMotorTypeFollow;
class CameraMotor;
class CameraController;
class ActionCharacterDash;

}  // namespace platform
