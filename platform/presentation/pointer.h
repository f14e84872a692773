// Pointer events on interface elements, and the event system that delivers them.
//
// A component receives a pointer event by implementing the handler interface
// of that event. Delivery to an object goes to the nearest object, starting at
// the target and walking up its parents, that carries a live component
// implementing the handler; every live handler on that object is called, in
// component order. Inactive objects and disabled components receive nothing.
// Main thread only; handlers run inside the delivering call.
#pragma once

#include <glm/glm.hpp>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"

namespace platform {

// What a handler learns about the pointer.
struct PointerEventData {
    glm::vec2 position{0.0f};    // px from the screen's lower-left corner
    glm::vec2 delta{0.0f};       // px moved since the previous pointer event
    int button = 0;              // 0 primary (left), 1 secondary, 2 middle
    int clickCount = 1;          // clicks in quick succession
    Ref<SceneObject> pointerDrag;  // the object a drag began on (set when a begin-drag is handled)
    bool used = false;           // a handler may mark the event as consumed
};

enum class PointerEvent { Enter, Exit, Down, Up, Click, BeginDrag, Drag, EndDrag, Drop };

class IPointerEnterHandler {
public:
    virtual ~IPointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& data) = 0;
};
class IPointerExitHandler {
public:
    virtual ~IPointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& data) = 0;
};
class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& data) = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& data) = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& data) = 0;
};
class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& data) = 0;
};
class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& data) = 0;
};
class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& data) = 0;
};
class IDropHandler {
public:
    virtual ~IDropHandler() = default;
    virtual void OnDrop(PointerEventData& data) = 0;
};

// One a scene: the interface's selected element and the element under the pointer.
class EventSystem : public Component {
public:
    // The first live event system of the current world, or nullptr.
    static EventSystem* Current();

    // Delivers `type` to the nearest handler on `target` or its parents (see the
    // banner). Returns the object whose handlers ran, or nullptr when none did.
    // A handled begin-drag stores that object in data.pointerDrag.
    static SceneObject* Execute(SceneObject& target, PointerEvent type, PointerEventData& data);
    // The nearest object, from `target` up, with a live handler of `type`; nullptr when none.
    static SceneObject* FindHandler(SceneObject& target, PointerEvent type);

    // The selected interface element; nullptr when none or once it has been destroyed.
    SceneObject* CurrentSelectedGameObject() const { return selected.Get(); }
    void SetSelectedGameObject(SceneObject* object) { selected = object; }

    // Moves the pointer onto `target` (nullptr: onto no element): the previous
    // element gets an exit and the new one an enter. No change, no events.
    void SetPointerOver(SceneObject* target, PointerEventData& data);
    SceneObject* PointerOver() const { return hovered.Get(); }
    // True while the pointer is over an interface element that still exists.
    bool IsPointerOverGameObject() const { return hovered.Get() != nullptr; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    Ref<SceneObject> selected;
    Ref<SceneObject> hovered;
};

}  // namespace platform
