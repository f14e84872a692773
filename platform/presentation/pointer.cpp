/*
 * Routes a pointer event from a target object to the components that handle it. Execute finds the
 * nearest object with a live handler through FindHandler, gathers that object's handlers and calls
 * them; Dispatch turns the event type into the matching interface and the Call overloads pick its
 * method. SetPointerOver builds on Execute to send exit and enter events. Enabled event systems
 * are kept in one static list, which Current searches for the current world's system.
 */
#include "platform/presentation/pointer.h"

#include <algorithm>
#include <vector>

#include "platform/engine/world.h"

namespace platform {
namespace {

std::vector<EventSystem*>& LiveSystems() {
    static std::vector<EventSystem*> systems;
    return systems;
}

// Calls fn(handler) when `component` implements the handler of `type`; returns whether it does.
template <class Fn>
bool Dispatch(Component& component, PointerEvent type, Fn&& fn) {
    // The cast gives null when the component lacks the interface, so `fn` must accept null. It
    // must also be generic, as each case passes a different pointer type.
    switch (type) {
        case PointerEvent::Enter: return fn(dynamic_cast<IPointerEnterHandler*>(&component));
        case PointerEvent::Exit: return fn(dynamic_cast<IPointerExitHandler*>(&component));
        case PointerEvent::Down: return fn(dynamic_cast<IPointerDownHandler*>(&component));
        case PointerEvent::Up: return fn(dynamic_cast<IPointerUpHandler*>(&component));
        case PointerEvent::Click: return fn(dynamic_cast<IPointerClickHandler*>(&component));
        case PointerEvent::BeginDrag: return fn(dynamic_cast<IBeginDragHandler*>(&component));
        case PointerEvent::Drag: return fn(dynamic_cast<IDragHandler*>(&component));
        case PointerEvent::EndDrag: return fn(dynamic_cast<IEndDragHandler*>(&component));
        case PointerEvent::Drop: return fn(dynamic_cast<IDropHandler*>(&component));
    }
    return false;
}

void Call(IPointerEnterHandler* h, PointerEventData& d) { h->OnPointerEnter(d); }
void Call(IPointerExitHandler* h, PointerEventData& d) { h->OnPointerExit(d); }
void Call(IPointerDownHandler* h, PointerEventData& d) { h->OnPointerDown(d); }
void Call(IPointerUpHandler* h, PointerEventData& d) { h->OnPointerUp(d); }
void Call(IPointerClickHandler* h, PointerEventData& d) { h->OnPointerClick(d); }
void Call(IBeginDragHandler* h, PointerEventData& d) { h->OnBeginDrag(d); }
void Call(IDragHandler* h, PointerEventData& d) { h->OnDrag(d); }
void Call(IEndDragHandler* h, PointerEventData& d) { h->OnEndDrag(d); }
void Call(IDropHandler* h, PointerEventData& d) { h->OnDrop(d); }

bool Handles(Component& component, PointerEvent type) {
    if (!component.IsActiveAndEnabled()) return false;
    return Dispatch(component, type, [](auto* handler) { return handler != nullptr; });
}

bool HasHandler(const SceneObject& object, PointerEvent type) {
    for (size_t i = 0; i < object.ComponentCount(); ++i)
        if (Handles(object.ComponentAt(i), type)) return true;
    return false;
}

}  // namespace

EventSystem* EventSystem::Current() {
    World* world = World::CurrentOrNull();
    // The list is in order of enabling, so the system enabled earliest wins; one that is disabled
    // and enabled again moves to the back.
    for (EventSystem* system : LiveSystems())
        if (&system->GetWorld() == world) return system;
    return nullptr;
}

void EventSystem::OnEnable() { LiveSystems().push_back(this); }
void EventSystem::OnDisable() { std::erase(LiveSystems(), this); }

SceneObject* EventSystem::FindHandler(SceneObject& target, PointerEvent type) {
    // Checking the target is enough, since an object active in the hierarchy has active parents.
    if (!target.ActiveInHierarchy()) return nullptr;
    for (SceneObject* o = &target; o; o = o->Parent())
        if (HasHandler(*o, type)) return o;
    return nullptr;
}

SceneObject* EventSystem::Execute(SceneObject& target, PointerEvent type, PointerEventData& data) {
    SceneObject* object = FindHandler(target, type);
    if (!object) return nullptr;
    // Handlers are gathered first: a handler may add or destroy components, or the object itself.
    std::vector<Ref<Component>> handlers;
    for (size_t i = 0; i < object->ComponentCount(); ++i)
        if (Handles(object->ComponentAt(i), type)) handlers.emplace_back(&object->ComponentAt(i));
    const Ref<SceneObject> handled(object);
    // Set before the handlers run, so they already see the drag's object in `data`.
    if (type == PointerEvent::BeginDrag) data.pointerDrag = handled;
    for (const Ref<Component>& ref : handlers) {
        Component* component = ref.Get();
        // Checked again for each handler, because an earlier one may have destroyed or disabled
        // this component since the list was made.
        if (!component || !component->IsActiveAndEnabled()) continue;
        Dispatch(*component, type, [&data](auto* handler) {
            if (handler) Call(handler, data);
            return handler != nullptr;
        });
    }
    // Gives nullptr when a handler destroyed the object, even though handlers ran.
    return handled.Get();
}

void EventSystem::SetPointerOver(SceneObject* target, PointerEventData& data) {
    if (hovered.Get() == target) return;
    const Ref<SceneObject> previous = hovered;
    // Changed before any event goes out, so handlers that ask PointerOver() get the new element.
    // Both events climb to parents: moving between two children whose only handler is on their
    // parent gives that parent an exit and then an enter.
    hovered = target;
    if (SceneObject* old = previous.Get()) Execute(*old, PointerEvent::Exit, data);
    // Read from the reference rather than `target`, which the exit handler may have destroyed.
    if (SceneObject* now = hovered.Get()) Execute(*now, PointerEvent::Enter, data);
}

}  // namespace platform
