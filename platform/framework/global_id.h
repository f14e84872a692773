// Persistent global ids: a stable text id per scene object, used to key save
// data ("stats:{0}", "equip:{0}", "container:{0}").
//
// Authored content sets `gid`; an object without one gets an id derived from
// the active scene's name and the object's place in the hierarchy (names and
// sibling indices), so the same scene built the same way yields the same ids
// on every run. The id is taken when the component wakes and released when it
// is destroyed; an id already taken by a live object gets a "#2", "#3", ...
// suffix (and a warning, as authored ids should be unique).
#pragma once

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/scene_object.h"

namespace platform {

class GlobalID : public Component {
public:
    std::string gid;  // designer field; empty: assigned when the component wakes

    // The id (assigned now if the component has not woken yet).
    const std::string& GetID();

    // The id of `object`'s GlobalID, which is added when missing.
    static const std::string& Of(SceneObject& object);
    // Whether a live object holds `id`.
    static bool IsTaken(const std::string& id);

protected:
    // Derived components that override these must call them.
    void Awake() override;
    void OnDestroy() override;

private:
    void Assign();
    bool assigned = false;
};

}  // namespace platform
