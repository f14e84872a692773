/*
 * Builds screen widgets as scene objects in layers: Node creates and shows or hides the object,
 * and the other builders add a tag, a RectTransform and their own component to it. The references
 * they return point at objects held by the world in Ui, so callers may go on to set fields or
 * attach children. Switch and Refresh work later, on screens already built.
 */
#include "scenes/widgets.h"

namespace scenes {

platform::SceneObject& Node(const Ui& ui, platform::SceneObject* parent, const std::string& name, bool shown) {
    platform::SceneObject& o = ui.world.CreateObject(name, parent);
    // Set before the builders add components, so a widget made hidden receives them on an object
    // that is already inactive.
    o.SetActive(shown);
    return o;
}

platform::SceneObject& Panel(const Ui& ui, platform::SceneObject* parent, const std::string& name, bool shown) {
    platform::SceneObject& o = Node(ui, parent, name, shown);
    o.SetTag(kPanelTag);
    o.AddComponent<platform::RectTransform>();
    return o;
}

platform::SceneObject& Row(const Ui& ui, platform::SceneObject* parent, const std::string& name, bool shown) {
    platform::SceneObject& o = Node(ui, parent, name, shown);
    o.SetTag(kRowTag);
    o.AddComponent<platform::RectTransform>();
    return o;
}

platform::Text& Label(const Ui& ui, platform::SceneObject* parent, const std::string& name, const std::string& text,
                      bool shown) {
    platform::SceneObject& o = Node(ui, parent, name, shown);
    o.AddComponent<platform::RectTransform>();
    platform::Text& t = o.AddComponent<platform::Text>();
    t.text = text;
    return t;
}

platform::Button& MakeButton(const Ui& ui, platform::SceneObject* parent, const std::string& name,
                             const std::string& caption, std::function<void()> onClick, bool shown) {
    platform::SceneObject& o = Node(ui, parent, name, shown);
    o.AddComponent<platform::RectTransform>();
    o.AddComponent<platform::Text>().text = caption;
    platform::Button& b = o.AddComponent<platform::Button>();
    // An empty function is left out, as calling one would throw std::bad_function_call on the
    // click.
    if (onClick) b.onClick.Add(std::move(onClick));
    return b;
}

platform::InputField& Input(const Ui& ui, platform::SceneObject* parent, const std::string& name,
                            const std::string& placeholder, bool secret) {
    platform::SceneObject& o = Node(ui, parent, name, true);
    o.AddComponent<platform::RectTransform>();
    platform::InputField& f = o.AddComponent<platform::InputField>();
    f.placeholder = placeholder;
    if (secret) o.AddComponent<SecretField>();
    return f;
}

platform::Image& Icon(const Ui& ui, platform::SceneObject* parent, const std::string& name, bool shown) {
    platform::SceneObject& o = Node(ui, parent, name, shown);
    o.SetTag(kIconTag);
    o.AddComponent<platform::RectTransform>();
    platform::Image& image = o.AddComponent<platform::Image>();
    image.sprite = name;
    return image;
}

// Hides before it shows, so passing the same object twice leaves it visible.
void Switch(platform::SceneObject* from, platform::SceneObject* to) {
    if (from) from->SetActive(false);
    if (to) to->SetActive(true);
}

// Turning the object off and on makes enable hooks such as OnShown run again. A panel that was
// hidden ends up shown.
void Refresh(platform::SceneObject* panel) {
    if (!panel) return;
    panel->SetActive(false);
    panel->SetActive(true);
}

}  // namespace scenes
