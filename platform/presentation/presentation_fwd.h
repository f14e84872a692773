// Forward declarations of the presentation side of the headless engine:
// interface widgets, pointer events, audio, clip players, cameras, renderers,
// meshes and particle effects.
#pragma once

namespace platform {

struct Bounds;
struct Ray;
struct Plane;
struct Material;
struct SoundPlay;
struct AudioClip;
struct PointerEventData;
class Mesh;

class RectTransform;
class Graphic;
class Text;
class Image;
class Button;
class InputField;
class CanvasScaler;
class EventSystem;
class AudioListener;
class AudioSource;
class Animation;
class Animator;
class Camera;
class Renderer;
class MeshFilter;
class MeshRenderer;
class SkinnedMeshRenderer;
class ParticleSystem;

}  // namespace platform
