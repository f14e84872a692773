// Hooks: components that mark the scene's player object and its main camera
// object, so selectors ("the player", "the camera") and camera code can find
// them without searching by name or tag.
//
// A hook counts while it is live (enabled on an active object). When several
// hooks of one kind are live in the current world, the one that became live
// last wins; when it goes, the previous one counts again.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/scene_object.h"

namespace platform {

class PlayerHook : public Component {
public:
    // The live player hook of the current world, or nullptr.
    static PlayerHook* Instance();
    // Its scene object, or nullptr when there is none.
    static SceneObject* Object();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

class CameraHook : public Component {
public:
    // The live camera hook of the current world, or nullptr.
    static CameraHook* Instance();
    // Its scene object, or nullptr when there is none.
    static SceneObject* Object();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace platform
